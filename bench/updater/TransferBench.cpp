// Fetches one large file from nginx on 127.0.0.1 with TTransfer and with the
// curl command-line tool, alternating, and prints throughput and peak memory.
// TTransfer's peak is measured in a child process per size, so the figures
// for a small and a large file show whether memory grows with the file.
#include "TTransfer.h"
#include "UpdexaTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

struct TRunFigures {
  double Seconds = 0;
  long PeakKiB = 0;
  bool Ok = false;
};

// Runs argv to its end; wall time and the child's peak resident size.
TRunFigures RunChild(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  TRunFigures f;
  QElapsedTimer t;
  t.start();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return f;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid)
    return f;
  f.Seconds = t.nsecsElapsed() / 1e9;
  f.PeakKiB = usage.ru_maxrss;
  f.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

bool MakeFile(const QString &path, qint64 mib) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    return false;
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (qint64 i = 0; i < mib; ++i) {
    for (int j = 0; j < block.size(); j += 8)
      block[j] = char(i + j / 8);
    if (f.write(block) != block.size())
      return false;
  }
  return true;
}

// Child mode: one TTransfer download, on the side as the wizard runs it,
// its events taken on this thread; exit code 0 on success.
int FetchOnce(const QString &url, const QString &file, qint64 size) {
  TTransfer transfer;
  qint64 events = 0;
  QObject::connect(&transfer, &TTransfer::transferProgress, [&] { ++events; });
  QObject::connect(&transfer, &TTransfer::finished, [](const TTransferResult &r) {
    if (!r.Ok)
      std::fprintf(stderr, "%s\n", r.Error.toUtf8().constData());
    QCoreApplication::exit(r.Ok ? 0 : 1);
  });
  if (!transfer.StartOnce(url, file, size))
    return 1;
  return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.value(1) == "--fetch")
    return FetchOnce(args.value(2), args.value(3), args.value(4).toLongLong());

  const qint64 mib = args.size() > 1 ? args[1].toLongLong() : 1024;
  const int rounds = 3;
  updexatest::TNginx nginx;
  if (!nginx.Start()) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  QTemporaryDir out;
  struct TSize {
    qint64 MiB;
    QString Name;
  };
  const std::vector<TSize> sizes = {{16, "small.bin"}, {mib, "large.bin"}};
  for (const TSize &s : sizes)
    if (!MakeFile(nginx.Root() + s.Name, s.MiB))
      return 1;
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const std::string target = (out.path() + "/download.bin").toStdString();

  std::printf("file            tool        MiB/s (best of %d)  peak RSS KiB\n", rounds);
  double bestOurs = 0, bestCurl = 0;
  for (const TSize &s : sizes) {
    const std::string url = (nginx.Url() + s.Name).toStdString();
    const std::string bytes = std::to_string(s.MiB << 20);
    std::vector<TRunFigures> ours, curl;
    for (int r = 0; r < rounds; ++r) {
      QFile::remove(QString::fromStdString(target));
      ours.push_back(RunChild({self, "--fetch", url, target, bytes}));
      QFile::remove(QString::fromStdString(target));
      curl.push_back(RunChild({"curl", "-s", "-f", "-o", target, url}));
    }
    QFile::remove(QString::fromStdString(target));
    auto report = [&](const char *tool, const std::vector<TRunFigures> &runs) {
      double best = 0;
      long peak = 0;
      for (const auto &f : runs) {
        if (!f.Ok) {
          std::printf("%-15s %-11s failed\n", qPrintable(s.Name), tool);
          return 0.0;
        }
        best = std::max(best, s.MiB / f.Seconds);
        peak = std::max(peak, f.PeakKiB);
      }
      std::printf("%-15s %-11s %10.1f             %8ld\n",
                  qPrintable(QStringLiteral("%1 (%2 MiB)").arg(s.Name).arg(s.MiB)), tool, best,
                  peak);
      return best;
    };
    const double o = report("TTransfer", ours);
    const double c = report("curl", curl);
    if (s.MiB == mib) {
      bestOurs = o;
      bestCurl = c;
    }
  }
  if (bestCurl > 0)
    std::printf("TTransfer / curl throughput: %.2f\n", bestOurs / bestCurl);
  return 0;
}
