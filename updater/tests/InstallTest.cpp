// Whole updates against a real nginx: check, download into "Update", install
// by every update type, version write-back, restart and the database hand-over;
// and the refusals: unsigned code, digests, paths, hostile servers.
#include "TUpdateCheck.h"
#include "TUpdater.h"
#include "TestSupport.h"
#include "UPublic.h"
#include "USignature.h"
#include "UpdexaTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace updexatest;
using testsupport::ReadFile;
using testsupport::WaitFor;
using testsupport::WriteFile;

namespace {

const QDateTime ListTime(QDate(2024, 1, 2), QTime(3, 4, 5));

class UpdexaInstall : public ::testing::Test {
protected:
  TNginx Nginx;
  TAppFolder App;
  TKeyPair Key;
  TSharedUpdateList List = std::make_shared<TUpdateList>();
  QStringList Log;
  QStringList RowTexts; // "row:image:text"

  void SetUp() override {
    ASSERT_TRUE(Nginx.Start());
    ASSERT_TRUE(Key.Make());
  }

  QString F(const QString &rel) const { return App.Folder() + rel; }

  // Serves content at files/<url> and returns its list entry (size and digest).
  TListEntry Serve(const QString &name, const QByteArray &content, int updateType = 0,
                   int chkType = 3) {
    Nginx.Put("srv/files/" + name, content);
    return FileEntry(chkType, updateType, name, content);
  }
  // Publishes the list (signed when sign) at srv/.
  void Publish(const QList<TListEntry> &entries, bool sign, const QString &encoding = "UTF-8",
               const QString &rootAttributes = QString()) {
    const QByteArray xml = BuildList(entries, encoding, rootAttributes);
    Nginx.Put("srv/UpdateFileList.xml", xml);
    if (sign)
      Nginx.Put("srv/UpdateFileList.xml.sig", Key.Sign(xml));
  }
  void Ini(bool withKey, bool startAfter = false, const QString &updateDB = QString()) {
    App.WriteIni(Nginx.Url() + "srv", "KxPlayer", updateDB, startAfter,
                 withKey ? Key.PublicKeyBase64() : QString(), "1.0.0.0");
  }
  // What the wizard's check does: fetch, verify and analyse the list.
  bool Check() {
    const TAppSettings s = TAppSettings::Load(App.Folder());
    TTransfer transfer;
    TXMLAnalyse analyse;
    QObject::connect(&analyse, &TXMLAnalyse::logLine, [this](const QString &l) { Log << l; });
    analyse.Transfer = transfer.Run();
    analyse.ListFile = s.ListFile();
    analyse.ListURL = s.ListURL(s.Servers.value(0).URL);
    analyse.Keys = s.Keys;
    analyse.AppMainExe = s.AppMainExe;
    analyse.SetLocalPath(App.Folder());
    analyse.SetServerURL(s.Servers.value(0).URL);
    List = std::make_shared<TUpdateList>();
    if (!analyse.DownloadList(TWorkLink()))
      return false;
    TListResult list = analyse.LoadList();
    if (!list)
      return false;
    *List = std::move(list.Entries);
    return true;
  }
  std::unique_ptr<TUpdater> Updater() {
    auto u = std::make_unique<TUpdater>(TAppSettings::Load(App.Folder()));
    QObject::connect(u.get(), &TUpdater::logLine, [this](const QString &l) { Log << l; });
    QObject::connect(u.get(), &TUpdater::rowState, [this](int row, int image, const QString &t) {
      RowTexts << QStringLiteral("%1:%2:%3").arg(row).arg(image).arg(t);
    });
    return u;
  }
  TUpdateFile *Entry(const QString &fileName) const {
    for (const auto &e : *List)
      if (e->FileName == fileName)
        return e.get();
    return nullptr;
  }
  QString RowOf(const QString &fileName) const {
    for (size_t i = 0; i < List->size(); ++i)
      if ((*List)[i]->FileName == fileName)
        return RowTexts.filter(QRegularExpression(QStringLiteral("^%1:").arg(i))).join(",");
    return {};
  }
  bool Logged(const QString &line) const { return Log.contains(line); }
};

QByteArray Program() {
  return ReadFile(RecorderProgram());
}

TEST_F(UpdexaInstall, UnsignedDataUpdateRunsThroughAndSecondCheckFindsNothing) {
  ASSERT_TRUE(InstallRecorder(F("KxPlayer")));
  ASSERT_TRUE(InstallRecorder(F("DBUpdate")));
  WriteFile(F("readme.txt"), "older readme");
  const QString zipPath = App.Parent() + "build.zip";
  ASSERT_TRUE(
      MakeZip(zipPath, {{"blue.skn", "skin bytes"}, {"extra/notes.txt", "notes"}}, ListTime));
  TListEntry zipSameName = Serve("Skins/blue.skn", ReadFile(zipPath), 3, 2);
  ASSERT_TRUE(MakeZip(zipPath, {{"inner.txt", "inner bytes"}}, ListTime));
  TListEntry zipOtherName = Serve("Data/pack.dat", ReadFile(zipPath), 3, 2);
  zipOtherName.FileName = "inner.txt";
  QFile::remove(zipPath);
  TListEntry db = Serve("Data/main.db", "database v2", 4, 1);
  db.Version = "2.0";
  Publish({Serve("readme.txt", "new readme"), Serve("doc/说明.txt", "说明"), zipSameName,
           zipOtherName, db},
          false, "GB2312");
  Ini(false, true, "DBUpdate");

  ASSERT_TRUE(Check());
  ASSERT_EQ(List->size(), 5u);
  auto updater = Updater();
  ASSERT_TRUE(Download(*updater, List).All);
  EXPECT_TRUE(Logged("所有文件均下载完成"));
  EXPECT_TRUE(Logged("正在下载 说明.txt..."));
  EXPECT_TRUE(Logged("说明.txt 下载完成"));
  EXPECT_EQ(ReadFile(F("readme.txt")), "older readme"); // the download touches only "Update"

  const TInstallResult r = Install(*updater, List, QString());
  EXPECT_TRUE(r.Complete);
  EXPECT_TRUE(Logged("所有文件均更新成功"));
  EXPECT_EQ(ReadFile(F("readme.txt")), "new readme");
  EXPECT_EQ(ReadFile(F("doc/说明.txt")), "说明");
  EXPECT_EQ(ReadFile(F("Skins/blue.skn")), "skin bytes");
  EXPECT_EQ(ReadFile(F("Data/pack.dat")), "inner bytes"); // taken from the extraction folder
  EXPECT_EQ(ReadFile(F("Update/Skins/extra/notes.txt")), "notes");
  EXPECT_FALSE(QFile::exists(F("Data/main.db")));
  EXPECT_EQ(ReadFile(F("Update/Data/main.db")), "database v2"); // left for the database updater
  EXPECT_TRUE(RowOf("main.db").endsWith(":1:更新完成"));
  EXPECT_FALSE(r.VersionWritten);
  EXPECT_TRUE(r.AppStarted);
  ASSERT_TRUE(WaitFor([&] { return !RecordedRuns(F("KxPlayer")).isEmpty(); }));
  EXPECT_EQ(RecordedRuns(F("KxPlayer")), QStringList{"ARGS"});
  ASSERT_TRUE(r.AskDatabase);
  ASSERT_TRUE(updater->StartDatabaseUpdater());
  ASSERT_TRUE(WaitFor([&] { return !RecordedRuns(F("DBUpdate")).isEmpty(); }));
  EXPECT_EQ(RecordedRuns(F("DBUpdate")), QStringList{"ARGS -s"});

  // What the database updater does with its file: put it in place and record it.
  ASSERT_TRUE(QFile::rename(F("Update/Data/main.db"), F("Data/main.db")));
  QByteArray ini = ReadFile(F("App.ini"));
  ini.replace("UrlCount=1", "UrlCount=1\r\nDBCount=1");
  WriteFile(F("App.ini"), ini + "[DB1]\r\nName=Data/main.db\r\nVersion=2.0\r\n");
  ASSERT_TRUE(Check());
  EXPECT_TRUE(List->empty()) << (*List)[0]->FileName.toStdString();
  EXPECT_TRUE(App.Outside().isEmpty()) << App.Outside().join(",").toStdString();
}

TEST_F(UpdexaInstall, SignedUpdateInstallsCodeWritesVersionAndHandsOver) {
  // The installed player is an ELF without version note (0.0.0.0).
  ASSERT_TRUE(QFile::copy("/bin/true", F("KxPlayer")));
  ASSERT_TRUE(InstallRecorder(F("DBUpdate")));
  TListEntry player = Serve("KxPlayer", Program(), 0, 1);
  player.Version = "1.0.3.3";
  TListEntry setup = Serve("Tools/setup", Program(), 1);
  setup.CmdLine = "-x \"a b\"";
  TListEntry com = Serve("Plugins/libcodec.so", ReadFile(ComServerLibrary()), 2);
  Publish({player, setup, com, Serve("data.txt", "data")}, true);
  Ini(true, true, "DBUpdate");
  // App.ini kept elsewhere through a link: the version goes there, the link stays.
  ASSERT_TRUE(QDir().mkpath(App.Parent() + "conf"));
  ASSERT_TRUE(QFile::rename(F("App.ini"), App.Parent() + "conf/App.ini"));
  ASSERT_TRUE(QFile::link(App.Parent() + "conf/App.ini", F("App.ini")));

  ASSERT_TRUE(Check());
  ASSERT_EQ(List->size(), 4u);
  const TUpdateFile *app = FindAppEntry(*List, "kxplayer");
  ASSERT_NE(app, nullptr);
  auto updater = Updater();
  ASSERT_TRUE(Download(*updater, List).All);
  const TInstallResult r = Install(*updater, List, app->Version);
  ASSERT_TRUE(r.Complete) << Log.join("\n").toStdString();
  EXPECT_TRUE(r.VersionWritten);
  EXPECT_EQ(TAppSettings::Load(App.Folder()).AppVersion, "1.0.3.3");
  EXPECT_TRUE(QFileInfo(F("App.ini")).isSymLink());
  EXPECT_EQ(ReadIniValue(App.Parent() + "conf/App.ini", "Version", "App", ""), "1.0.3.3");
  EXPECT_EQ(ReadFile(F("KxPlayer")), Program());
  EXPECT_TRUE(QFileInfo(F("KxPlayer")).isExecutable()); // a replaced program still starts
  ASSERT_TRUE(WaitFor([&] { return RecordedRuns(F("KxPlayer")) == QStringList{"ARGS"}; }));
  ASSERT_TRUE(WaitFor([&] { return !RecordedRuns(F("Tools/setup")).isEmpty(); }));
  EXPECT_EQ(RecordedRuns(F("Tools/setup")), QStringList{"ARGS -x|a b"});
  EXPECT_EQ(ReadFile(F("Plugins/libcodec.so.registered")), "registered\n");
  ASSERT_TRUE(r.AskDatabase);
  EXPECT_TRUE(RecordedRuns(F("DBUpdate")).isEmpty()); // only after the user's answer

  ASSERT_TRUE(Check());
  EXPECT_TRUE(List->empty());
  EXPECT_EQ(App.Outside(), (QStringList{"conf", "conf/App.ini"}));
}

// A replaced file keeps the mode it had (a private file stays private, no
// set-uid survives); code gets execute bits wherever it may be read; a new
// file gets a new file's usual mode.
TEST_F(UpdexaInstall, ReplacedFilesKeepTheirModes) {
  const QByteArray script = "#!/bin/sh\nexit 0\n";
  struct TCase {
    const char *file;
    QByteArray content;
    int oldMode; // -1: no file there yet
    int newMode;
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const TCase cases[] = {
      {"private.dat", "secret v2", 0600, 0600}, {"Data/group.txt", "shared v2", 0640, 0640},
      {"Tools/mine.sh", script, 0700, 0700},    {"Tools/setid.sh", script, 06755, 0755},
      {"Tools/plain.sh", script, 0644, 0755},   {"fresh.txt", "new", -1, int(0666 & ~mask)},
  };
  QList<TListEntry> entries;
  for (const TCase &c : cases) {
    if (c.oldMode >= 0) {
      ASSERT_TRUE(WriteFile(F(c.file), "old"));
      ASSERT_EQ(::chmod(QFile::encodeName(F(c.file)).constData(), mode_t(c.oldMode)), 0);
    }
    entries << Serve(c.file, c.content);
  }
  Publish(entries, true);
  Ini(true);
  ASSERT_TRUE(Check());
  ASSERT_EQ(List->size(), std::size(cases));
  auto updater = Updater();
  ASSERT_TRUE(Download(*updater, List).All);
  ASSERT_TRUE(Install(*updater, List, QString()).Complete) << Log.join("\n").toStdString();
  for (const TCase &c : cases) {
    EXPECT_EQ(ReadFile(F(c.file)), c.content) << c.file;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(F(c.file)).constData(), &st), 0) << c.file;
    EXPECT_EQ(st.st_mode & 07777, mode_t(c.newMode)) << c.file;
  }
}

