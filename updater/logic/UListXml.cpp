/*
 * Reads, checks and rewrites update list documents. The analysis takes from here only the choice
 * of encoding and the reading of the stamp; the functions for list authors build on the same two,
 * and find each entry's file through EntryFile, so writing and checking agree on paths.
 * WriteListDigests changes the bytes that a signature covers, so it has to run before the list is
 * signed, and CheckPublishedTree after that.
 */
#include "UListXml.h"

#include "UFile.h"
#include "USignature.h"
#include "UXml.h"
#include <QFileInfo>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>

namespace {
// Expects upper case, which DeclaredEncoding delivers.
bool IsGb2312(const QString &encoding) {
  return encoding == "GB2312" || encoding == "GB_2312-80" || encoding == "EUC-CN" ||
         encoding == "CSGB2312";
}

xmlNode *ChildElement(xmlNode *parent, const char *name) {
  for (xmlNode *c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0)
      return c;
  return nullptr;
}

// An existing element is overwritten, otherwise a new one is appended. The existing one is set
// through xmlNodeSetContent, which reads "&" as the start of an entity, so text with markup
// characters would need escaping first; the callers pass only hex digits and decimal numbers.
void SetChildText(xmlNode *parent, const char *name, const QString &text) {
  const QByteArray utf8 = text.toUtf8();
  if (xmlNode *c = ChildElement(parent, name))
    xmlNodeSetContent(c, BAD_CAST utf8.constData());
  else
    xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST utf8.constData());
}
} // namespace

// Looks only at the first 200 bytes, read as Latin-1 so that every byte becomes one character
// whatever the real encoding. A declaration with encoding="gb2312" gives "GB2312".
QString DeclaredEncoding(const QByteArray &bytes) {
  static const QRegularExpression decl(
      QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"),
      QRegularExpression::CaseInsensitiveOption);
  const auto m = decl.match(QString::fromLatin1(bytes.left(200)));
  return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

const char *ListEncodingOverride(const QByteArray &bytes) {
  return IsGb2312(DeclaredEncoding(bytes)) ? "GBK" : nullptr;
}

// The time is converted to UTC before the 'Z' is added, which is the form ReadExpires accepts. The
// date must be valid, as an invalid one leaves just "Z".
QString TListStamp::ExpiresText(const QDateTime &when) {
  return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + 'Z';
}

// Null and empty differ: null means no attribute and succeeds with version 0, while an attribute
// that is present but empty fails as no number.
TStatus TListStamp::ReadVersion(const QString &text) {
  Version = 0;
  if (text.isNull())
    return {};
  bool ok = false;
  Version = text.trimmed().toLongLong(&ok, 10);
  if (!ok || Version < 0) {
    // A text like "-5" parses well, so the value has to be put back to 0 before failing.
    Version = 0;
    return TFailure{QStringLiteral("更新列表的 ListVersion“%1”不是非负整数").arg(text)};
  }
  return {};
}

TStatus TListStamp::ReadExpires(const QString &text) {
  Expires = QDateTime();
  if (text.isNull())
    return {};
  Expires = QDateTime::fromString(text.trimmed(), Qt::ISODate);
  // Qt::ISODate also takes times without a zone, which would mean local time and expire at
  // different moments on different machines. "2030-01-01T00:00:00" is therefore refused and the
  // same text with 'Z' accepted.
  if (!Expires.isValid() || !text.trimmed().endsWith('Z')) {
    Expires = QDateTime();
    return TFailure{
        QStringLiteral("更新列表的 Expires“%1”不是 UTC 时间（yyyy-MM-ddTHH:mm:ssZ）").arg(text)};
  }
  return {};
}

namespace {
using TDocPtr = TXmlDocPtr;

// The list file parsed in its own encoding (bytes as read); fails when it
// cannot be read or has no root element.
TResult<TDocPtr> ReadListDocument(const QString &listFile, QByteArray &bytes) {
  // The caller gets the raw bytes along with the document, so that the signature and the declared
  // encoding are judged on exactly what was parsed.
  QFile in(listFile);
  if (!in.open(QIODevice::ReadOnly))
    return TFailure{QStringLiteral("无法读取 %1").arg(listFile)};
  bytes = in.readAll();
  TResult<TDocPtr> doc = ReadSafeXml(bytes, ListEncodingOverride(bytes));
  if (!doc)
    return TFailure{listFile + QStringLiteral(" ") + doc.Error()};
  if (!xmlDocGetRootElement(doc->get()))
    return TFailure{QStringLiteral("%1 没有根元素").arg(listFile)};
  return doc;
}

// A missing element and one longer than 4096 bytes both give "", which callers then report as a
// bad value.
QString Text(xmlNode *entry, const char *name) {
  return ElementText(ChildElement(entry, name), 4096).value_or(QString()).trimmed();
}

// The file an entry's FileURL names below folder (ending in "/").
TResult<QString> EntryFile(xmlNode *entry, const QString &folder) {
  // Percent codes are decoded and backslashes turned before cleanPath resolves "..", so that
  // encoded steps upwards count too. With folder "/srv/files/", "a/%2E%2E/b.txt" gives
  // "/srv/files/b.txt", while "../x" gives "/srv/x" and fails. The closing slash of folder
  // matters: without it "/srv/files2/x" would pass as well.
  const QString url = Text(entry, "FileURL");
  const QString rel = QUrl::fromPercentEncoding(url.toUtf8()).replace('\\', '/');
  const QString file = QDir::cleanPath(folder + rel);
  if (rel.isEmpty() || rel.startsWith('/') || !file.startsWith(folder))
    return TFailure{QStringLiteral("FileURL“%1”不在文件夹 %2 之内").arg(url, folder)};
  return file;
}

// Gives null when the attribute is absent and a non-null empty text when it is present but empty,
// the difference that ReadVersion and ReadExpires rely on.
QString Attribute(xmlNode *node, const char *name) {
  xmlChar *raw = xmlGetProp(node, BAD_CAST name);
  if (!raw)
    return QString();
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(raw));
  // xmlGetProp returns a copy that belongs to the caller.
  xmlFree(raw);
  return text.isNull() ? QStringLiteral("") : text;
}
} // namespace

