// Still frames: unique names that never take another file's place, the
// bitmap-to-JPEG step and what is saved.
#include "PlatFs.h"
#include "PlatNames.h"
#include "PlayerSettings.h"
#include "TStillFrame.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(StillFrameTest, ReservedNamesNeverRepeatAndSkipTakenFiles) {
  QTemporaryDir dir;
  const QString folder = dir.path() + "/";
  EXPECT_EQ(ReserveUniqueName(folder, "20100315143005", {".avi"}), folder + "20100315143005");
  EXPECT_EQ(ReserveUniqueName(folder, "20100315143005", {".avi"}), folder + "20100315143005_1");
  EXPECT_EQ(ReserveUniqueName(folder, "20100315143005", {".avi"}), folder + "20100315143005_2");
  // With two extensions a name is free only when both are: a JPEG of that
  // name alone already takes it, and the attempt gives its bitmap back.
  ASSERT_TRUE(testsupport::WriteFile(folder + "x.jpg", "old"));
  EXPECT_EQ(ReserveUniqueName(folder, "x", {".bmp", ".jpg"}), folder + "x_1");
  EXPECT_FALSE(QFileInfo::exists(folder + "x.bmp"));
  EXPECT_EQ(testsupport::ReadFile(folder + "x.jpg"), "old");
  // A folder that cannot be written gives no name.
  EXPECT_TRUE(ReserveUniqueName(folder + "missing/", "x", {".bmp"}).isEmpty());
}

TEST(StillFrameTest, SavesTheShownPictureAsJpegInANewFolder) {
  QTemporaryDir dir;
  PlayerSettings s;
  s.CapDir = dir.path() + "/a/b"; // missing levels, no trailing slash
  // A window-size picture: black bars left and right of a red picture.
  QImage shown(400, 200, QImage::Format_RGB32);
  shown.fill(Qt::black);
  QPainter(&shown).fillRect(QRect(67, 0, 266, 200), QColor(220, 30, 30));
  QString first, second;
  ASSERT_EQ(SaveStillFrame(shown, s, first), TSnapshotResult::Saved);
  ASSERT_EQ(SaveStillFrame(shown, s, second), TSnapshotResult::Saved);
  EXPECT_EQ(s.CapDir, dir.path() + "/a/b/");
  EXPECT_NE(first, second); // same second, two files
  for (const QString &bmp : {first, second}) {
    EXPECT_TRUE(bmp.endsWith(".bmp"));
    EXPECT_FALSE(QFileInfo::exists(bmp)) << "the bitmap goes once the JPEG is complete";
    const QString jpg = bmp.left(bmp.size() - 4) + ".jpg";
    QImage img(jpg);
    ASSERT_FALSE(img.isNull()) << jpg.toStdString();
    EXPECT_EQ(img.size(), QSize(400, 200));
    EXPECT_LT(img.pixelColor(10, 100).value(), 20); // the bar stays black
    const QColor red = img.pixelColor(200, 100);
    EXPECT_NEAR(red.red(), 220, 20);
    EXPECT_LT(red.green(), 60);
  }
  const QStringList files = QDir(s.CapDir).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 2);
  EXPECT_TRUE(QRegularExpression("^\\d{14}\\.jpg$").match(files[0]).hasMatch())
      << files[0].toStdString();
  EXPECT_TRUE(QRegularExpression("^\\d{14}_1\\.jpg$").match(files[1]).hasMatch() ||
              QRegularExpression("^\\d{14}\\.jpg$").match(files[1]).hasMatch());
}

TEST(StillFrameTest, AFolderNameThatIsNotUtf8KeepsItsBytes) {
  QTemporaryDir dir;
  PlayerSettings s;
  const QByteArray folder = dir.path().toUtf8() + "/cap\xff";
  s.CapDir = plat::NameFromBytes(folder);
  QImage img(32, 24, QImage::Format_RGB32);
  img.fill(QColor(20, 200, 40));
  QString bmp;
  ASSERT_EQ(SaveStillFrame(img, s, bmp), TSnapshotResult::Saved);
  const QByteArray raw = plat::NameToBytes(bmp);
  EXPECT_TRUE(raw.startsWith(folder + "/"));
  EXPECT_FALSE(plat::PathExists(bmp)) << "converted, the bitmap is gone";
  QByteArray jpeg;
  ASSERT_EQ(plat::ReadWholeFile(bmp.chopped(4) + ".jpg", jpeg), 0);
  const QImage back = QImage::fromData(jpeg, "JPG");
  ASSERT_EQ(back.size(), QSize(32, 24));
  EXPECT_NEAR(back.pixelColor(16, 12).green(), 200, 20);
  // Qt's own removal cannot reach such names.
  plat::RemoveFile(bmp.chopped(4) + ".jpg");
  ::rmdir(folder.constData());
}

TEST(StillFrameTest, NoPictureSavesNothingAndAnUnwritableFolderFails) {
  QTemporaryDir dir;
  PlayerSettings s;
  s.CapDir = dir.path() + "/cap/";
  QString file;
  EXPECT_EQ(SaveStillFrame(QImage(), s, file), TSnapshotResult::NoPicture);
  EXPECT_TRUE(file.isEmpty());
  EXPECT_TRUE(QDir(s.CapDir).entryList(QDir::Files).isEmpty());
  // A file where the folder should be.
  ASSERT_TRUE(testsupport::WriteFile(dir.path() + "/plain", "x"));
  s.CapDir = dir.path() + "/plain/";
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(Qt::white);
  EXPECT_EQ(SaveStillFrame(img, s, file), TSnapshotResult::Failed);
}

} // namespace