TEST_F(UpdexaInstall, WithoutAKeyCodeIsRefusedAndDataStillUpdates) {
  QByteArray script = "#!/bin/sh\ntouch \"$0.ran\"\n";
  Publish({Serve("KxPlayer", Program()), Serve("Tools/setup.sh", script, 1),
           Serve("Plugins/libcodec.so", ReadFile(ComServerLibrary()), 2),
           Serve("lib/libextra.so.1", "not even elf"), Serve("Tools/run.sh", script),
           Serve("data.txt", "data")},
          false);
  Ini(false, true);
  ASSERT_TRUE(InstallRecorder(App.Parent() + "elsewhere/KxPlayer")); // never to be touched
  ASSERT_TRUE(Check());
  // What the list tells is refused at the check, never fetched.
  for (const char *name : {"KxPlayer", "setup.sh", "libcodec.so", "libextra.so.1"}) {
    ASSERT_NE(Entry(name), nullptr) << name;
    EXPECT_TRUE(Entry(name)->Refused.contains(QStringLiteral("未配置更新签名公钥"))) << name;
    EXPECT_TRUE(Logged(QStringLiteral("拒绝 %1：%2").arg(name, Entry(name)->Refused))) << name;
  }
  EXPECT_TRUE(Entry("run.sh")->Refused.isEmpty()); // only its bytes tell
  auto updater = Updater();
  ASSERT_TRUE(Download(*updater, List).All);
  for (const char *file :
       {"KxPlayer", "Tools/setup.sh", "Plugins/libcodec.so", "lib/libextra.so.1"})
    EXPECT_FALSE(QFile::exists(F("Update/") + file)) << file;
  const TInstallResult r = Install(*updater, List, "9.9");
  EXPECT_FALSE(r.Complete);
  EXPECT_TRUE(r.AllUsableInstalled);
  EXPECT_FALSE(r.VersionWritten);
  EXPECT_FALSE(r.AppStarted);
  EXPECT_EQ(ReadFile(F("data.txt")), "data");
  EXPECT_TRUE(RowOf("data.txt").endsWith(":1:更新完成"));
  for (const char *name : {"KxPlayer", "setup.sh", "libcodec.so", "libextra.so.1", "run.sh"}) {
    EXPECT_TRUE(RowOf(name).endsWith(":2:拒绝")) << name;
    EXPECT_TRUE(r.Message.contains(name)) << name;
  }
  EXPECT_TRUE(Log.filter(QRegularExpression("^拒绝 run.sh：.*未配置更新签名公钥")).size() == 1)
      << Log.join('\n').toStdString();
  for (const char *file :
       {"KxPlayer", "Tools/setup.sh", "Plugins/libcodec.so", "lib/libextra.so.1", "Tools/run.sh"})
    EXPECT_FALSE(QFile::exists(F(file))) << file;
  // Nothing was run or loaded.
  EXPECT_FALSE(QFile::exists(F("Update/Tools/setup.sh.ran")));
  EXPECT_FALSE(QFile::exists(F("Update/Plugins/libcodec.so.registered")));
  EXPECT_TRUE(RecordedRuns(App.Parent() + "elsewhere/KxPlayer").isEmpty());
  EXPECT_EQ(TAppSettings::Load(App.Folder()).AppVersion, "1.0.0.0");
  EXPECT_EQ(App.Outside(), (QStringList{"elsewhere", "elsewhere/KxPlayer"}));
}

