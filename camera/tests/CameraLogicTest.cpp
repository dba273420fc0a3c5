// Camora's logic on real folders: section DC of "System.ini", photo names,
// BMP files read back and the frame's hit zones.
#include "TestSupport.h"
#include "UCamera.h"
#include "UPublic.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct CameraLogicTest : ::testing::Test {
  QTemporaryDir dir;
  QString app() const { return dir.path() + u'/'; }
};

TEST_F(CameraLogicTest, SavePathDefaultIsCreatedFolderWithSeparator) {
  const QString path = LoadSavePath(app());
  EXPECT_EQ(path, app() + "DCSave/");
  EXPECT_TRUE(QFileInfo(path).isDir());
  // A stored folder without its separator gets one; a stored folder is not
  // created on a guess.
  EXPECT_TRUE(WriteIniValue(app() + "System.ini", "DC", "SavePath", app() + "elsewhere").Ok());
  EXPECT_EQ(LoadSavePath(app()), app() + "elsewhere/");
  EXPECT_FALSE(QFileInfo::exists(app() + "elsewhere"));
}

TEST_F(CameraLogicTest, SettingsRoundTripThroughSystemIni) {
  // The player's own sections in the same file stay.
  EXPECT_TRUE(WriteIniValue(app() + "System.ini", "Play", "Volume", "50").Ok());
  ASSERT_TRUE(StoreSavePath(app(), "/photos/").Ok());
  ASSERT_TRUE(StoreCountdown(app(), 10).Ok());
  ASSERT_TRUE(StoreBurst(app(), 5).Ok());
  const TCameraSettings s = LoadCameraSettings(app());
  EXPECT_EQ(s.savePath, "/photos/");
  EXPECT_EQ(s.countdown, 10);
  EXPECT_EQ(s.burst, 5);
  EXPECT_EQ(ReadIniValue(app() + "System.ini", "Play", "Volume", ""), "50");
  const QString text = QString::fromUtf8(testsupport::ReadFile(app() + "System.ini"));
  EXPECT_TRUE(text.contains("[DC]")) << text.toStdString();
  EXPECT_TRUE(text.contains("SavePath=/photos/")) << text.toStdString();

  // Values other than the offered choices read as the defaults.
  ASSERT_TRUE(StoreCountdown(app(), 7).Ok());
  EXPECT_TRUE(WriteIniValue(app() + "System.ini", "DC", "Burst", "many").Ok());
  const TCameraSettings odd = LoadCameraSettings(app());
  EXPECT_EQ(odd.countdown, 0);
  EXPECT_EQ(odd.burst, 1);
}

TEST(CameraNames, TypedNamesAreCheckedAndTrimmed) {
  struct Case {
    QString typed, name, message;
  } cases[] = {
      {"", "", "请输入照片名称！"},
      {"   ", "", "照片名称无效"},
      {".", "", "照片名称无效"},
      {" .. ", "", "照片名称无效"},
      // The character that no file name may hold is named.
      {"a/b", "", "照片名称无效：不能含有字符“/”"},
      {QString("a") + QChar(0) + "b", "", "照片名称无效：不能含有空字符"},
      {"  假日 1 ", "假日 1", ""},
      {"...x", "...x", ""},
  };
  for (const Case &c : cases) {
    const TPhotoName n = CheckPhotoName(c.typed);
    EXPECT_EQ(n.name, c.name) << c.typed.toStdString();
    EXPECT_EQ(n.message, c.message) << c.typed.toStdString();
  }
  EXPECT_EQ(AutoPhotoName(QDateTime(QDate(2010, 3, 15), QTime(14, 30, 5))), "20100315143005");
}

QImage Pattern(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 40));
  return image;
}

