// Playlist figures on one core: adding 10,000 files by each add rule, saving
// and loading a 100,000-entry playlist, and the memory an entry costs.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>
#include <sched.h>

#include "MediaTypes.h"
#include "PlayListFile.h"
#include "PlayerSettings.h"
#include "TPlayList.h"

namespace {

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

template <class F> void Timed(const char *what, F &&f) {
  QElapsedTimer wall;
  wall.start();
  const double cpu = CpuMs();
  f();
  std::printf("%-52s wall %8.1f ms   cpu %8.1f ms\n", what, double(wall.nsecsElapsed()) / 1e6,
              CpuMs() - cpu);
}

int Fault(const char *what) {
  std::printf("FAULT: %s\n", what);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, &one); // the figures are for one core

  QTemporaryDir dir;
  const QString folder = dir.path() + "/剧集/";
  QDir().mkpath(folder);
  QStringList files;
  for (int i = 0; i < 10000; ++i) {
    const QString f = folder + QStringLiteral("第%1集.avi").arg(i, 5, 10, QChar('0'));
    QFile(f).open(QIODevice::WriteOnly);
    files << f;
  }
  std::printf("== adding 10,000 files ==\n");
  PlayerSettings plain;
  plain.AddSemFile = false;
  PlayerSettings series; // the default: series search on
  PlayerSettings folderRule;
  folderRule.AddAllFile = true;
  for (auto [name, s, input] :
       {std::tuple{"10,000 chosen files, plain rule", &plain, files},
        std::tuple{"10,000 chosen files, series rule (default)", &series, files},
        std::tuple{"1 chosen file, series rule (9,999 follow)", &series, QStringList{files[0]}},
        std::tuple{"1 chosen file, whole-folder rule (10,000)", &folderRule,
                   QStringList{files[5000]}}}) {
    TPlayList pl;
    int count = 0;
    Timed(name, [&] {
      pl.AddFiles(input, *s, MediaExtensions());
      count = pl.Count();
    });
    std::printf("%52s -> %d entries\n", "", count);
    if (count != files.size()) // each rule lists the whole folder here
      return Fault("an add rule did not list the 10,000 files");
  }

  std::printf("== 100,000-entry playlist ==\n");
  // Heap before the entries exist and after the model holds them alone: the
  // whole cost of an entry (three strings and its slot).
  // (Blocks the heap maps on their own, as a big vector's, count too.)
  const size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
  auto *pl = new TPlayList;
  {
    QList<TPlayEntry> entries;
    entries.reserve(100000);
    // Every second entry names one of the 10,000 files above, so the
    // existence check below keeps half of them.
    for (int i = 0; i < 100000; ++i) {
      if (i % 2 == 0) {
        const QString &path = files[(i / 2) % files.size()];
        entries.append({QFileInfo(path).fileName(), path, "00:42:17"});
        continue;
      }
      const QString name = QStringLiteral("电视剧 第%1集 & 花絮.avi").arg(i);
      entries.append({name, QStringLiteral("/home/user/视频/电视剧/") + name, "00:42:17"});
    }
    Timed("append 100,000 entries to the list model", [&] { pl->Append(entries); });
  }
  const size_t heapAfter = mallinfo2().uordblks + mallinfo2().hblkhd;
  std::printf("%-52s %8.1f bytes (name ~20, path ~35 characters)\n", "memory per entry",
              double(heapAfter - heapBefore) / 100000.0);

  const QString file = dir.filePath("big.xml");
  QByteArray bytes;
  Timed("the file's bytes of 100,000 entries (GBK)", [&] { bytes = PlayListBytes(pl->Store()); });
  bytes.clear();
  Timed("save 100,000 entries (GBK, atomic replace)", [&] { SavePlayList(file, pl->Store()); });
  std::printf("%52s -> %lld bytes\n", "", static_cast<long long>(QFileInfo(file).size()));
  QList<TPlayEntry> back;
  Timed("load 100,000 entries", [&] { LoadPlayList(file, false, back); });
  std::printf("%52s -> %lld entries\n", "", static_cast<long long>(back.size()));
  if (back.size() != 100000)
    return Fault("the load did not read every entry");
  Timed("load 100,000 entries, only existing files (stat each)",
        [&] { LoadPlayList(file, true, back); });
  std::printf("%52s -> %lld entries\n", "", static_cast<long long>(back.size()));
  if (back.size() != 50000)
    return Fault("the existence check did not keep the 50,000 existing files");

  delete pl;
  return 0;
}
