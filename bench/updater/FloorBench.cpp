// The transfer floor with its shipped bounds, against a server that sends
// one byte every 8 seconds: prints when the first try gave up, why, and how
// the next try asked for the rest. Run by hand (it takes about a minute):
//   build/bench/updater_floor_bench
#include "TTransfer.h"
#include "UpdexaTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  updexatest::THostileServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "the hostile server (python3) did not start\n");
    return 1;
  }
  QTemporaryDir dir;
  TTransfer transfer; // the shipped floor, idle time and file deadline
  QElapsedTimer clock;
  qint64 firstFailMs = -1;
  QString firstWhy;
  QObject::connect(&transfer, &TTransfer::transferTryFailed, [&](int n, const QString &why) {
    if (n == 1) {
      firstFailMs = clock.elapsed();
      firstWhy = why;
    }
  });
  QObject::connect(&transfer, &TTransfer::transferTry, [&](int n, int) {
    if (n == 3)
      transfer.Cancel(); // two tries tell all
  });
  const QString path = QStringLiteral("trickle/64?bytes=1&ms=8000");
  clock.start();
  transfer.Start(server.Url() + path, dir.path() + "/file.bin", 64);
  bool ended = false;
  QObject::connect(&transfer, &TTransfer::finished, [&] { ended = true; });
  while (!ended)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  std::printf("first try failed after %.1f s: %s\n", double(firstFailMs) / 1000,
              firstWhy.toUtf8().constData());
  for (const QString &line : server.Requests())
    std::printf("request: %s\n", line.toUtf8().constData());
  return firstFailMs >= 0 ? 0 : 1;
}