TEST_F(UpdexaInstall, SignedListFilesMustMatchTheirDigests) {
  TListEntry swapped = Serve("swapped.txt", "what the author signed");
  TListEntry planted = Serve("planted.txt", "right content");
  Publish({swapped, planted, Serve("fine.txt", "fine")}, true);
  Nginx.Put("srv/files/swapped.txt", "what the network sent!"); // same size, other bytes
  ASSERT_EQ(QByteArray("what the network sent!").size(),
            QByteArray("what the author signed").size());
  WriteFile(F("Update/planted.txt"), "wrong content"); // same size, other digest
  WriteFile(F("fine.txt"), "fin");                     // checked by size, but the digest decides
  Ini(true);
  ASSERT_TRUE(Check());
  EXPECT_EQ(Entry("planted.txt")->DownloadState, TUpdateFile::dsNone);
  auto updater = Updater();
  EXPECT_FALSE(Download(*updater, List).All);
  EXPECT_TRUE(Logged("swapped.txt 下载失败"));
  EXPECT_FALSE(QFile::exists(F("Update/swapped.txt")));
  EXPECT_EQ(ReadFile(F("Update/planted.txt")), "right content");
  // All or nothing: one file missing, none is put in place.
  const TInstallResult r = Install(*updater, List, QString());
  EXPECT_FALSE(r.Complete);
  EXPECT_TRUE(r.Message.startsWith("某些文件未更新成功\n已恢复原来的文件\nswapped.txt"))
      << r.Message.toStdString();
  EXPECT_TRUE(RowOf("planted.txt").endsWith(":2:更新失败"));
  EXPECT_FALSE(QFile::exists(F("planted.txt")));
  EXPECT_FALSE(QFile::exists(F("swapped.txt")));
  EXPECT_EQ(ReadFile(F("fine.txt")), "fin");
  // The right bytes arrive: the rest is installed from "Update".
  Nginx.Put("srv/files/swapped.txt", "what the author signed");
  ASSERT_TRUE(Download(*updater, List).All);
  ASSERT_TRUE(Install(*updater, List, QString()).Complete) << Log.join('\n').toStdString();
  EXPECT_EQ(ReadFile(F("planted.txt")), "right content");
  EXPECT_EQ(ReadFile(F("fine.txt")), "fine");
  ASSERT_TRUE(Check());
  EXPECT_TRUE(List->empty()); // current by their digests
}

