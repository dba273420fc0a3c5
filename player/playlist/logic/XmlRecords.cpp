#include "XmlRecords.h"

#include <QRegularExpression>
#include <QString>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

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

bool ParseXmlRecords(const QByteArray &bytes, const QList<QByteArray> &fields,
                     QList<QStringList> &records) {
  records.clear();
  // The label GB2312 is read as GBK: files written on Chinese systems hold
  // GBK-only characters under it.
  const QByteArray declared = DeclaredEncoding(bytes);
  const bool gbk = declared.compare("GB2312", Qt::CaseInsensitive) == 0;
  // No network and no external entities; the parser's own expansion limits
  // stay in force.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (gbk)
    options |= XML_PARSE_IGNORE_ENC;
  xmlDoc *doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "data.xml",
                              gbk ? "GBK" : nullptr, options);
  if (!doc)
    return false;
  xmlNode *root = xmlDocGetRootElement(doc);
  for (xmlNode *n = root ? root->children : nullptr; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE)
      continue;
    QStringList record;
    for (const QByteArray &field : fields)
      record << ChildText(n, field.constData());
    records.append(std::move(record));
  }
  xmlFreeDoc(doc);
  return true;
}
