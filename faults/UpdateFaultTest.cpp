// An update installed onto a program folder whose disk is full: files are the
// old or the new ones, never torn, and the update log says what failed.
#include "TAppSettings.h"
#include "TInstallJournal.h"
#include "TSmallDisk.h"
#include "TTransfer.h"
#include "TUpdater.h"
#include "TXMLAnalyse.h"
#include "TestSupport.h"
#include "UpdexaTestSupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace updexatest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The check of the wizard: fetch and analyse the list into rows.
bool CheckList(const TAppFolder &app, const TSharedUpdateList &list) {
  const TAppSettings settings = TAppSettings::Load(app.Folder());
  TTransfer transfer;
  TXMLAnalyse analyse;
  analyse.Transfer = transfer.Run();
  analyse.ListFile = settings.ListFile();
  analyse.ListURL = settings.ListURL(settings.Servers.value(0).URL);
  analyse.SetLocalPath(app.Folder());
  analyse.SetServerURL(settings.Servers.value(0).URL);
  if (!analyse.DownloadList(TWorkLink()))
    return false;
  TListResult loaded = analyse.LoadList();
  if (!loaded)
    return false;
  *list = std::move(loaded.Entries);
  return true;
}

// Killed at random points of an installation, again and again: after what
// the next start does (the journal's recovery) the folder holds the old set
// or the new set, never a mix, and a retry installs the new one.
TEST(UpdateFault, InstallKilledAnywhereLeavesTheOldSetOrTheNewAndARetryFinishes) {
  TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  TAppFolder app;
  app.WriteIni(nginx.Url() + "srv");
  const auto F = [&](const QString &rel) { return app.Folder() + rel; };
  constexpr int kFiles = 300;
  const auto name = [](int i) { return QStringLiteral("data/f%1/file%2.txt").arg(i % 7).arg(i); };
  const auto fresh = [](int i) { return QByteArray(20000, 'n') + QByteArray::number(i); };
  QList<TListEntry> entries;
  for (int i = 0; i < kFiles; ++i) {
    TListEntry e;
    e.ChkType = 3;
    e.FileName = QFileInfo(name(i)).fileName();
    e.DestFile = name(i);
    e.FileURL = "files/" + name(i);
    e.For(fresh(i));
    entries << e;
  }
  nginx.Put("srv/UpdateFileList.xml", BuildList(entries, "UTF-8"));
  const auto recover = [&] {
    return TInstallJournal::Recover(app.Folder(), [&](const QString &v) {
      return TAppSettings::Load(app.Folder()).WriteAppVersion(v);
    });
  };
  int killedMidway = 0;
  bool allNew = false;
  for (int round = 0; round < 12 && !allNew; ++round) {
    SCOPED_TRACE(round);
    // The old set, and the new one downloaded into "Update" (half of the
    // files are new to the folder).
    for (int i = 0; i < kFiles; ++i) {
      if (i % 2 == 0) {
        ASSERT_TRUE(WriteFile(F(name(i)), "old " + QByteArray::number(i)));
      }
      ASSERT_TRUE(WriteFile(F("Update/" + name(i)), fresh(i)));
    }
    auto list = std::make_shared<TUpdateList>();
    ASSERT_TRUE(CheckList(app, list));
    ASSERT_EQ(list->size(), size_t(kFiles));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TUpdater updater(TAppSettings::Load(app.Folder()));
      updater.Run().Install(TWorkLink(), *list, "2.0.0.0");
      _exit(0);
    }
    QThread::usleep(ulong(QRandomGenerator::global()->bounded(0, 60000)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    killedMidway += QFile::exists(F("Update/.install-journal"));
    recover(); // what the next start does
    int installed = 0, old = 0;
    for (int i = 0; i < kFiles; ++i) {
      const QByteArray now = ReadFile(F(name(i)));
      installed += now == fresh(i);
      old += i % 2 == 0 ? now == "old " + QByteArray::number(i) : !QFile::exists(F(name(i)));
    }
    allNew = installed == kFiles;
    EXPECT_TRUE(allNew || old == kFiles) << installed << " new, " << old << " old";
    EXPECT_EQ(TAppSettings::Load(app.Folder()).AppVersion, allNew ? "2.0.0.0" : "1.0.0.0");
    EXPECT_FALSE(QFile::exists(F("Update/.install-journal")));
    EXPECT_FALSE(QFile::exists(F("Update/.install-backup")));
    if (!allNew) {
      // Undone: the new files wait in "Update" again, none left in the folder.
      for (int i = 1; i < kFiles; i += 2)
        EXPECT_FALSE(QFile::exists(F(name(i)))) << i;
    }
  }
  RecordProperty("kills_during_the_run", killedMidway);
  if (!allNew) {
    auto list = std::make_shared<TUpdateList>();
    ASSERT_TRUE(CheckList(app, list));
    TUpdater updater(TAppSettings::Load(app.Folder()));
    ASSERT_TRUE(Download(updater, list).All);
    EXPECT_TRUE(Install(updater, list, "2.0.0.0").Complete);
  }
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(ReadFile(F(name(i))), fresh(i));
  EXPECT_TRUE(app.Outside().isEmpty()) << app.Outside().join(",").toStdString();
}

TEST(UpdateFault, InstallOnAFullDiskKeepsWholeFilesAndSaysWhat) {
  if (!TSmallDisk::Available())
    GTEST_SKIP() << "a private mount needs root";
  TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  TAppFolder app;
  TSmallDisk disk(app.Folder(), int64_t(4) << 20);
  ASSERT_TRUE(disk.Mounted());
  const auto F = [&](const QString &rel) { return app.Folder() + rel; };
  app.WriteIni(nginx.Url() + "srv");
  ASSERT_TRUE(WriteFile(F("readme.txt"), "older readme"));
  ASSERT_TRUE(QDir().mkpath(F("Data")));
  ASSERT_TRUE(WriteFile(F("Data/pack.dat"), "old pack"));

  // A plain file and an archive whose content needs room to come out.
  const QString zip = app.Parent() + "pack.zip";
  ASSERT_TRUE(MakeZip(zip, {{"pack.dat", QByteArray(600000, 'p')}}));
  QList<TListEntry> entries;
  for (const auto &[name, content, type] :
       {std::tuple<QString, QByteArray, int>{"readme.txt", "new readme", 0},
        {"Data/pack.zip", ReadFile(zip), 3}}) {
    nginx.Put("srv/files/" + name, content);
    TListEntry e;
    e.ChkType = 3;
    e.UpdateType = type;
    e.FileName = type == 3 ? QStringLiteral("pack.dat") : QFileInfo(name).fileName();
    e.DestFile = name;
    e.FileURL = "files/" + name;
    e.For(content);
    entries << e;
  }
  QFile::remove(zip);
  nginx.Put("srv/UpdateFileList.xml", BuildList(entries, "UTF-8"));

  auto list = std::make_shared<TUpdateList>();
  ASSERT_TRUE(CheckList(app, list));
  ASSERT_EQ(list->size(), 2u);
  TUpdater updater(TAppSettings::Load(app.Folder()));
  QStringList log;
  QObject::connect(&updater, &TUpdater::logLine, [&](const QString &l) { log << l; });
  ASSERT_TRUE(Download(updater, list).All);
  const QByteArray ini = ReadFile(F("App.ini"));

  ASSERT_TRUE(disk.Fill());
  const TInstallResult r = Install(updater, list, "2.0.0.0");
  EXPECT_FALSE(r.Complete);
  EXPECT_FALSE(r.VersionWritten);
  const QByteArray readme = ReadFile(F("readme.txt"));
  EXPECT_TRUE(readme == "older readme" || readme == "new readme") << readme.constData();
  EXPECT_EQ(ReadFile(F("Data/pack.dat")), "old pack");
  EXPECT_EQ(ReadFile(F("App.ini")), ini);
  // The log names the file and the reason on the line after it.
  const qsizetype failed = log.indexOf(QStringLiteral("pack.dat 更新失败"));
  ASSERT_GE(failed, 0) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log.value(failed + 1).contains(QStringLiteral("磁盘剩余空间")))
      << log.join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("某些文件未更新成功")));
  EXPECT_TRUE(app.Outside().isEmpty()) << app.Outside().join(",").toStdString();
}

} // namespace
