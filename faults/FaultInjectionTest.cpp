// Saves on a real small file system that is full or read-only, a file that
// vanishes between listing and renaming, and processes killed part-way: what
// was stored stays whole, and the failure is told in words.
#include "PlatFs.h"
#include "PlatNames.h"
#include "PlayListFile.h"
#include "PlayerSettings.h"
#include "TRenamePlan.h"
#include "TSmallDisk.h"
#include "TStillFrame.h"
#include "TestSupport.h"
#include "UCamera.h"
#include "UPublic.h"
#include "UReName.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

enum class TFault { Full, ReadOnly };

class SaveFault : public ::testing::TestWithParam<TFault> {
protected:
  void SetUp() override {
    if (!TSmallDisk::Available())
      GTEST_SKIP() << "a private mount needs root";
    disk = std::make_unique<TSmallDisk>();
    ASSERT_TRUE(disk->Mounted());
  }
  // After the old files are in place: the disk fails every further write.
  void Break() {
    if (GetParam() == TFault::Full)
      ASSERT_TRUE(disk->Fill());
    else
      ASSERT_TRUE(disk->SetReadOnly(true));
  }
  // What the system says; the messages carry it.
  QString Reason() const {
    return QString::fromLocal8Bit(strerror(GetParam() == TFault::Full ? ENOSPC : EROFS));
  }
  // The disk's entries besides the filler: no temporary file may stay.
  QStringList Entries() const {
    QStringList names =
        QDir(disk->Path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral("filler"));
    return names;
  }
  QString At(const QString &name) const { return disk->Path() + name; }
  std::unique_ptr<TSmallDisk> disk;
};

INSTANTIATE_TEST_SUITE_P(Disk, SaveFault, ::testing::Values(TFault::Full, TFault::ReadOnly),
                         [](const auto &info) {
                           return std::string(info.param == TFault::Full ? "Full" : "ReadOnly");
                         });

TEST_P(SaveFault, IniWriteFailsNamingTheFileAndKeepsIt) {
  EXPECT_TRUE(WriteIniValue(At("System.ini"), "FilePlay", "Volume", "80").Ok());
  const QByteArray before = ReadFile(At("System.ini"));
  Break();
  const TStatus written =
      WriteIniValue(At("System.ini"), "FilePlay", "LastFile", QString(20000, u'x'));
  ASSERT_FALSE(written.Ok()) << "no error";
  EXPECT_TRUE(written.Error().contains(At("System.ini")) && written.Error().contains(Reason()))
      << written.Error().toStdString();
  EXPECT_EQ(ReadFile(At("System.ini")), before);
  EXPECT_EQ(ReadIniValue(At("System.ini"), "FilePlay", "Volume", ""), "80");
  EXPECT_EQ(Entries(), QStringList{"System.ini"});
}

TEST_P(SaveFault, PlaylistAndNameFileSavesFailAndKeepTheOldFiles) {
  const QList<TPlayEntry> old = {{"a.avi", "/m/a.avi", "00:00:01"}};
  ASSERT_TRUE(SavePlayList(At("DefaultPlayList.xml"), old));
  ASSERT_TRUE(SaveNameFile(At("NameFile.dat"), {"第一集", "第二集"}));
  const QByteArray list = ReadFile(At("DefaultPlayList.xml"));
  const QByteArray names = ReadFile(At("NameFile.dat"));
  Break();

  QList<TPlayEntry> big;
  for (int i = 0; i < 500; ++i)
    big.append({"n.avi", QStringLiteral("/very/long/path/%1/n.avi").arg(i), "00:00:00"});
  EXPECT_FALSE(SavePlayList(At("DefaultPlayList.xml"), big));
  // An empty list removes the file: refused as well, the old list stays.
  if (GetParam() == TFault::ReadOnly) {
    EXPECT_FALSE(SavePlayList(At("DefaultPlayList.xml"), QList<TPlayEntry>{}));
  }
  EXPECT_FALSE(SaveNameFile(At("NameFile.dat"), QStringList(3000, QStringLiteral("新名字"))));

  EXPECT_EQ(ReadFile(At("DefaultPlayList.xml")), list);
  QList<TPlayEntry> back;
  ASSERT_TRUE(LoadPlayList(At("DefaultPlayList.xml"), false, back));
  EXPECT_EQ(back, old);
  EXPECT_EQ(ReadFile(At("NameFile.dat")), names);
  EXPECT_EQ(Entries(), QStringList({"DefaultPlayList.xml", "NameFile.dat"}));
}

