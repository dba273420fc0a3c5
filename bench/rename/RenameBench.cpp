// Times one "加载新名" and one "重命名" on a folder of N files in the real
// window, in-process (the whole command: plan, undo journal, the renames, the
// status line and the refilled lists), with the window thread's worst stall
// (the longest gap between two turns of its event loop), against the floor:
// N plain rename() calls on the same folder, in the same run. Each side runs
// three times, alternating; the best of each is compared. The real program
// measured from outside: rename_process_bench.
#include "TFrmReName.h"
#include "UReName.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

QString Name(const char *prefix, int i) {
  return QStringLiteral("%1%2.dat").arg(QLatin1String(prefix)).arg(i, 5, 10, QChar(u'0'));
}

// N plain renames from "from" names to "to" names; milliseconds.
double PlainRenames(const QString &folder, int n, const char *from, const char *to) {
  std::vector<QByteArray> a, b;
  for (int i = 0; i < n; ++i) {
    a.push_back(QFile::encodeName(folder + Name(from, i)));
    b.push_back(QFile::encodeName(folder + Name(to, i)));
  }
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < n; ++i)
    if (std::rename(a[i].constData(), b[i].constData()) != 0)
      std::abort();
  return t.nsecsElapsed() / 1e6;
}

// The longest the window thread was away from its event loop while work
// ran: a 1 ms timer notes the gaps between its turns.
class TStallWatch {
public:
  TStallWatch() {
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.nsecsElapsed();
      m_worst = std::max(m_worst, now - m_last);
      m_last = now;
    });
  }
  void Start() {
    m_worst = 0;
    m_clock.start();
    m_last = 0;
    m_timer.start();
  }
  double WorstMs() {
    m_timer.stop();
    return m_worst / 1e6;
  }

private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0, m_worst = 0;
};

struct TClick {
  double ms, stallMs;
};

// Clicks the button and waits until the window is done; the click itself
// counts as a stall when it keeps the thread.
TClick ClickAndWait(TFrmReName &window, const char *button) {
  TStallWatch watch;
  QElapsedTimer t;
  t.start();
  watch.Start();
  QTest::mouseClick(window.findChild<QPushButton *>(button), Qt::LeftButton);
  while (window.IsBusy())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return {t.nsecsElapsed() / 1e6, watch.WorstMs()};
}

// "加载新名" and "重命名", renaming the files to prefix "to".
std::pair<TClick, TClick> WindowRename(TFrmReName &window, const QString &app, int n,
                                       const char *to) {
  QStringList names;
  for (int i = 0; i < n; ++i)
    names.append(Name(to, i).chopped(4));
  if (!SaveNameFile(NameFilePath(app), names))
    std::abort();
  window.OpenFolder(window.Folder()); // the source list as the folder has it now
  while (window.IsBusy())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const TClick load = ClickAndWait(window, "btnLoadName");
  const TClick rename = ClickAndWait(window, "btnReName");
  const QString info = window.findChild<QLabel *>("pnlInfo")->text();
  if (info != QStringLiteral("完成重命名：更名 %1 个，未变 0 个，拒绝 0 个").arg(n)) {
    std::fprintf(stderr, "unexpected status: %s\n", qPrintable(info));
    std::abort();
  }
  return {load, rename};
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir app, dir;
  const QString folder = dir.path() + u'/';
  for (int i = 0; i < n; ++i) {
    QFile f(folder + Name("a", i));
    if (!f.open(QIODevice::WriteOnly))
      return 1;
    f.write("x");
  }
  TFrmReName window(app.path() + u'/', folder);
  window.show();
  QApplication::processEvents();

  while (window.IsBusy())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

  double floorBest = 1e18, windowBest = 1e18, worstStall = 0;
  for (int round = 0; round < 3; ++round) {
    // a -> b plainly, then b -> a back with the window.
    const double floor = PlainRenames(folder, n, "a", "b");
    const auto [load, rename] = WindowRename(window, app.path() + u'/', n, "a");
    std::printf("round %d: plain rename() x %d: %8.1f ms | 加载新名 %7.1f ms (stall %5.1f ms) | "
                "重命名 %8.1f ms (stall %5.1f ms)\n",
                round + 1, n, floor, load.ms, load.stallMs, rename.ms, rename.stallMs);
    floorBest = std::min(floorBest, floor);
    windowBest = std::min(windowBest, rename.ms);
    worstStall = std::max({worstStall, load.stallMs, rename.stallMs});
  }
  std::printf("best: floor %.1f ms (%.2f us/file), 重命名 %.1f ms (%.2f us/file), ratio %.2f; "
              "worst window-thread stall %.1f ms\n",
              floorBest, floorBest * 1000 / n, windowBest, windowBest * 1000 / n,
              windowBest / floorBest, worstStall);
  return 0;
}
