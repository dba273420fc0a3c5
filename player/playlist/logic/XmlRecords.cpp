#include "XmlRecords.h"

#include "SafeXml.h"

#include <QString>
#include <algorithm>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// The text of the first child element of that name; false when it is longer
// than a field may be or holds a reference.
bool ChildText(const xmlNode *entry, const char *name, QString &text) {
  for (const xmlNode *c = entry->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0) {
      std::string utf8;
      if (!safexml::ElementText(c, safexml::kPathFieldBytes, utf8))
        return false;
      text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
      return true;
    }
  }
  text.clear();
  return true;
}

struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

} // namespace

bool ParseXmlRecords(const QByteArray &bytes, const QList<QByteArray> &fields,
                     QList<QStringList> &records) {
  records.clear();
  const bool gbk =
      safexml::DeclaresGb2312(QByteArrayView(bytes).first(std::min<qsizetype>(512, bytes.size())));
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(bytes.constData(), int(bytes.size()),
                                                     "data.xml", gbk ? "GBK" : nullptr,
                                                     safexml::ReaderOptions(gbk)));
  // None of our files needs a document type of its own: one that declares
  // entities is refused, never expanded.
  if (!doc || safexml::DeclaresAnything(doc.get()))
    return false;
  QList<QStringList> read;
  xmlNode *root = xmlDocGetRootElement(doc.get());
  for (xmlNode *n = root ? root->children : nullptr; n; n = n->next) {
    if (n->type == XML_ENTITY_REF_NODE)
      return false;
    if (n->type != XML_ELEMENT_NODE)
      continue;
    QStringList record;
    record.reserve(fields.size());
    for (const QByteArray &field : fields) {
      QString text;
      if (!ChildText(n, field.constData(), text))
        return false;
      record << text;
    }
    read.append(std::move(record));
  }
  records = std::move(read);
  return true;
}
