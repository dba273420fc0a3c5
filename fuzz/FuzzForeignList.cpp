// The readers of other players' lists (M3U/M3U8, PLS, XSPF) on hostile
// bytes: the first byte picks the format. What was read is written in each
// format and read back with every entry still there.
#include "FuzzSupport.h"
#include "PlatNames.h"
#include "PlayListFormats.h"
#include "SafeXml.h"

#include <algorithm>

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QByteArray bytes = Input(data, size);
  if (bytes.isEmpty())
    return 0;
  static const TListFormat formats[] = {TListFormat::M3u, TListFormat::M3u8, TListFormat::Pls,
                                        TListFormat::Xspf};
  const TListFormat format = formats[uint8_t(bytes[0]) % 4];
  QList<TPlayEntry> entries;
  const bool parsed = ParseForeignList(format, bytes.mid(1), QStringLiteral("/base/"), entries);
  FUZZ_CHECK(parsed || format == TListFormat::Xspf); // text lists always read
  if (!parsed)
    return 0;
  TPlayListStore store;
  for (const TPlayEntry &e : entries) {
    FUZZ_CHECK(!e.Path.isEmpty());
    store.Append(e);
  }
  // Text lists have no bound on a line; an XSPF reader refuses a title or a
  // location longer than a real one could be.
  const bool withinXmlBounds = std::all_of(entries.begin(), entries.end(), [](const TPlayEntry &e) {
    return size_t(e.Name.toUtf8().size()) <= safexml::kTextFieldBytes &&
           plat::NameToBytes(e.Path).size() <= PATH_MAX;
  });
  for (const TListFormat out : formats) {
    QList<TPlayEntry> again;
    const bool back =
        ParseForeignList(out, ForeignListBytes(out, store), QStringLiteral("/other/"), again);
    if (out == TListFormat::Xspf && !withinXmlBounds)
      continue;
    FUZZ_CHECK(back);
    FUZZ_CHECK(again.size() == entries.size());
  }
  return 0;
}
