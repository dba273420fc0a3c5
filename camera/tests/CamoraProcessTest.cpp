// The built Camora run as a process from a copy of the program folder, on
// the X display: it reads section DC of its own "System.ini" and saves there.
#include "TestSupport.h"
#include "UPublic.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using testsupport::WaitFor;

namespace {

QString Xdotool(const QStringList &args) {
  QProcess p;
  p.start("xdotool", args);
  p.waitForFinished(15000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(CamoraProcessTest, RunsFromItsProgramFolderAndSavesWhereSystemIniSays) {
  QTemporaryDir dir;
  const QString folder = dir.path() + "/Vidora/";
  QDir().mkpath(folder);
  ASSERT_TRUE(QFile::copy(testsupport::BinDir() + "Camora", folder + "Camora"));
  QFile::setPermissions(folder + "Camora", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString album = dir.path() + "/album";
  QDir().mkpath(album);
  // Stored without its separator, as older copies may have it.
  EXPECT_TRUE(WriteIniValue(folder + "System.ini", "DC", "SavePath", album).Ok());

  QProcess camora;
  camora.setProgram(folder + "Camora");
  camora.start();
  ASSERT_TRUE(camora.waitForStarted());
  QStringList ids;
  ASSERT_TRUE(WaitFor(
      [&] {
        ids = testsupport::XWindowsFound({"--onlyvisible", "--name", "数码相机"});
        return !ids.isEmpty();
      },
      15000));
  // Other windows on the display may hold the focus: ask until it is ours.
  // (--sync would wait for a change when the window is already active.)
  const QString window = ids.last();
  ASSERT_TRUE(WaitFor(
      [&] {
        if (Xdotool({"getactivewindow"}) == window)
          return true;
        Xdotool({"windowactivate", window});
        QThread::msleep(100);
        return false;
      },
      10000));
  // Ctrl+S before any photo saves the black placeholder.
  Xdotool({"key", "--clearmodifiers", "ctrl+s"});
  ASSERT_TRUE(WaitFor([&] { return !QDir(album).entryList({"*.bmp"}, QDir::Files).isEmpty(); }));
  const QStringList saved = QDir(album).entryList({"*.bmp"}, QDir::Files);
  EXPECT_TRUE(QRegularExpression("^\\d{14}\\.bmp$").match(saved.first()).hasMatch());
  const QImage back(album + "/" + saved.first());
  EXPECT_FALSE(back.isNull());
  EXPECT_EQ(back.pixel(10, 10), qRgb(0, 0, 0));
  // The default folder is not made when another one is stored.
  EXPECT_FALSE(QFileInfo::exists(folder + "DCSave"));

  camora.terminate();
  EXPECT_TRUE(camora.waitForFinished(5000));
}

} // namespace
