// CPU cost of the status bar's link ticker: 100 links scrolling in a
// 1280-pixel status bar for the given seconds (60 by default), measured as
// the process's CPU time (user + system) against the wall time, on the X
// display when there is one (painting included), else offscreen.
// Usage: kxplayer_ticker_bench [seconds] [idle]
#include <QApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "TAdTickerBar.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
  QStatusBar bar;
  bar.resize(1280, 20);
  bar.show();
  TAdTickerBar ticker(&bar);
  QStringList lines;
  for (int i = 0; i < 100; ++i)
    lines << QStringLiteral("新闻链接%1 http://127.0.0.1/%1").arg(i);
  ticker.ShowLinks(lines);
  // "idle": the same window with the line standing, for the baseline.
  const bool idle = argc > 2 && QByteArray(argv[2]) == "idle";
  if (idle)
    ticker.tmrSP.stop();
  // Settle the first paint, then measure.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500)
    app.processEvents(QEventLoop::AllEvents, 50);
  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  int ticks = 0;
  QObject::connect(&ticker.tmrSP, &QTimer::timeout, [&] { ++ticks; });
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  const double cpu = CpuSeconds() - cpu0;
  const double elapsed = double(wall.elapsed()) / 1000.0;
  std::printf(
      "ticker, 100 links, %s, %.1f s: %d steps, CPU %.3f s = %.2f %% of one core (goal <= 1 %%)\n",
      qPrintable(QGuiApplication::platformName()), elapsed, ticks, cpu, 100.0 * cpu / elapsed);
  return 0;
}
