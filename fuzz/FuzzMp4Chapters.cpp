// The MP4 chapter list on hostile bytes, both as a moov box's contents and
// as a whole file: nothing is read past the data, and every chapter read
// has its title from within it.
#include "FuzzSupport.h"
#include "Mp4Chapters.h"

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QByteArray bytes = Input(data, size);
  const QList<TChapter> chapters = ParseMp4Chapters(bytes);
  // A chapter takes nine bytes besides its title, and each byte of a title
  // gives at most one UTF-16 unit (an invalid one gives U+FFFD, which takes
  // three bytes again in UTF-8).
  qsizetype used = 0;
  for (const TChapter &c : chapters) {
    FUZZ_CHECK(c.Start >= 0);
    used += 9 + c.Title.size();
  }
  FUZZ_CHECK(used <= bytes.size());
  const QString file = Scratch() + QStringLiteral("in.mp4");
  WriteBytes(file, bytes);
  (void)ReadMp4Chapters(file);
  return 0;
}
