/*
 * Creates libxml2 readers that do not use the network and leave entities unsubstituted, and checks
 * what they deliver. Both reader functions look for a GB2312 declaration and then have the bytes
 * decoded as GBK. NodeAllowed judges the node a reader stands on, and ElementText gathers an
 * element's text under a byte limit through AppendBounded.
 */
#include "SafeXml.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cstring>

namespace safexml {

bool DeclaresGb2312(QByteArrayView head) {
  if (!head.startsWith("<?xml"))
    return false;
  const qsizetype end = head.indexOf("?>");
  // Without a closing mark the search is limited to the first 200 bytes, so an encoding mentioned
  // further on does not count.
  const QByteArrayView decl = head.first(end < 0 ? std::min<qsizetype>(200, head.size()) : end);
  static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
  const auto m = re.match(QString::fromLatin1(decl));
  return m.hasMatch() && m.capturedView(1).compare(u"GB2312", Qt::CaseInsensitive) == 0;
}

int ReaderOptions(bool gbk) {
  // No entity substitution (XML_PARSE_NOENT stays off) and nothing loaded
  // from outside.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // GBK contains all of GB2312. The declaration must be ignored, or it could override the encoding
  // passed to the reader.
  if (gbk)
    options |= XML_PARSE_IGNORE_ENC;
  return options;
}

ReaderPtr ReaderForMemory(const QByteArray &bytes, const char *url) {
  const bool gbk =
      DeclaresGb2312(QByteArrayView(bytes).first(std::min<qsizetype>(512, bytes.size())));
  return ReaderPtr(xmlReaderForMemory(bytes.constData(), int(bytes.size()), url,
                                      gbk ? "GBK" : nullptr, ReaderOptions(gbk)));
}

ReaderPtr ReaderForFd(int fd, QByteArrayView head, const char *url) {
  // Judged from head alone: nothing is read from fd here, so parsing starts where the caller left
  // it. Closing fd also stays with the caller.
  const bool gbk = DeclaresGb2312(head);
  return ReaderPtr(xmlReaderForFd(fd, url, gbk ? "GBK" : nullptr, ReaderOptions(gbk)));
}

bool NodeAllowed(xmlTextReaderPtr reader) {
  switch (xmlTextReaderNodeType(reader)) {
  case XML_READER_TYPE_DOCUMENT_TYPE: {
    const xmlNode *node = xmlTextReaderCurrentNode(reader);
    return !node || !DeclaresAnything(node->doc);
  }
  case XML_READER_TYPE_ENTITY_REFERENCE:
  case XML_READER_TYPE_ENTITY:
    return false;
  default:
    return true;
  }
}

bool DeclaresAnything(const xmlDoc *doc) {
  if (!doc)
    return false;
  for (const xmlDtd *dtd : {doc->intSubset, doc->extSubset})
    if (dtd && (dtd->children || dtd->entities || dtd->pentities))
      return true;
  return false;
}

bool AppendBounded(std::string &field, const xmlChar *text, size_t max) {
  if (!text)
    return true;
  const size_t n = std::strlen(reinterpret_cast<const char *>(text));
  // The inner min keeps the subtraction from wrapping when field is already over max. With max 10
  // and 8 bytes held, 2 more fit; a text of 3 is refused whole and field stays unchanged.
  if (n > max - std::min(max, field.size()))
    return false;
  field.append(reinterpret_cast<const char *>(text), n);
  return true;
}

bool ElementText(const xmlNode *element, size_t max, std::string &text) {
  text.clear();
  for (const xmlNode *c = element->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (!AppendBounded(text, c->content, max))
        return false;
    } else if (c->type == XML_ENTITY_REF_NODE || c->type == XML_ENTITY_NODE) {
      return false;
    } else if (c->type == XML_ELEMENT_NODE) {
      // Text of elements inside, as a field's text has always been read.
      std::string inner;
      // The inner element gets what is left: with max 10 and 4 bytes gathered, 6. It needs its own
      // string because the call clears the one it is given.
      if (!ElementText(c, max - text.size(), inner))
        return false;
      text += inner;
    }
  }
  return true;
}

} // namespace safexml
