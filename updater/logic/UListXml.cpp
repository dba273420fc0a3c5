#include "UListXml.h"

#include "UFile.h"
#include "USignature.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>

namespace {
struct TDocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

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

void SetChildText(xmlNode *parent, const char *name, const QString &text) {
  const QByteArray utf8 = text.toUtf8();
  if (xmlNode *c = ChildElement(parent, name))
    xmlNodeSetContent(c, BAD_CAST utf8.constData());
  else
    xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST utf8.constData());
}
} // namespace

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

bool WriteListDigests(const QString &listFile, const QString &filesFolder, QStringList &report,
                      QString &error) {
  QFile in(listFile);
  if (!in.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("无法读取 %1").arg(listFile);
    return false;
  }
  const QByteArray bytes = in.readAll();
  std::unique_ptr<xmlDoc, TDocFree> doc(xmlReadMemory(
      bytes.constData(), int(bytes.size()), nullptr, ListEncodingOverride(bytes), XML_PARSE_NONET));
  xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root) {
    error = QStringLiteral("%1 不是有效的 XML").arg(listFile);
    return false;
  }
  const QString folder = QDir::cleanPath(filesFolder) + '/';
  for (xmlNode *entry = root->children; entry; entry = entry->next) {
    if (entry->type != XML_ELEMENT_NODE)
      continue;
    xmlNode *urlNode = ChildElement(entry, "FileURL");
    xmlChar *raw = urlNode ? xmlNodeGetContent(urlNode) : nullptr;
    const QString url = QString::fromUtf8(reinterpret_cast<const char *>(raw)).trimmed();
    xmlFree(raw);
    const QString rel = QUrl::fromPercentEncoding(url.toUtf8()).replace('\\', '/');
    const QString file = QDir::cleanPath(folder + rel);
    if (rel.isEmpty() || rel.startsWith('/') || !file.startsWith(folder)) {
      error = QStringLiteral("FileURL“%1”不在文件夹 %2 之内").arg(url, folder);
      return false;
    }
    const QByteArray digest = FileSha256(file);
    if (digest.isEmpty()) {
      error = QStringLiteral("无法读取 %1").arg(file);
      return false;
    }
    const QString size = QString::number(FileSizeOf(file));
    SetChildText(entry, "SHA256", HexText(digest));
    SetChildText(entry, "FileSize", size);
    report << QStringLiteral("%1  %2  %3").arg(HexText(digest), size, rel);
  }
  // GB2312 lists are written as GBK (characters GBK lacks become character
  // references) under their old declaration, as the analysis reads them.
  const QString declared = DeclaredEncoding(bytes);
  const QByteArray encoding = IsGb2312(declared)   ? QByteArray("GBK")
                              : declared.isEmpty() ? QByteArray("UTF-8")
                                                   : declared.toLatin1();
  xmlChar *out = nullptr;
  int outSize = 0;
  xmlDocDumpMemoryEnc(doc.get(), &out, &outSize, encoding.constData());
  if (!out) {
    error = QStringLiteral("无法以 %1 编码写出列表").arg(QString::fromLatin1(encoding));
    return false;
  }
  QByteArray text(reinterpret_cast<const char *>(out), outSize);
  xmlFree(out);
  if (IsGb2312(declared)) {
    const qsizetype end = text.indexOf("?>");
    const qsizetype at = text.left(end).indexOf("encoding=\"GBK\"");
    if (at >= 0)
      text.replace(at, 14, "encoding=\"" + declared.toLatin1() + "\"");
  }
  if (!WriteFileAtomic(listFile, text)) {
    error = QStringLiteral("无法写入 %1").arg(listFile);
    return false;
  }
  return true;
}