// The undo journal lives in the program folder, often on another disk than
// the folder renamed. Without it an undo would reverse the command before:
// nothing is renamed, the last journal stays, and the counts say why.
TEST_P(SaveFault, RenameRefusesWithoutItsUndoJournal) {
  QTemporaryDir folder;
  const QString dir = folder.path() + u'/';
  for (const char *name : {"a.avi", "b.avi", "c.avi"})
    ASSERT_TRUE(WriteFile(dir + name, name));
  const QString journal = JournalFilePath(disk->Path());
  TRenamePlan first;
  ASSERT_TRUE(RenameAll(dir, {"a.avi"}, {"first"}, first, journal));
  ASSERT_EQ(first.Count(TMoveState::Done), 1);
  const QByteArray lastJournal = ReadFile(journal);
  Break();

  TRenamePlan plan;
  const TStatus run = RenameAll(dir, {"b.avi", "c.avi"}, {"x", "y"}, plan, journal);
  EXPECT_FALSE(run.Ok());
  EXPECT_EQ(plan.Count(TMoveState::Done), 0);
  EXPECT_EQ(plan.Count(TMoveState::Failed), 2);
  const QString told = plan.CountsText(QStringLiteral("更名"), run);
  EXPECT_TRUE(told.contains(GetParam() == TFault::Full ? QStringLiteral("磁盘空间不足")
                                                       : QStringLiteral("程序目录不可写")))
      << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("无法写入撤销记录"))) << told.toStdString();
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"b.avi", "c.avi", "first.avi"}));
  EXPECT_EQ(ReadFile(journal), lastJournal);
  EXPECT_EQ(Entries(), QStringList{QFileInfo(journal).fileName()});
}

TEST_P(SaveFault, PhotoSaveSaysWhyAndLeavesNoPartFile) {
  QImage picture(320, 240, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  const TResult<QString> saved = SavePhotoBmp(picture, disk->Path(), "p");
  ASSERT_TRUE(saved.Ok()) << saved.Error().toStdString();
  const QByteArray before = ReadFile(*saved);
  Break();
  const TResult<QString> again = SavePhotoBmp(picture, disk->Path(), "p");
  EXPECT_FALSE(again.Ok());
  EXPECT_EQ(again.Error(), SaveErrorText(GetParam() == TFault::Full ? ENOSPC : EROFS));
  EXPECT_EQ(ReadFile(disk->Path() + "p.bmp"), before);
  EXPECT_EQ(Entries(), QStringList{"p.bmp"});
}

TEST_P(SaveFault, SnapshotFailsWithoutLeavingItsReservedNames) {
  QImage picture(320, 240, QImage::Format_RGB32);
  picture.fill(Qt::green);
  PlayerSettings settings;
  settings.CapDir = disk->Path() + "Snap";
  QString file;
  ASSERT_EQ(SaveStillFrame(picture, settings, file), TSnapshotResult::Saved);
  const QStringList before = QDir(settings.CapDir).entryList(QDir::Files);
  ASSERT_EQ(before.size(), 1);
  const QByteArray kept = ReadFile(settings.CapDir + before.first());
  Break();
  EXPECT_EQ(SaveStillFrame(picture, settings, file), TSnapshotResult::Failed);
  EXPECT_EQ(QDir(settings.CapDir).entryList(QDir::Files | QDir::Hidden), before);
  EXPECT_EQ(ReadFile(settings.CapDir + before.first()), kept);
}

// A source that goes away after the list was read: it is refused as missing,
// the other renames happen and the undo puts back exactly those.
TEST(RenameFault, FileVanishingBetweenListingAndRenaming) {
  QTemporaryDir folder, app;
  const QString dir = folder.path() + u'/';
  const QStringList sources{"1.avi", "2.avi", "3.avi", "4.avi"};
  for (const QString &name : sources)
    ASSERT_TRUE(WriteFile(dir + name, name.toUtf8()));
  const QString journal = JournalFilePath(app.path() + u'/');
  TRenamePlan plan;
  ASSERT_TRUE(
      RenameAll(dir, sources, {"a", "b", "c", "d"}, plan, journal, [&](int index, const QString &) {
        if (index == 1)
          QFile::remove(dir + "3.avi");
      }));
  EXPECT_EQ(plan.Count(TMoveState::Done), 3);
  EXPECT_EQ(plan.moves[2].state == TMoveState::Missing || plan.moves[2].state == TMoveState::Failed,
            true);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"a.avi", "b.avi", "d.avi"}));
  EXPECT_EQ(ReadFile(dir + "d.avi"), "4.avi");
  TRenamePlan undo;
  ASSERT_TRUE(UndoLast(journal, undo));
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"1.avi", "2.avi", "4.avi"}));
}