TEST_F(UpdexaInstall, TamperedOrUnsignedListIsRefusedWithAKey) {
  Publish({Serve("a.txt", "a")}, true);
  Ini(true);
  ASSERT_TRUE(Check());
  Nginx.Put("srv/UpdateFileList.xml", BuildList({Serve("a.txt", "b")}));
  EXPECT_FALSE(Check());
  QFile::remove(Nginx.Root() + "srv/UpdateFileList.xml.sig");
  EXPECT_FALSE(Check());
  EXPECT_TRUE(Logged("更新列表没有有效的签名，已拒绝"));
  EXPECT_FALSE(QFile::exists(F("a.txt")));
}

TEST_F(UpdexaInstall, HostilePathsAndArchivesWriteNothingOutside) {
  const QString zipPath = App.Parent() + "evil.zip";
  ASSERT_TRUE(MakeZip(zipPath, {{"ok.txt", "ok"}, {"../../evil.txt", "evil"}}));
  TListEntry evilZip = Serve("evil.zip", ReadFile(zipPath), 3);
  evilZip.FileName = "ok.txt";
  ASSERT_TRUE(MakeZip(zipPath, {{"fine.txt", "fine"}}));
  TListEntry escapingName = Serve("fine.zip", ReadFile(zipPath), 3);
  escapingName.FileName = "../../escaped.txt";
  QFile::remove(zipPath);
  TListEntry up = Serve("x1.txt", "x");
  up.DestFile = "../outside.txt";
  TListEntry absolute = Serve("x2.txt", "x");
  absolute.DestFile = App.Parent() + "absolute.txt";
  TListEntry settings = Serve("App.ini", "[App]\r\nPublicKey=attacker\r\n");
  Publish({up, absolute, settings, evilZip, escapingName, Serve("good.txt", "good")}, false);
  Ini(false);
  ASSERT_TRUE(Check());
  auto updater = Updater();
  // Refused rows are never fetched and leave the count: the rest downloads.
  EXPECT_TRUE(Download(*updater, List).All);
  EXPECT_EQ(Log.filter(QRegularExpression("^x1.txt 已拒绝，不下载：")).size(), 1);
  EXPECT_TRUE(RowOf("x1.txt").endsWith(":2:拒绝"));
  EXPECT_FALSE(QFile::exists(F("Update/x1.txt")));
  const TInstallResult r = Install(*updater, List, "9.9.9.9");
  EXPECT_FALSE(r.Complete);
  EXPECT_TRUE(r.AllUsableInstalled); // the hostile archive is refused, a retry adds nothing
  EXPECT_EQ(r.Refused, (QStringList{"x1.txt", "x2.txt", "App.ini", "ok.txt", "../../escaped.txt"}));
  EXPECT_FALSE(r.VersionWritten);
  EXPECT_TRUE(r.Message.contains("x1.txt")) << r.Message.toStdString();
  EXPECT_EQ(ReadFile(F("good.txt")), "good");
  EXPECT_FALSE(QFile::exists(F("ok.txt")));
  EXPECT_TRUE(RowOf("ok.txt").endsWith(":2:拒绝"));
  EXPECT_TRUE(RowOf("../../escaped.txt").endsWith(":2:拒绝"));
  // A refused archive leaves nothing of it in "Update".
  EXPECT_EQ(QDir(F("Update")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{}); // fine.zip's "Update" file was never fetched (refused name)
  EXPECT_TRUE(TAppSettings::Load(App.Folder()).PublicKey.isEmpty());
  EXPECT_GE(Log.filter("拒绝").size(), 3);
  EXPECT_TRUE(App.Outside().isEmpty()) << App.Outside().join(",").toStdString();
}

TEST_F(UpdexaInstall, FailedDownloadsAreRetriedAloneAndFailedInstallsAgain) {
  Publish({Serve("one.txt", "one"), Serve("two.txt", "two")}, false);
  QFile::remove(Nginx.Root() + "srv/files/two.txt");
  Ini(false);
  ASSERT_TRUE(Check());
  auto updater = Updater();
  EXPECT_FALSE(Download(*updater, List).All);
  EXPECT_TRUE(Logged("two.txt 下载失败"));
  EXPECT_TRUE(Logged("有部分文件下载失败,请重新下载"));
  EXPECT_EQ(Entry("two.txt")->DownloadStateText(), "下载失败");
  Nginx.Put("srv/files/two.txt", "two");
  const int before = int(Nginx.Requests().filter("/srv/files/one.txt").size());
  ASSERT_TRUE(Download(*updater, List).All);
  EXPECT_EQ(Nginx.Requests().filter("/srv/files/one.txt").size(), before); // not fetched again

  // A folder in the way makes the installation of one file fail: the other,
  // put in place first, goes back to "Update"; the folder stays as it was.
  ASSERT_TRUE(WriteFile(F("two.txt/blocker"), "x"));
  TInstallResult r = Install(*updater, List, QString());
  EXPECT_FALSE(r.Complete);
  EXPECT_FALSE(r.AllUsableInstalled);
  EXPECT_TRUE(Logged("某些文件未更新成功"));
  EXPECT_TRUE(Logged("已恢复原来的文件"));
  EXPECT_TRUE(r.Message.contains("two.txt")) << r.Message.toStdString();
  EXPECT_TRUE(RowOf("two.txt").endsWith(":2:更新失败"));
  EXPECT_TRUE(RowOf("one.txt").endsWith(":2:更新失败"));
  EXPECT_FALSE(QFile::exists(F("one.txt")));
  EXPECT_EQ(ReadFile(F("two.txt/blocker")), "x");
  EXPECT_EQ(ReadFile(F("Update/one.txt")), "one");
  ASSERT_TRUE(QDir(F("two.txt")).removeRecursively());
  r = Install(*updater, List, QString());
  EXPECT_TRUE(r.Complete) << Log.join('\n').toStdString();
  EXPECT_EQ(ReadFile(F("two.txt")), "two");
}

// Every file, link and folder of the program folder (not "Update"), with
// its type, mode and bytes or link target.
QMap<QString, QByteArray> FolderImage(const QString &folder) {
  QMap<QString, QByteArray> image;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = path.mid(folder.size());
    if (rel == "Update" || rel.startsWith("Update/"))
      continue;
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    QByteArray what = QByteArray::number(st.st_mode, 8) + ' ';
    if (S_ISLNK(st.st_mode))
      what += QFile::encodeName(QFileInfo(path).symLinkTarget());
    else if (S_ISREG(st.st_mode))
      what += ReadFile(path);
    image.insert(rel, what);
  }
  return image;
}

