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
#include <gtest/gtest.h>

using namespace updexatest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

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

  const TAppSettings settings = TAppSettings::Load(app.Folder());
  TTransfer transfer;
  TXMLAnalyse analyse;
  analyse.Transfer = &transfer;
  analyse.ListFile = settings.ListFile();
  analyse.ListURL = settings.ListURL(settings.Servers.value(0).URL);
  analyse.SetLocalPath(app.Folder());
  analyse.SetServerURL(settings.Servers.value(0).URL);
  ASSERT_TRUE(analyse.DownloadList());
  auto list = analyse.LoadList();
  ASSERT_TRUE(list && list->size() == 2);
  QList<TUpdateFile *> rows;
  for (const auto &e : *list)
    rows << e.get();
  TUpdater updater(settings);
  QStringList log;
  QObject::connect(&updater, &TUpdater::logLine, [&](const QString &l) { log << l; });
  ASSERT_TRUE(updater.DownloadUpdates(rows));
  const QByteArray ini = ReadFile(F("App.ini"));

  ASSERT_TRUE(disk.Fill());
  const TInstallResult r = updater.InstallUpdates(rows, "2.0.0.0");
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
