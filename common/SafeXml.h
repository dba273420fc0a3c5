// Reading our own XML files (lists, the type list) without letting a file
// make the reader do more work than its size: no network, no external
// entities, no document type that declares anything, no entity expanded by
// hand, and every field bounded.
#pragma once

#include <QByteArray>
#include <climits>
#include <cstddef>
#include <memory>
#include <string>

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

namespace safexml {

// Longest field holding a file name or an address, in UTF-8 bytes: a name of
// PATH_MAX bytes, each byte that is not text written as three.
constexpr size_t kPathFieldBytes = size_t(PATH_MAX) * 3;
// Longest field holding a caption, a title or a time.
constexpr size_t kTextFieldBytes = 8192;

// Whether the XML declaration at the head of bytes names GB2312 (read as
// GBK: files written on Chinese systems hold GBK-only characters under it).
bool DeclaresGb2312(QByteArrayView head);

// Parser options for our files: no network, quiet, and with gbk the
// declared encoding ignored (the caller passes "GBK").
int ReaderOptions(bool gbk);

struct ReaderFree {
  void operator()(xmlTextReader *r) const { xmlFreeTextReader(r); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderFree>;

// A reader over bytes with those options, GB2312 read as GBK.
ReaderPtr ReaderForMemory(const QByteArray &bytes, const char *url);
// The same over a descriptor the caller keeps open; head is its first bytes.
ReaderPtr ReaderForFd(int fd, QByteArrayView head, const char *url);

// Whether the reader's current node may be read on: false for a document
// type that declares anything (entities above all) and for an entity
// reference. A file holding either is refused as malformed.
bool NodeAllowed(xmlTextReaderPtr reader);

// Whether a parsed document declares anything in a document type.
bool DeclaresAnything(const xmlDoc *doc);

// Appends text to field unless that makes it longer than max bytes.
bool AppendBounded(std::string &field, const xmlChar *text, size_t max);

// The text of an element (its text and CDATA children, no entity expanded),
// at most max bytes: false when longer or when it holds a reference.
bool ElementText(const xmlNode *element, size_t max, std::string &text);

} // namespace safexml
