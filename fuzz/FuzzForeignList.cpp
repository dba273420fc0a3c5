// The readers of other players' lists (M3U/M3U8, PLS, XSPF) on hostile
// bytes: the first byte picks the format. What was read is written in each
// format and read back with every entry still there.
#include "FuzzSupport.h"
#include "PlayListFormats.h"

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
  for (const TListFormat out : formats) {
    QList<TPlayEntry> again;
    FUZZ_CHECK(
        ParseForeignList(out, ForeignListBytes(out, store), QStringLiteral("/other/"), again));
    FUZZ_CHECK(again.size() == entries.size());
  }
  return 0;
}
