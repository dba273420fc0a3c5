// The playlist reader on hostile documents, from memory and from a file (the
// two must agree), and the writer: whatever was read is saved so that it
// reads back the same, and names made of any bytes keep the list loadable.
#include "FuzzSupport.h"
#include "PlatNames.h"
#include "PlayListFile.h"

FUZZ_QT_APPLICATION

namespace {

void CheckRoundTrip(const QList<TPlayEntry> &entries) {
  QList<TPlayEntry> again;
  FUZZ_CHECK(ParsePlayList(PlayListBytes(entries), false, again));
  FUZZ_CHECK(again.size() == entries.size());
  for (qsizetype i = 0; i < entries.size(); ++i) {
    FUZZ_CHECK(again[i].Name == entries[i].Name);
    FUZZ_CHECK(again[i].Path == entries[i].Path);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QByteArray bytes = Input(data, size);
  if (bytes.startsWith('\0')) {
    // Entries as the player makes them from file names of any bytes:
    // name, path and time on three lines each.
    // (No name holds a NUL.)
    const QList<QByteArray> lines = bytes.mid(1).replace('\0', '_').split('\n');
    // The list file spells raw bytes and control characters as U+F700 + the
    // byte: names holding such private-use characters themselves are left out.
    const auto name = [](const QByteArray &bytes) {
      QString text = plat::NameFromBytes(bytes);
      for (QChar &c : text)
        if (c.unicode() >= 0xF700 && c.unicode() <= 0xF7FF)
          c = u'_';
      return text;
    };
    // Each part within what the reader takes (a byte may become three).
    const auto part = [](const QByteArray &line) { return line.left(2048); };
    QList<TPlayEntry> entries;
    for (qsizetype i = 0; i + 2 < lines.size(); i += 3)
      entries.append({name(part(lines[i])), name(part(lines[i + 1])),
                      QString::fromLatin1(part(lines[i + 2]))});
    QList<TPlayEntry> read;
    FUZZ_CHECK(ParsePlayList(PlayListBytes(entries), false, read));
    FUZZ_CHECK(read.size() == entries.size());
    // Every byte of an absolute path comes back.
    for (qsizetype i = 0; i < entries.size(); ++i)
      if (entries[i].Path.startsWith(u'/'))
        FUZZ_CHECK(read[i].Path == entries[i].Path);
    CheckRoundTrip(read);
    return 0;
  }

  QList<TPlayEntry> fromMemory;
  const bool parsed = ParsePlayList(bytes, false, fromMemory);
  const QString file = Scratch() + QStringLiteral("list.xml");
  WriteBytes(file, bytes);
  QList<TPlayEntry> fromFile;
  FUZZ_CHECK(LoadPlayList(file, false, fromFile) == parsed);
  FUZZ_CHECK(fromFile == fromMemory);
  if (parsed)
    CheckRoundTrip(fromMemory);
  return 0;
}