// An installation that fails at its last file leaves the program folder byte
// for byte as it was: replaced files, modes, links, new files and the folders
// made for them, and the version.
TEST_F(UpdexaInstall, AFailedInstallLeavesTheFolderByteForByteAsBefore) {
  ASSERT_TRUE(WriteFile(F("a.txt"), "old a"));
  ASSERT_EQ(::chmod(QFile::encodeName(F("a.txt")).constData(), 0640), 0);
  ASSERT_TRUE(QDir().mkpath(F("bin")));
  ASSERT_TRUE(QFile::copy("/bin/true", F("bin/tool")));
  ASSERT_TRUE(QFile::link("a.txt", F("inner")));
  ASSERT_TRUE(WriteFile(F("z.txt/keep"), "a folder where the list wants a file"));
  QList<TListEntry> entries{Serve("a.txt", "new a"), Serve("bin/tool", Program()),
                            Serve("new/deep/c.txt", "new c"), Serve("inner", "no longer a link"),
                            Serve("z.txt", "last")};
  Publish(entries, true);
  Ini(true);
  ASSERT_TRUE(Check());
  ASSERT_EQ(List->size(), 5u);
  auto updater = Updater();
  ASSERT_TRUE(Download(*updater, List).All);
  const QMap<QString, QByteArray> before = FolderImage(App.Folder());
  const TInstallResult r = Install(*updater, List, "2.0.0.0");
  EXPECT_FALSE(r.Complete);
  EXPECT_FALSE(r.VersionWritten);
  EXPECT_EQ(r.Message.section('\n', 0, 1), "某些文件未更新成功\n已恢复原来的文件");
  EXPECT_TRUE(r.Message.section('\n', 2).startsWith("z.txt")) << r.Message.toStdString();
  const QMap<QString, QByteArray> after = FolderImage(App.Folder());
  EXPECT_EQ(after.keys(), before.keys());
  for (const QString &rel : before.keys())
    EXPECT_EQ(after.value(rel), before.value(rel)) << rel.toStdString();
  for (const char *name : {"a.txt", "tool", "c.txt", "inner", "z.txt"})
    EXPECT_TRUE(RowOf(name).endsWith(":2:更新失败")) << name;
  // Out of the way, a retry installs the whole set from "Update".
  ASSERT_TRUE(QDir(F("z.txt")).removeRecursively());
  ASSERT_TRUE(Install(*updater, List, "2.0.0.0").Complete) << Log.join('\n').toStdString();
  EXPECT_EQ(ReadFile(F("a.txt")), "new a");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(F("a.txt")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadFile(F("bin/tool")), Program());
  EXPECT_EQ(ReadFile(F("new/deep/c.txt")), "new c");
  EXPECT_FALSE(QFileInfo(F("inner")).isSymLink());
  EXPECT_EQ(ReadFile(F("z.txt")), "last");
  EXPECT_EQ(TAppSettings::Load(App.Folder()).AppVersion, "2.0.0.0");
  EXPECT_FALSE(QFile::exists(F("Update/.install-journal")));
  EXPECT_FALSE(QFile::exists(F("Update/.install-backup")));
}

