// An update installed onto a program folder whose disk is full: files are the
// old or the new ones, never torn, and the update log says what failed.
#include "TAppSettings.h"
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

// Killed in the middle of putting files in place: each file is the old or
// the new one, and the next run (a restart) installs the rest.
TEST(UpdateFault, InstallKilledPartWayLeavesOldOrNewFilesAndARetryFinishes) {
  TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  TAppFolder app;
  app.WriteIni(nginx.Url() + "srv");
  const auto F = [&](const QString &rel) { return app.Folder() + rel; };
  QList<TListEntry> entries;
  for (int i = 0; i < 120; ++i) {
    const QString name = QStringLiteral("data/file%1.txt").arg(i);
    ASSERT_TRUE(QDir().mkpath(F("data")));
    ASSERT_TRUE(WriteFile(F(name), "old " + QByteArray::number(i)));
    const QByteArray content = QByteArray(20000, 'n') + QByteArray::number(i);
    nginx.Put("srv/files/" + name, content);
    TListEntry e;
    e.ChkType = 3;
    e.UpdateType = 0;
    e.FileName = QFileInfo(name).fileName();
    e.DestFile = name;
    e.FileURL = "files/" + name;
    e.For(content);
    entries << e;
  }
  nginx.Put("srv/UpdateFileList.xml", BuildList(entries, "UTF-8"));
  auto list = std::make_shared<TUpdateList>();
  ASSERT_TRUE(CheckList(app, list));
  ASSERT_EQ(list->size(), 120u);
  {
    // On this thread: no side job has started a thread the fork would lose.
    TUpdater updater(TAppSettings::Load(app.Folder()));
    ASSERT_TRUE(updater.Run().Download(TWorkLink(), *list).All);
  }

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TUpdater updater(TAppSettings::Load(app.Folder()));
    // Slower than real, so the kill falls among the files.
    QObject::connect(&updater, &TUpdater::rowState,
                     [](int, int, const QString &) { usleep(1000); });
    updater.Run().Install(TWorkLink(), *list, "2.0.0.0");
    _exit(0);
  }
  QThread::msleep(ulong(QRandomGenerator::global()->bounded(20, 100)));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  int installed = 0;
  for (int i = 0; i < 120; ++i) {
    const QByteArray now = ReadFile(F(QStringLiteral("data/file%1.txt").arg(i)));
    const QByteArray fresh = QByteArray(20000, 'n') + QByteArray::number(i);
    EXPECT_TRUE(now == "old " + QByteArray::number(i) || now == fresh) << i;
    installed += now == fresh;
  }
  RecordProperty("installed_before_kill", installed);

  ASSERT_TRUE(CheckList(app, list));
  TUpdater updater(TAppSettings::Load(app.Folder()));
  ASSERT_TRUE(Download(updater, list).All);
  EXPECT_TRUE(Install(updater, list, "2.0.0.0").Complete);
  for (int i = 0; i < 120; ++i)
    EXPECT_EQ(ReadFile(F(QStringLiteral("data/file%1.txt").arg(i))),
              QByteArray(20000, 'n') + QByteArray::number(i));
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
