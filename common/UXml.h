// Reading the suite's own XML files (lists and records that may come from
// elsewhere) with libxml2, safely: no network, entities never expanded.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "TResult.h"

struct _xmlDoc;
struct _xmlNode;

struct TXmlDocFree {
  void operator()(_xmlDoc *doc) const;
};
using TXmlDocPtr = std::unique_ptr<_xmlDoc, TXmlDocFree>;

// Parses bytes (encoding: the one to use instead of the declared one, or
// nullptr) with XML_PARSE_NONET, without entity substitution, plus options.
// A document whose internal DTD subset declares entities (general or
// parameter) is refused, like one that is not well-formed: none of our files
// needs one, and expanding them is how a small file becomes a huge one.
TResult<TXmlDocPtr> ReadSafeXml(const QByteArray &bytes, const char *encoding = nullptr,
                                int options = 0);

// The text of element: its text and CDATA children in order (entity
// references are left out, never expanded). Nothing when the text is longer
// than maxBytes (UTF-8).
std::optional<QString> ElementText(_xmlNode *element, qsizetype maxBytes);
