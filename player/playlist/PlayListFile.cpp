#include "PlayListFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "UFile.h"

namespace {

void AppendEscaped(QString &out, const QString &text) {
  for (QChar c : text) {
    switch (c.unicode()) {
    case '&':
      out += QLatin1String("&amp;");
      break;
    case '<':
      out += QLatin1String("&lt;");
      break;
    case '>':
      out += QLatin1String("&gt;");
      break;
    case '\r':
      // A raw CR would come back as LF (XML line-end handling).
      out += QLatin1String("&#13;");
      break;
    default:
      out += c;
    }
  }
}

// UTF-8 to GBK; a character GBK cannot hold becomes a decimal character
// reference, so nothing is lost.
QByteArray ToGbk(const QByteArray &utf8) {
  QByteArray out;
  out.reserve(utf8.size() + 64);
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == iconv_t(-1))
    return {};
  char *in = const_cast<char *>(utf8.constData());
  size_t inLeft = size_t(utf8.size());
  char buffer[16384];
  while (inLeft > 0) {
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, qsizetype(outPtr - buffer));
    if (r != size_t(-1))
      break;
    if (errno == E2BIG)
      continue;
    // EILSEQ or EINVAL: one UTF-8 sequence GBK has no code for.
    const uchar lead = uchar(*in);
    size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    len = std::min(len, inLeft);
    const QString ch = QString::fromUtf8(in, qsizetype(len));
    const uint code = ch.isEmpty() ? 0xFFFD : ch.toUcs4().value(0, 0xFFFD);
    out += "&#" + QByteArray::number(code) + ';';
    in += len;
    inLeft -= len;
  }
  iconv_close(cd);
  return out;
}

QString ChildText(xmlNode *entry, const char *name) {
  for (xmlNode *c = entry->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0) {
      xmlChar *content = xmlNodeGetContent(c);
      QString text = QString::fromUtf8(reinterpret_cast<const char *>(content));
      xmlFree(content);
      return text;
    }
  }
  return {};
}

// The encoding named in the XML declaration, if any.
QByteArray DeclaredEncoding(const QByteArray &bytes) {
  if (!bytes.startsWith("<?xml"))
    return {};
  const qsizetype end = bytes.indexOf("?>");
  const QByteArray decl = bytes.left(end < 0 ? 200 : end);
  static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
  const auto m = re.match(QString::fromLatin1(decl));
  return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

} // namespace

QByteArray PlayListBytes(const QList<TPlayEntry> &entries) {
  QString text;
  text.reserve(80 + entries.size() * 160);
  text += QLatin1String("<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<PlayLists>\r\n");
  const QLatin1String indent("            ");
  for (const TPlayEntry &e : entries) {
    text += QLatin1String("\t<PlayFile>\r\n");
    text += indent + QLatin1String("<PlayName>");
    AppendEscaped(text, e.Name);
    text += QLatin1String("</PlayName>\r\n") + indent + QLatin1String("<FileName>");
    AppendEscaped(text, e.Path);
    text += QLatin1String("</FileName>\r\n") + indent + QLatin1String("<PlayTime>");
    AppendEscaped(text, e.Duration);
    text += QLatin1String("</PlayTime>\r\n\t</PlayFile>\r\n");
  }
  text += QLatin1String("</PlayLists>\r\n");
  return ToGbk(text.toUtf8());
}

bool SavePlayList(const QString &file, const QList<TPlayEntry> &entries) {
  if (entries.isEmpty())
    return !QFileInfo::exists(file) || QFile::remove(file);
  const QByteArray bytes = PlayListBytes(entries);
  return !bytes.isEmpty() && WriteFileAtomic(file, bytes);
}

bool ParsePlayList(const QByteArray &bytes, bool onlyExisting, QList<TPlayEntry> &entries) {
  entries.clear();
  // The label GB2312 is read as GBK: files written on Chinese systems hold
  // GBK-only characters under it.
  const QByteArray declared = DeclaredEncoding(bytes);
  const bool gbk = declared.compare("GB2312", Qt::CaseInsensitive) == 0;
  // No network and no external entities; the parser's own expansion limits
  // stay in force.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (gbk)
    options |= XML_PARSE_IGNORE_ENC;
  xmlDoc *doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "playlist.xml",
                              gbk ? "GBK" : nullptr, options);
  if (!doc)
    return false;
  xmlNode *root = xmlDocGetRootElement(doc);
  for (xmlNode *n = root ? root->children : nullptr; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE)
      continue;
    TPlayEntry e{ChildText(n, "PlayName"), ChildText(n, "FileName"), ChildText(n, "PlayTime")};
    if (onlyExisting && !QFileInfo(e.Path).isFile())
      continue;
    entries.append(std::move(e));
  }
  xmlFreeDoc(doc);
  return true;
}

bool LoadPlayList(const QString &file, bool onlyExisting, QList<TPlayEntry> &entries) {
  entries.clear();
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  return ParsePlayList(f.readAll(), onlyExisting, entries);
}
