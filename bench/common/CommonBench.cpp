// Benchmarks of the shared library. The folder is made once per run in the
// temporary folder (VIDORA_BENCH_DIR overrides, e.g. to compare file systems).
#include "UFile.h"
#include "UPublic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 100000;

// 100,000 files: 50 series of 1,000 episodes in each of .avi and .mpg, the
// rest other files.
class BigFolder {
public:
  BigFolder()
      : m_dir(qEnvironmentVariable("VIDORA_BENCH_DIR", QDir::tempPath()) + "/vidora-bench-XXXXXX") {
    // The slash ends the path so that a bare file name can be appended to it, as Touch and the
    // benchmarks' lists of chosen files do.
    m_path = m_dir.path() + "/";
    int made = 0;
    // The count is tested between series only, so a series is made whole: 2,000 files each, 50 ×
    // 2,000 = 100,000.
    for (int s = 0; s < 50 && made < kFiles; ++s)
      for (int e = 0; e < 1000; ++e) {
        Touch(QString::asprintf("Series%02d_E%04d.avi", s, e));
        Touch(QString::asprintf("Series%02d_E%04d.mpg", s, e));
        made += 2;
      }
    for (; made < kFiles; ++made)
      Touch(QString::asprintf("note%06d.txt", made));
  }
  const QString &path() const { return m_path; }

private:
  void Touch(const QString &name) {
    const int fd =
        ::open(QFile::encodeName(m_path + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
      ::close(fd);
  }
  // Owns the folder: it goes, with its files, when the static object in Folder() is destroyed at
  // exit.
  QTemporaryDir m_dir;
  QString m_path;
};

BigFolder &Folder() {
  static BigFolder folder;
  return folder;
}

const QStringList kMedia = {".avi", ".mpg", ".mp3", ".rm", ".wmv"};

// The bare directory scan, a floor to hold the library's listing against. The name is encoded
// before the loop, so only opening, reading and closing are timed.
void BM_Readdir(benchmark::State &state) {
  const QByteArray p = QFile::encodeName(Folder().path());
  for (auto _ : state) {
    DIR *d = opendir(p.constData());
    int n = 0;
    // "." and ".." are counted too, so n ends two above the number of files; the rate below uses
    // kFiles instead.
    while (readdir(d))
      ++n;
    closedir(d);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond);

void BM_ListFilesOfTypes(benchmark::State &state) {
  for (auto _ : state) {
    const QStringList list = ListFilesOfTypes(Folder().path(), kMedia);
    benchmark::DoNotOptimize(list.size());
  }
  // Items are the folder's files, not the matches: 10 iterations count as 1,000,000, which makes
  // the rate comparable with BM_Readdir's.
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ListFilesOfTypes)->Unit(benchmark::kMillisecond);

void BM_FindSeriesFiles(benchmark::State &state) {
  // One chosen episode: 1,000 followers in its series of the folder.
  const QStringList chosen = {Folder().path() + "Series07_E0000.avi"};
  // Kept outside the loop so that the last list's size can be reported as a counter; a changed
  // result then shows beside its time.
  qsizetype found = 0;
  for (auto _ : state) {
    const QStringList list = FindSeriesFiles(chosen, kMedia);
    found = list.size();
  }
  state.counters["found"] = double(found);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FindSeriesFiles)->Unit(benchmark::kMillisecond);

void BM_FindSeriesFilesFiveChosen(benchmark::State &state) {
  QStringList chosen;
  // One episode from the middle of each of five series, so the choices share no series name.
  for (int s : {1, 11, 21, 31, 41})
    chosen.append(Folder().path() + QString::asprintf("Series%02d_E0500.mpg", s));
  qsizetype found = 0;
  for (auto _ : state)
    found = FindSeriesFiles(chosen, kMedia).size();
  state.counters["found"] = double(found);
}
BENCHMARK(BM_FindSeriesFilesFiveChosen)->Unit(benchmark::kMillisecond);

// An INI file of 1,000 keys in 10 sections.
class IniFile {
public:
  IniFile() {
    m_file = m_dir.filePath("System.ini");
    QByteArray text;
    for (int s = 0; s < 10; ++s) {
      text += "[Section" + QByteArray::number(s) + "]\r\n";
      for (int k = 0; k < 100; ++k)
        text += "Key" + QByteArray::number(k) + "=Value of key " + QByteArray::number(k) +
                " 播放列表\r\n";
    }
    WriteFileAtomic(m_file, text);
  }
  const QString &file() const { return m_file; }

private:
  QTemporaryDir m_dir;
  QString m_file;
};

IniFile &Ini() {
  static IniFile ini;
  return ini;
}

void BM_ReadIniValue(benchmark::State &state) {
  // Key99 of Section9 is the file's last line, so a search from the top passes the other 999 keys
  // first.
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadIniValue(Ini().file(), "Section9", "Key99", ""));
}
BENCHMARK(BM_ReadIniValue)->Unit(benchmark::kMicrosecond);

void BM_WriteIniValue(benchmark::State &state) {
  int i = 0;
  // Counting up gives every write of a run a value other than the one before, so the text really
  // changes. The key is not the one BM_ReadIniValue reads.
  for (auto _ : state)
    (void)WriteIniValue(Ini().file(), "Section5", "Key50", QString::number(++i));
}
BENCHMARK(BM_WriteIniValue)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // BM_ListFilesOfTypes calls Folder() inside its timed loop; run alone through a filter, it would
  // otherwise time the making of 100,000 files as well.
  Folder(); // made before the timings
  Ini();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