TEST_F(UpdexaInstall, HostileServersFailTheDownloadAndWriteNothing) {
  const QString hostile = testsupport::TestHttpBase();
  TListEntry cut = Serve("cut.bin", QByteArray(1000, 'c'));
  TListEntry wrongSize = Serve("size.bin", "12345");
  wrongSize.FileSize = "6";
  Publish({cut, wrongSize}, false);
  Ini(false);
  ASSERT_TRUE(Check());
  Entry("cut.bin")->SourceURL = hostile + "/cut?size=1000&send=400";
  auto updater = Updater();
  updater->Transfer()->SetTimeouts(2000, 1);
  EXPECT_FALSE(Download(*updater, List).All);
  EXPECT_TRUE(Logged("cut.bin 下载失败"));
  EXPECT_TRUE(Logged("size.bin 下载失败"));
  EXPECT_FALSE(QFile::exists(F("Update/cut.bin")));
  EXPECT_FALSE(QFile::exists(F("Update/size.bin")));
  EXPECT_TRUE(App.Outside().isEmpty());

  // A list from a server that answers with errors or redirects elsewhere.
  App.WriteIni(hostile + "/status/503?x=");
  EXPECT_FALSE(Check());
  App.WriteIni(hostile + "/redirect?to=file:///etc/");
  EXPECT_FALSE(Check());
}

TEST_F(UpdexaInstall, CancelEndsTheDownloadStepCleanly) {
  // The big file comes a byte a millisecond, so the cancel falls within it.
  const QByteArray big(200000, 'x');
  Publish({Serve("big.bin", big), Serve("after.txt", "after")}, false);
  Ini(false);
  ASSERT_TRUE(Check());
  Entry("big.bin")->SourceURL = testsupport::TestHttpBase() + "/slow?bytes=200000&delay_ms=1";
  auto updater = Updater();
  QObject::connect(updater->Transfer(), &TTransfer::transferProgress, updater.get(),
                   [&] { updater->Cancel(); });
  EXPECT_FALSE(Download(*updater, List).All);
  EXPECT_FALSE(updater->Busy());
  EXPECT_EQ(Nginx.Requests().filter("/srv/files/after.txt").size(), 0); // no further rows
  EXPECT_FALSE(QFile::exists(F("Update/big.bin")));
  EXPECT_TRUE(QDir(F("Update")).entryList(QDir::Files | QDir::Hidden).isEmpty());
  QObject::disconnect(updater->Transfer(), &TTransfer::transferProgress, nullptr, nullptr);
  Entry("big.bin")->SourceURL = Nginx.Url() + "srv/files/big.bin";
  EXPECT_TRUE(Download(*updater, List).All); // a new step starts afresh
}

TEST_F(UpdexaInstall, DownloadFolderLinkedOutsideIsRefused) {
  QDir().mkpath(App.Parent() + "elsewhere");
  ASSERT_TRUE(QFile::link(App.Parent() + "elsewhere", F("Update")));
  Publish({Serve("a.txt", "a")}, false);
  Ini(false);
  ASSERT_TRUE(Check());
  ASSERT_EQ(List->size(), 1u);
  EXPECT_FALSE((*List)[0]->Refused.isEmpty());
  auto updater = Updater();
  EXPECT_FALSE(Download(*updater, List).All);
  EXPECT_EQ(App.Outside(), QStringList{"elsewhere"});
}

