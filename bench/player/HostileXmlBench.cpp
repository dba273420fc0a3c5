// Our XML readers on the hostile files that once expanded entities by hand:
// a 250 KB "DefaultPlayList.xml" (a 100 KB entity used 50,000 times), a
// 31 KB list of 1 KB entities used 10,000 times, a 100 KB "SysAsso.dll"
// with 200 references, the same in an XSPF list, and nested expansion. For
// each: the time to refuse it (best of five) and the growth of the peak
// memory of the process.
// Usage: kxplayer_hostile_bench
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

#include "PlayListFile.h"
#include "PlayListFormats.h"
#include "TFileAssociations.h"
#include "TMimeStore.h"

namespace {

// High-water mark of the whole process (ru_maxrss, in KB on Linux). It never falls, so a later
// case shows growth only where it goes beyond the peak of the cases before it.
long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Joins count references into one run: Refs("e", 3) gives "&e;&e;&e;", 3 bytes each for a
// one-letter name.
QByteArray Refs(const char *name, int count) {
  QByteArray refs;
  const QByteArray ref = QByteArray("&") + name + ';';
  for (int i = 0; i < count; ++i)
    refs += ref;
  return refs;
}

// bytes is the length of the value alone; the declaration around it comes on top.
QByteArray Entity(const char *name, int bytes) {
  return QByteArray("<!ENTITY ") + name + " \"" + QByteArray(bytes, 'x') + "\">";
}

// subset lands inside the DOCTYPE, where entities are declared, and text in PlayName, where they
// are used.
QByteArray PlayList(const QByteArray &subset, const QByteArray &text) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<!DOCTYPE PlayLists [" + subset +
         "]>\r\n<PlayLists><PlayFile><PlayName>" + text +
         "</PlayName><FileName>/m/a.avi</FileName><PlayTime>00:00:01</PlayTime></PlayFile>"
         "</PlayLists>\r\n";
}

bool WriteBytes(const QString &file, const QByteArray &bytes) {
  QFile f(file);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// read returns true when the reader accepted the input. The memory figure spans all five runs,
// while the time is that of the fastest one.
void Measure(const char *what, qsizetype size, const std::function<bool()> &read) {
  const long before = PeakKb();
  qint64 best = -1;
  bool refused = true;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    // read() stands first so that && can't skip it: each round is timed in full, and a single
    // accepted round makes the line say READ.
    refused = !read() && refused;
    const qint64 ns = t.nsecsElapsed();
    best = best < 0 ? ns : std::min(best, ns);
  }
  std::printf("%-44s %7lld KB  %s in %8.3f ms  peak memory +%ld KB\n", what,
              static_cast<long long>(size / 1024), refused ? "refused" : "READ   ",
              double(best) / 1e6, PeakKb() - before);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString list = dir.filePath("DefaultPlayList.xml");

  // About 250,000 bytes on disk, but 102,400 x 50,000 = 5.12 GB if expanded.
  const QByteArray big = PlayList(Entity("e", 100 * 1024), Refs("e", 50000));
  WriteBytes(list, big);
  // Only Loaded counts as read; any other result is printed as refused.
  Measure("DefaultPlayList.xml, 100 KB entity x 50,000", big.size(),
          [&] { return ReadPlayList(list, false, [](TPlayListStore &) {}) == TListRead::Loaded; });

  const QByteArray small = PlayList(Entity("e", 1024), Refs("e", 10000).left(30 * 1024));
  WriteBytes(list, small);
  Measure("DefaultPlayList.xml, 1 KB entity x 10,000", small.size(),
          [&] { return ReadPlayList(list, false, [](TPlayListStore &) {}) == TListRead::Loaded; });

  // Each level is ten times the one before: a is 10 characters, b 100, up to h with 10,000,000, so
  // 100 uses of h make 1 GB. The file itself is under 1 KB and prints as 0 KB.
  const QByteArray nested = PlayList(
      "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"" + Refs("a", 10) + "\"><!ENTITY c \"" +
          Refs("b", 10) + "\"><!ENTITY d \"" + Refs("c", 10) + "\"><!ENTITY f \"" + Refs("d", 10) +
          "\"><!ENTITY g \"" + Refs("f", 10) + "\"><!ENTITY h \"" + Refs("g", 10) + "\">",
      Refs("h", 100));
  WriteBytes(list, nested);
  Measure("DefaultPlayList.xml, nested expansion", nested.size(),
          [&] { return ReadPlayList(list, false, [](TPlayListStore &) {}) == TListRead::Loaded; });

  const QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE List [" +
                           Entity("e", 99 * 1024) +
                           "]>\n<List><Type><FileExt>.avi</FileExt><FileDesc>" + Refs("e", 200) +
                           "</FileDesc><FileKind>视频</FileKind></Type></List>\n";
  // Plain XML despite the suffix; expanded, FileDesc would hold about 20 MB.
  WriteBytes(dir.filePath("SysAsso.dll"), types);
  TMimeStore store;
  TFileAssociations asso(dir.path() + "/", store);
  // The outcome is taken from the groups: one group after BuildTypeTree is enough to count as
  // read.
  Measure("SysAsso.dll, 99 KB entity x 200", types.size(), [&] {
    asso.BuildTypeTree();
    return !asso.Groups().isEmpty();
  });

  const QByteArray xspf = "<?xml version=\"1.0\"?>\n<!DOCTYPE playlist [" +
                          Entity("e", 100 * 1024) +
                          "]>\n<playlist><trackList><track><location>/m/a.avi</location><title>" +
                          Refs("e", 50000) + "</title></track></trackList></playlist>\n";
  // Parsed straight from memory, with a new entry list for each run.
  Measure("list.xspf, 100 KB entity x 50,000", xspf.size(), [&] {
    QList<TPlayEntry> entries;
    return ParseForeignList(TListFormat::Xspf, xspf, "/", entries);
  });
  // The exit code is 0 even if a line says READ; the verdict is in the printed lines alone.
  return 0;
}