TStatus TListStamp::ReadFrom(xmlNode *root) {
  if (TStatus version = ReadVersion(Attribute(root, kVersionAttribute)); !version)
    return version;
  return ReadExpires(Attribute(root, kExpiresAttribute));
}

// Fails only when the list itself cannot be read. Everything else becomes a line of the report and
// the check goes on, with at most one problem line for each entry.
TResult<TTreeReport> CheckPublishedTree(const QString &listFile, const QString &filesFolder,
                                        const QList<QByteArray> &keys) {
  QByteArray bytes;
  const TResult<TDocPtr> doc = ReadListDocument(listFile, bytes);
  if (!doc)
    return TFailure{doc.Error()};
  TTreeReport r;
  auto problem = [&r](const QString &line) {
    r.Lines << QStringLiteral("错误：") + line;
    ++r.Problems;
  };
  const QString folder = QDir::cleanPath(filesFolder) + '/';
  xmlNode *root = xmlDocGetRootElement(doc->get());
  int entries = 0;
  for (xmlNode *entry = root->children; entry; entry = entry->next) {
    if (entry->type != XML_ELEMENT_NODE)
      continue;
    ++entries;
    const QString name = Text(entry, "FileName");
    const TResult<QString> file = EntryFile(entry, folder);
    if (!file) {
      problem(name + QStringLiteral("：") + file.Error());
      continue;
    }
    const QString rel = file->mid(folder.size());
    if (!QFileInfo(*file).isFile()) {
      problem(QStringLiteral("%1：文件 %2 不存在").arg(name, rel));
      continue;
    }
    bool sized = false;
    const qlonglong listed = Text(entry, "FileSize").toLongLong(&sized);
    const QByteArray digest = FromHexText(Text(entry, "SHA256"));
    // The size is compared first, so a file of the wrong length is reported without being hashed.
    if (!sized || listed != FileSizeOf(*file))
      problem(QStringLiteral("%1：FileSize 为 %2，文件 %3 有 %4 字节")
                  .arg(name, Text(entry, "FileSize"), rel)
                  .arg(FileSizeOf(*file)));
    else if (digest.size() != 32)
      problem(QStringLiteral("%1：缺少 SHA256 或格式错误").arg(name));
    else if (FileSha256(*file) != digest)
      problem(QStringLiteral("%1：SHA256 与文件 %2 不符").arg(name, rel));
    else
      r.Lines << QStringLiteral("正确：%1（%2，%3 字节）").arg(name, rel).arg(listed);
  }
  if (entries == 0)
    r.Lines << QStringLiteral("列表中没有文件");
  QFile sigFile(listFile + ".sig");
  const QByteArray sig = sigFile.open(QIODevice::ReadOnly) ? sigFile.read(4096) : QByteArray();
  if (keys.isEmpty())
    problem(QStringLiteral("没有公钥可以验证签名（用 --key 指定）"));
  else if (sig.isEmpty())
    problem(QStringLiteral("签名文件 %1.sig 不存在").arg(listFile));
  else if (!VerifyAnyEd25519(keys, bytes, sig))
    problem(QStringLiteral("签名无效：列表在签名后被改动，或不是用这些公钥对应的私钥签的"));
  else
    r.Lines << QStringLiteral("签名有效（%1 个签名）").arg(sig.size() / 64);
  TListStamp stamp;
  // A missing expiry is a plain line, not a problem, whereas a malformed stamp or a passed expiry
  // raises the count.
  if (const TStatus read = stamp.ReadFrom(root); !read)
    problem(read.Error());
  else if (!stamp.Expires.isValid())
    r.Lines << QStringLiteral("列表没有有效期（Expires）");
  else if (stamp.Expires < QDateTime::currentDateTimeUtc())
    problem(QStringLiteral("列表已于 %1 过期").arg(TListStamp::ExpiresText(stamp.Expires)));
  else
    r.Lines << QStringLiteral("列表版本 %1，有效期至 %2")
                   .arg(stamp.Version)
                   .arg(TListStamp::ExpiresText(stamp.Expires));
  return r;
}

