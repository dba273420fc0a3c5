// Times one click of "重命名" on a folder of N files (the whole command: plan,
// undo journal, the renames, the status line and the refilled list) against
// the floor: N plain rename() calls on the same folder, in the same run. Each
// side runs three times, alternating; the best of each is compared.
#include "TFrmReName.h"
#include "UReName.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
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

// One click of "重命名" renaming the files to prefix "to"; milliseconds.
double WindowRename(TFrmReName &window, const QString &app, int n, const char *to) {
  QStringList names;
  for (int i = 0; i < n; ++i)
    names.append(Name(to, i).chopped(4));
  if (!SaveNameFile(NameFilePath(app), names))
    std::abort();
  window.OpenFolder(window.Folder()); // the source list as the folder has it now
  QTest::mouseClick(window.findChild<QPushButton *>("btnLoadName"), Qt::LeftButton);
  QElapsedTimer t;
  t.start();
  QTest::mouseClick(window.findChild<QPushButton *>("btnReName"), Qt::LeftButton);
  const double ms = t.nsecsElapsed() / 1e6;
  const QString info = window.findChild<QLabel *>("pnlInfo")->text();
  if (info != QStringLiteral("完成重命名：更名 %1 个，拒绝 0 个").arg(n)) {
    std::fprintf(stderr, "unexpected status: %s\n", qPrintable(info));
    std::abort();
  }
  return ms;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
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

  double floorBest = 1e18, windowBest = 1e18;
  for (int round = 0; round < 3; ++round) {
    // a -> b plainly, then b -> a back with the window.
    const double floor = PlainRenames(folder, n, "a", "b");
    const double click = WindowRename(window, app.path() + u'/', n, "a");
    std::printf("round %d: plain rename() x %d: %8.1f ms   one \"重命名\": %8.1f ms\n", round + 1,
                n, floor, click);
    floorBest = std::min(floorBest, floor);
    windowBest = std::min(windowBest, click);
  }
  std::printf("best: floor %.1f ms (%.2f us/file), window %.1f ms (%.2f us/file), ratio %.2f\n",
              floorBest, floorBest * 1000 / n, windowBest, windowBest * 1000 / n,
              windowBest / floorBest);
  return 0;
}