TEST_F(UpdexaInstall, EndsOnlyThisFoldersCopiesOfTheProgram) {
  TAppFolder other;
  ASSERT_TRUE(InstallRecorder(F("KxPlayer")));
  ASSERT_TRUE(InstallRecorder(other.Folder() + "KxPlayer"));
  QProcess mine, theirs;
  mine.start(F("KxPlayer"), {"--stay"});
  theirs.start(other.Folder() + "KxPlayer", {"--stay"});
  ASSERT_TRUE(mine.waitForStarted() && theirs.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return !RecordedRuns(F("KxPlayer")).isEmpty(); }));
  Publish({Serve("data.txt", "data")}, false);
  Ini(false);
  ASSERT_TRUE(Check());
  auto updater = Updater();
  ASSERT_TRUE(Download(*updater, List).All);
  const TInstallResult r = Install(*updater, List, QString());
  EXPECT_TRUE(r.Complete);
  // (the window thread ran meanwhile, so the end may have been seen already)
  EXPECT_TRUE(mine.state() == QProcess::NotRunning || mine.waitForFinished(10000));
  EXPECT_EQ(RecordedRuns(F("KxPlayer")), (QStringList{"ARGS --stay", "TERM"})); // asked, not killed
  EXPECT_EQ(theirs.state(), QProcess::Running);
  theirs.kill();
  theirs.waitForFinished();
}

TEST_F(UpdexaInstall, NothingInstallableEndsNothing) {
  // Without a key the new player is refused: that is known before anything
  // is ended, so the running player goes on.
  ASSERT_TRUE(InstallRecorder(F("KxPlayer")));
  QProcess player;
  player.start(F("KxPlayer"), {"--stay"});
  ASSERT_TRUE(player.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return !RecordedRuns(F("KxPlayer")).isEmpty(); }));
  TListEntry newer = Serve("KxPlayer", Program() + "v2");
  Publish({newer}, false);
  Ini(false, true);
  ASSERT_TRUE(Check());
  auto updater = Updater();
  EXPECT_FALSE(Download(*updater, List).All); // refused at the check: nothing to fetch
  const TInstallResult r = Install(*updater, List, "2.0.0.0");
  EXPECT_FALSE(r.Complete);
  EXPECT_TRUE(RowOf("KxPlayer").endsWith(":2:拒绝"));
  EXPECT_TRUE(Log.join('\n').contains(QStringLiteral("未配置更新签名公钥")));
  QTest::qWait(1500); // the end request would have come by now
  EXPECT_EQ(player.state(), QProcess::Running);
  EXPECT_EQ(RecordedRuns(F("KxPlayer")), QStringList{"ARGS --stay"});
  player.kill();
  player.waitForFinished();
}

TEST_F(UpdexaInstall, DestinationLinksAreCheckedAtTheCheckAndAtTheInstall) {
  QDir().mkpath(App.Parent() + "elsewhere");
  WriteFile(App.Parent() + "elsewhere/victim", "outside, 26 bytes of text");
  const QByteArray fresh = "fresh program data";
  // A DestFile that is a link out of the folder: refused at the check, so
  // its target's size never decides anything and nothing reaches it.
  ASSERT_TRUE(QFile::link(App.Parent() + "elsewhere/victim", F("linked.dat")));
  // A link inside the folder is fine: the link itself is replaced.
  WriteFile(F("real.dat"), "old");
  ASSERT_TRUE(QFile::link("real.dat", F("inner.dat")));
  Publish({Serve("linked.dat", fresh), Serve("inner.dat", fresh), Serve("late.dat", fresh)}, false);
  Ini(false);
  ASSERT_TRUE(Check());
  ASSERT_EQ(List->size(), 3u);
  EXPECT_TRUE(Entry("linked.dat")->Refused.contains(QStringLiteral("链接")));
  EXPECT_TRUE(Entry("inner.dat")->Refused.isEmpty());
  auto updater = Updater();
  ASSERT_TRUE(Download(*updater, List).All);
  // Between the check and the install a link appears where late.dat goes.
  ASSERT_TRUE(QFile::link(App.Parent() + "elsewhere/victim", F("late.dat")));
  const TInstallResult r = Install(*updater, List, QString());
  EXPECT_FALSE(r.Complete);
  EXPECT_TRUE(RowOf("late.dat").endsWith(":2:更新失败"));
  // All or nothing: inner.dat, put in place first, is its link again.
  EXPECT_TRUE(RowOf("inner.dat").endsWith(":2:更新失败"));
  EXPECT_TRUE(QFileInfo(F("inner.dat")).isSymLink());
  EXPECT_EQ(ReadFile(F("inner.dat")), "old");
  QFile::remove(F("late.dat"));
  ASSERT_TRUE(Install(*updater, List, QString()).AllUsableInstalled);
  EXPECT_EQ(ReadFile(F("inner.dat")), fresh);
  EXPECT_FALSE(QFileInfo(F("inner.dat")).isSymLink());
  EXPECT_EQ(ReadFile(F("late.dat")), fresh);
  EXPECT_EQ(ReadFile(F("real.dat")), "old");
  EXPECT_EQ(ReadFile(App.Parent() + "elsewhere/victim"), "outside, 26 bytes of text");
  EXPECT_TRUE(QFileInfo(F("linked.dat")).isSymLink());
}