// A list without the attributes is no failure: it gives version 0 and an invalid expiry.
TResult<TListStamp> ReadListStamp(const QString &listFile) {
  QByteArray bytes;
  const TResult<TDocPtr> doc = ReadListDocument(listFile, bytes);
  if (!doc)
    return TFailure{doc.Error()};
  TListStamp stamp;
  if (const TStatus read = stamp.ReadFrom(xmlDocGetRootElement(doc->get())); !read)
    return TFailure{read.Error()};
  return stamp;
}

// All changes are made to the document in memory and the file is written in the last step, so each
// earlier return leaves it untouched. Unlike the check, this stops at the first entry whose file
// is unusable.
TResult<QStringList> WriteListDigests(const QString &listFile, const QString &filesFolder,
                                      const TListStamp *stamp) {
  QByteArray bytes;
  const TResult<TDocPtr> doc = ReadListDocument(listFile, bytes);
  if (!doc)
    return TFailure{doc.Error()};
  QStringList report;
  xmlNode *root = xmlDocGetRootElement(doc->get());
  if (stamp) {
    // xmlSetProp replaces an attribute that is already there and copies the value, so the
    // temporary texts need not outlive the call.
    xmlSetProp(root, BAD_CAST TListStamp::kVersionAttribute,
               BAD_CAST QByteArray::number(qlonglong(stamp->Version)).constData());
    xmlSetProp(root, BAD_CAST TListStamp::kExpiresAttribute,
               BAD_CAST TListStamp::ExpiresText(stamp->Expires).toUtf8().constData());
  }
  const QString folder = QDir::cleanPath(filesFolder) + '/';
  for (xmlNode *entry = root->children; entry; entry = entry->next) {
    if (entry->type != XML_ELEMENT_NODE)
      continue;
    const TResult<QString> file = EntryFile(entry, folder);
    if (!file)
      return TFailure{file.Error()};
    const QByteArray digest = FileSha256(*file);
    // An empty digest means a read failure; a file of no bytes still has a digest of 32 bytes.
    if (digest.isEmpty())
      return TFailure{QStringLiteral("无法读取 %1").arg(*file)};
    const QString size = QString::number(FileSizeOf(*file));
    SetChildText(entry, "SHA256", HexText(digest));
    SetChildText(entry, "FileSize", size);
    report << QStringLiteral("%1  %2  %3").arg(HexText(digest), size, file->mid(folder.size()));
  }
  // GB2312 lists are written as GBK (characters GBK lacks become character
  // references) under their old declaration, as the analysis reads them.
  const QString declared = DeclaredEncoding(bytes);
  // UTF-8 is what XML assumes when nothing is declared.
  const QByteArray encoding = IsGb2312(declared)   ? QByteArray("GBK")
                              : declared.isEmpty() ? QByteArray("UTF-8")
                                                   : declared.toLatin1();
  xmlChar *out = nullptr;
  int outSize = 0;
  xmlDocDumpMemoryEnc(doc->get(), &out, &outSize, encoding.constData());
  if (!out)
    return TFailure{QStringLiteral("无法以 %1 编码写出列表").arg(QString::fromLatin1(encoding))};
  QByteArray text(reinterpret_cast<const char *>(out), outSize);
  // libxml2 allocated the buffer, and text already holds its own copy.
  xmlFree(out);
  if (IsGb2312(declared)) {
    // Searching only up to "?>" keeps the same words inside an entry from being changed. 14 is the
    // length of encoding="GBK", and the old name goes back in upper case.
    const qsizetype end = text.indexOf("?>");
    const qsizetype at = text.left(end).indexOf("encoding=\"GBK\"");
    if (at >= 0)
      text.replace(at, 14, "encoding=\"" + declared.toLatin1() + "\"");
  }
  if (!WriteFileAtomic(listFile, text))
    return TFailure{QStringLiteral("无法写入 %1").arg(listFile)};
  return report;
}
