/*
 * Parses bytes into a libxml2 tree whose owning pointer frees it even on refusal, and gathers one
 * element's direct text under a byte limit.
 */
#include "UXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

void TXmlDocFree::operator()(xmlDoc *doc) const {
  xmlFreeDoc(doc);
}

TResult<TXmlDocPtr> ReadSafeXml(const QByteArray &bytes, const char *encoding, int options) {
  // XML_PARSE_NOENT stays off: references stay nodes of their own.
  options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR);
  TXmlDocPtr doc(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, encoding,
                               options | XML_PARSE_NONET));
  if (!doc)
    return TFailure{QStringLiteral("不是有效的 XML")};
  const xmlDtd *dtd = doc->intSubset;
  if (dtd && (dtd->entities || dtd->pentities))
    return TFailure{QStringLiteral("XML 文档声明了实体，已拒绝")};
  return doc;
}

std::optional<QString> ElementText(xmlNode *element, qsizetype maxBytes) {
  QByteArray text;
  // A null element gives empty text, not nullopt.
  for (xmlNode *c = element ? element->children : nullptr; c; c = c->next) {
    if ((c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) || !c->content)
      continue;
    text += reinterpret_cast<const char *>(c->content);
    // Exactly maxBytes still passes; with a limit of 4, two three-byte characters make 6 and yield
    // nothing.
    if (text.size() > maxBytes)
      return std::nullopt;
  }
  return QString::fromUtf8(text);
}