TEST_F(UpdexaInstall, ArchivesAreBoundedAndRefusedOnesLeaveNothing) {
  // 40 MiB of zeros in a few KiB: refused past 16 MiB at 200 times the
  // archive's size; a refused archive leaves nothing in "Update".
  const QString zipPath = App.Parent() + "bomb.zip";
  ASSERT_TRUE(MakeZip(zipPath, {{"zeros.bin", QByteArray(40 << 20, '\0')}}));
  const QByteArray bomb = ReadFile(zipPath);
  ASSERT_LT(bomb.size(), 200 * 1024);
  TListEntry bombEntry = Serve("zeros.zip", bomb, 3);
  bombEntry.FileName = "zeros.bin";
  // An archive that fails for another reason (damaged) the same.
  ASSERT_TRUE(MakeZip(zipPath, {{"inner.txt", QByteArray(5000, 'i')}}));
  QByteArray damaged = ReadFile(zipPath);
  QFile::remove(zipPath);
  damaged.chop(30); // its directory cut off
  TListEntry broken = Serve("pack.zip", damaged, 3);
  broken.FileName = "inner.txt";
  Publish({bombEntry, broken}, false);
  Ini(false);
  ASSERT_TRUE(Check());
  auto updater = Updater();
  ASSERT_TRUE(Download(*updater, List).All);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Log.clear();
    const TInstallResult r = Install(*updater, List, QString());
    EXPECT_FALSE(r.Complete);
    EXPECT_TRUE(RowOf("zeros.bin").endsWith(":2:拒绝"));
    EXPECT_TRUE(RowOf("inner.txt").endsWith(":2:拒绝"));
    if (attempt == 0) {
      EXPECT_TRUE(Log.join('\n').contains(QStringLiteral("200 倍")))
          << Log.join('\n').toStdString();
    }
    EXPECT_TRUE(Entry("zeros.bin")->Refused.contains(QStringLiteral("200 倍")));
    EXPECT_FALSE(QFile::exists(F("zeros.bin")));
    EXPECT_EQ(QDir(F("Update")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});
    EXPECT_FALSE(Log.join('\n').contains("SHA")); // the second try tells the same reason
  }
}

TEST_F(UpdexaInstall, ReplayedOlderSignedListsNeverTakeTheProgramBack) {
  // Checked by size: without the list's own version an older signed list,
  // sent again, would put the older program back and lower [Version] App.
  const QByteArray oldProgram = "program 1.0.0.1";
  const QByteArray newProgram = "program 1.0.0.2, larger";
  WriteFile(F("KxPlayer"), oldProgram);
  Ini(true);
  EXPECT_TRUE(WriteIniValue(F("App.ini"), "Version", "App", "1.0.0.1").Ok());
  auto published = [&](const QByteArray &program, const QString &version,
                       const QString &attributes) {
    TListEntry e = Serve("KxPlayer", program, 0, 3);
    e.Version = version;
    Publish({e}, true, "UTF-8", attributes);
  };
  auto check = [&] {
    TUpdateCheck c(TAppSettings::Load(App.Folder()));
    QObject::connect(&c, &TUpdateCheck::logLine, [this](const QString &l) { Log << l; });
    return updexatest::Check(c, Nginx.Url() + "srv");
  };
  const QString future = " Expires=\"2999-01-01T00:00:00Z\"";

  published(newProgram, "1.0.0.2", "ListVersion=\"2\"" + future);
  TCheckResult r = check();
  ASSERT_EQ(r.Outcome, TCheckOutcome::coUpdatesFound) << r.Message.toStdString();
  EXPECT_EQ(ReadIniValue(F("App.ini"), "Update", "ListVersion", ""), "2");
  auto updater = Updater();
  ASSERT_TRUE(Download(*updater, r.List).All);
  ASSERT_TRUE(Install(*updater, r.List, r.LatestVersion).Complete);
  EXPECT_EQ(ReadFile(F("KxPlayer")), newProgram);
  EXPECT_EQ(TAppSettings::Load(App.Folder()).AppVersion, "1.0.0.2");

  struct TCase {
    const char *Name;
    QByteArray Program;
    QString Version, Attributes;
    TCheckOutcome Outcome;
    const char *Says; // on the page (or in the refused row)
  };
  const TCase cases[] = {
      {"the older list replayed", oldProgram, "1.0.0.1", "ListVersion=\"1\"" + future,
       TCheckOutcome::coReadError, "低于已接受的版本（2）"},
      {"a list from before the stamps", oldProgram, "1.0.0.1", "", TCheckOutcome::coReadError,
       "低于已接受的版本（2）"},
      {"expired", newProgram + "!", "1.0.0.3", "ListVersion=\"9\" Expires=\"2020-01-01T00:00:00Z\"",
       TCheckOutcome::coReadError, "本机时钟不正确"},
      // A newer list may still not lower the program's version.
      {"newer list, older program", oldProgram, "1.0.0.1", "ListVersion=\"3\"" + future,
       TCheckOutcome::coUpdatesFound, "低于已安装的版本 1.0.0.2"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    published(c.Program, c.Version, c.Attributes);
    r = check();
    EXPECT_EQ(r.Outcome, c.Outcome);
    EXPECT_EQ(r.Usable, 0);
    const QString said = r.List->empty() ? r.Message : (*r.List)[0]->Refused;
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.Says))) << said.toStdString();
    EXPECT_EQ(r.NextStep(), TWizardStep::wsExit);
  }
  // Refused lists are not remembered; the accepted newer one is.
  EXPECT_EQ(ReadIniValue(F("App.ini"), "Update", "ListVersion", ""), "3");
  EXPECT_EQ(ReadFile(F("KxPlayer")), newProgram);
  EXPECT_EQ(TAppSettings::Load(App.Folder()).AppVersion, "1.0.0.2");
  EXPECT_FALSE(QFile::exists(F("Update/KxPlayer")));
}

} // namespace