// Runs body in a child that is killed a random time after started() holds,
// several times.
template <typename Body>
void KillAtRandomPoints(
    int rounds, int minMs, int maxMs, Body body,
    const std::function<bool()> &started = [] { return true; }) {
  for (int round = 0; round < rounds; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      body();
      _exit(0);
    }
    testsupport::WaitFor(started, 20000);
    QThread::msleep(ulong(QRandomGenerator::global()->bounded(minMs, maxMs)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

TEST(KillFault, PlaylistSaveKilledLeavesTheOldOrTheNewList) {
  QTemporaryDir dir;
  const QString file = dir.filePath("DefaultPlayList.xml");
  QList<TPlayEntry> a, b;
  for (int i = 0; i < 20000; ++i) {
    a.append({"甲.avi", QStringLiteral("/媒体/甲/%1.avi").arg(i), "00:00:01"});
    if (i < 15000)
      b.append({"乙.rm", QStringLiteral("/media/b/%1.rm").arg(i), "01:02:03"});
  }
  ASSERT_TRUE(SavePlayList(file, a));
  for (int round = 0; round < 6; ++round) {
    KillAtRandomPoints(1, 5, 200, [&] {
      for (int i = 0;; ++i)
        SavePlayList(file, i % 2 ? a : b);
    });
    QList<TPlayEntry> back;
    ASSERT_TRUE(LoadPlayList(file, false, back)) << "round " << round;
    EXPECT_TRUE(back == a || back == b) << "round " << round;
  }
  // A killed save leaves its temporary file beside the list, never in its
  // place, and the next start removes it.
  const QDir::Filters all = QDir::Files | QDir::Hidden | QDir::System;
  for (const QString &name : QDir(dir.path()).entryList(all))
    EXPECT_TRUE(name == "DefaultPlayList.xml" || name.startsWith(".DefaultPlayList.xml.vidora-"))
        << name.toStdString();
  plat::RemoveLeftoverTemps(dir.path());
  EXPECT_EQ(QDir(dir.path()).entryList(all), QStringList{"DefaultPlayList.xml"});
}

// Settings and photos killed while they are written: the next start of the
// program that writes them leaves none of their temporary files.
TEST(KillFault, SavesKilledLeaveNoTemporaryFileAfterTheNextStart) {
  const QImage photo = [] {
    QImage image(800, 600, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    return image;
  }();
  const struct {
    const char *what;
    std::function<void(const QString &folder)> save;
  } cases[] = {
      {"settings",
       [](const QString &folder) {
         for (int i = 0;; ++i)
           (void)WriteIniValue(folder + "System.ini", "Form", "Key",
                               QString(4096, QChar('a' + i % 26)));
       }},
      {"photos",
       [&photo](const QString &folder) {
         for (;;)
           (void)SavePhotoBmp(photo, folder, "photo");
       }},
  };
  for (const auto &c : cases) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    KillAtRandomPoints(4, 5, 60, [&] { c.save(folder); });
    plat::RemoveLeftoverTemps(folder);
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
      EXPECT_FALSE(plat::IsTempName(plat::NameToBytes(name)))
          << c.what << ": " << name.toStdString();
  }
}

// A rename run killed part-way: every file has its old or its new name, never
// none or a third, and the undo puts every old name back.
TEST(KillFault, RenameRunKilledKeepsEveryFileAndTheUndoWorks) {
  QTemporaryDir folder, app;
  const QString dir = folder.path() + u'/';
  const QString journal = JournalFilePath(app.path() + u'/');
  QStringList sources, targets;
  for (int i = 0; i < 300; ++i) {
    sources << QStringLiteral("片段%1.avi").arg(i, 3, 10, QChar(u'0'));
    // Each new name is the next file's old one: the run goes through swaps.
    targets << QStringLiteral("片段%1").arg((i + 1) % 300, 3, 10, QChar(u'0'));
  }
  for (const QString &name : sources)
    ASSERT_TRUE(WriteFile(dir + name, name.toUtf8()));
  // Killed once the journal says what is about to happen, somewhere in the run.
  KillAtRandomPoints(
      1, 0, 150,
      [&] {
        TRenamePlan plan;
        // Killed while it runs: its result is never seen.
        (void)RenameAll(dir, sources, targets, plan, journal,
                        [](int, const QString &) { usleep(500); });
      },
      [&] { return QFile::exists(journal); });
  QStringList contents;
  for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
    EXPECT_TRUE(sources.contains(name) || name.startsWith(u'.')) << name.toStdString();
    contents << QString::fromUtf8(ReadFile(dir + name));
  }
  contents.sort();
  EXPECT_EQ(contents, sources) << "every file once, none torn";
  // The journal's own temporary files go at ReName's next start.
  plat::RemoveLeftoverTemps(app.path());
  for (const QString &name : QDir(app.path()).entryList(QDir::Files | QDir::Hidden))
    EXPECT_FALSE(plat::IsTempName(plat::NameToBytes(name))) << name.toStdString();
  TRenamePlan undo;
  ASSERT_TRUE(UndoLast(journal, undo));
  for (const QString &name : sources)
    EXPECT_EQ(QString::fromUtf8(ReadFile(dir + name)), name);
}

} // namespace