TEST_F(CameraLogicTest, PhotosAreBitmapsThatNeverReplaceAFile) {
  const QString folder = app();
  const QImage picture = Pattern(64, 48);
  const TResult<QString> saved = SavePhotoBmp(picture, folder, "p");
  ASSERT_TRUE(saved.Ok()) << saved.Error().toStdString();
  EXPECT_EQ(*saved, folder + "p.bmp");
  const QByteArray head = testsupport::ReadFile(*saved).left(2);
  EXPECT_EQ(head, "BM");
  QImage back(*saved);
  ASSERT_EQ(back.size(), picture.size());
  EXPECT_EQ(back.pixel(10, 20), picture.pixel(10, 20));
  EXPECT_EQ(back.pixel(63, 47), picture.pixel(63, 47));
  // A photo is the user's file: readable as any new file is under the umask,
  // not private like the temporary file it was written as.
  const mode_t mask = ::umask(022);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(*saved).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  ::umask(mask);

  // The same name again, and a file of someone else in the way.
  testsupport::WriteFile(folder + "p_02.bmp", "mine");
  EXPECT_EQ(SavePhotoBmp(picture, folder, "p").ValueOr({}), folder + "p_01.bmp");
  EXPECT_EQ(SavePhotoBmp(picture, folder, "p").ValueOr({}), folder + "p_03.bmp");
  EXPECT_EQ(testsupport::ReadFile(folder + "p_02.bmp"), "mine");
  // No temporary file stays behind.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
}

TEST_F(CameraLogicTest, NamesUpToTheFileNameLimitAreSaved) {
  // 248 bytes: "NAME.bmp" has 252, the second photo's "NAME_01.bmp" 255.
  const QString name = QString(82, QChar(u'视')) + QStringLiteral("ab");
  ASSERT_EQ(QFile::encodeName(name).size(), 248);
  for (const QString &expected : {app() + name + ".bmp", app() + name + "_01.bmp"}) {
    const TResult<QString> saved = SavePhotoBmp(Pattern(8, 8), app(), name);
    ASSERT_TRUE(saved.Ok()) << saved.Error().toStdString();
    EXPECT_EQ(*saved, expected);
  }
  EXPECT_EQ(QDir(app()).entryList(QDir::Files).size(), 2);
}

TEST_F(CameraLogicTest, FailedSavesSayWhy) {
  EXPECT_EQ(SavePhotoBmp(Pattern(8, 8), app() + "missing/", "p").Error(), "保存文件夹不存在");
  if (geteuid() != 0) {
    QDir().mkpath(app() + "ro");
    chmod(QFile::encodeName(app() + "ro").constData(), 0500);
    EXPECT_EQ(SavePhotoBmp(Pattern(8, 8), app() + "ro/", "p").Error(), "没有写入保存文件夹的权限");
  }
  EXPECT_EQ(SavePhotoBmp(QImage(), app(), "p").Error(), "图像无法编码");
  EXPECT_FALSE(QFileInfo::exists(app() + "p.bmp"));
}

TEST(CameraFrame, HitZonesFollowTheTableInOrder) {
  const int w = 240, h = 300;
  struct Case {
    int x, y;
    TFrameZone zone;
  } cases[] = {
      {10, 150, TFrameZone::Left},       {11, 150, TFrameZone::Move},
      {0, 11, TFrameZone::Left},         {230, 150, TFrameZone::Right},
      {229, 150, TFrameZone::Move},      {239, 289, TFrameZone::Right},
      {120, 10, TFrameZone::Top},        {120, 0, TFrameZone::Top},
      {10, 10, TFrameZone::TopLeft},     {0, 0, TFrameZone::TopLeft},
      {230, 10, TFrameZone::TopRight},   {120, 290, TFrameZone::Bottom},
      {10, 290, TFrameZone::BottomLeft}, {230, 290, TFrameZone::BottomRight},
      {120, 150, TFrameZone::Move},      {11, 11, TFrameZone::Move},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FrameZoneAt(c.x, c.y, w, h), c.zone) << c.x << "," << c.y;
  // A frame too small for a middle band: corners win, the move zone shrinks.
  EXPECT_EQ(FrameZoneAt(10, 10, 20, 20), TFrameZone::TopLeft);
  EXPECT_EQ(FrameZoneAt(6, 15, 12, 30), TFrameZone::Left);
  EXPECT_EQ(int(TFrameZone::Move), 0xF009);
}

TEST(CameraFrame, OutsideThePictureOnAnySide) {
  const QRect picture(100, 100, 400, 300);
  struct Case {
    QRect frame;
    bool outside;
  } cases[] = {
      {QRect(100, 100, 240, 300), false}, {QRect(260, 100, 240, 300), false},
      {QRect(99, 100, 240, 300), true},   {QRect(261, 100, 240, 300), true},
      {QRect(100, 99, 240, 300), true},   {QRect(100, 101, 240, 300), true},
      {QRect(150, 150, 10, 10), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FrameOutsidePicture(c.frame, picture), c.outside)
        << c.frame.x() << "," << c.frame.y();
}

} // namespace
