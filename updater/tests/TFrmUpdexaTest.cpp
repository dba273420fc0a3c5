// The update wizard driven as a user would: its pages, buttons and messages,
// and whole updates against a real nginx on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QScrollBar>
#include <QTabBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "UFile.h"
#include "UPublic.h"
#include "UTransferSpeed.h"
#include "UpdexaHelp.h"
#include "UpdexaTestSupport.h"
#include "WizardDriver.h"

using namespace wizardtest;
using testsupport::ReadFile;
using testsupport::WaitFor;

namespace {

QStringList LabelTexts(const QWidget &root) {
  QStringList texts;
  for (const QLabel *label : root.findChildren<QLabel *>())
    texts << label->text();
  return texts;
}

// An Updexa folder with the given App.ini lines and nothing else.
struct TPlainFolder {
  QTemporaryDir Dir;
  QString Folder() const { return Dir.path() + "/"; }
  explicit TPlainFolder(const QStringList &ini) { WriteIni(Folder() + "App.ini", ini); }
};

} // namespace

TEST(UpdexaWizard, ShowsItsPagesControlsAndTexts) {
  TPlainFolder app({"[App]", "AppMainExe=KxPlayer", "UrlCount=3", "[Version]", "App=1.0.0.0",
                    "[URL1]", "Name=主服务器", "URL=http://127.0.0.1:9/a", "[URL2]",
                    "Name=没有地址", "[URL3]", "Name=带密码",
                    "URL=http://user:secret@127.0.0.1:9/b/"});
  // A list left by an earlier run is never used.
  testsupport::WriteFile(app.Folder() + "UpdateFileList.xml", "<old/>");
  TWizard w(app.Folder());
  EXPECT_FALSE(QFile::exists(app.Folder() + "UpdateFileList.xml"));

  EXPECT_EQ(w.Form().windowTitle(), "Updexa Wizard");
  EXPECT_EQ(w.Form().size(), QSize(655, 457));
  EXPECT_EQ(w.Page(), 0);
  EXPECT_FALSE(w.Pages()->tabBar()->isVisible());
  EXPECT_EQ(w.Next()->text(), "下一步");
  EXPECT_FALSE(w.Pre()->isEnabled());
  EXPECT_EQ(w.Pre()->text(), "上一步");
  EXPECT_EQ(w.Find<QPushButton>("btnViewUpdateLog")->text(), "升级日志");
  EXPECT_EQ(w.Find<QPushButton>("btnHelp")->text(), "操作说明");
  for (const char *name :
       {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet5", "lblCurVer", "lblLastVer",
        "lblLastDate", "pbCur", "pbTotal", "memHelp", "sbInfo", "edtServer"})
    EXPECT_TRUE(w.Form().findChild<QWidget *>(name)) << name;

  const QStringList labels = LabelTexts(w.Form());
  for (const char *text :
       {"选择升级服务器", "服务器地址：", "本地版本：", "最新版本：", "更新时间：",
        "当前下载进度：", "总体下载进度：", "升级日志", "【操　作　说　明】"})
    EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;

  QTreeWidgetItem *header = w.List()->headerItem();
  const QStringList columns = {"文件名", "修改日期", "版本", "本地状态", "更新状态"};
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(header->text(c), columns[c]);

  // Servers: only those with both a name and an address; credentials never shown.
  auto *servers = w.Find<QListWidget>("lstServer");
  ASSERT_EQ(servers->count(), 2);
  EXPECT_EQ(servers->item(0)->text(), "主服务器");
  EXPECT_EQ(servers->item(1)->text(), "带密码");
  servers->setCurrentRow(0);
  EXPECT_EQ(w.Find<QLineEdit>("edtServer")->text(), "http://127.0.0.1:9/a");
  servers->setCurrentRow(1);
  const QString shown = w.Find<QLineEdit>("edtServer")->text();
  EXPECT_FALSE(shown.contains("secret")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("user")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("127.0.0.1:9/b/")) << shown.toStdString();
  EXPECT_TRUE(w.Find<QLineEdit>("edtServer")->isReadOnly());

  // The help text, line by line, with its ideographic and plain indents.
  auto *help = w.Find<QPlainTextEdit>("memHelp");
  EXPECT_TRUE(help->isReadOnly());
  const QStringList lines = help->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 15);
  EXPECT_EQ(lines, UpdexaHelpLines());
  EXPECT_EQ(lines[0], "一、请检测并保证以下内容");
  EXPECT_TRUE(lines[1].startsWith(QString(2, QChar(0x3000)) + "a) 您的电脑可以上网"));
  EXPECT_TRUE(lines[6].startsWith(QString(12, ' ') + "是否需要升级"));
  EXPECT_EQ(lines[14], "　　b) 您的私人信息将不会被覆盖");

  auto *log = w.Find<QPlainTextEdit>("memUpdateLog");
  EXPECT_TRUE(log->isReadOnly());
  EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(UpdexaWizard, PageButtonsSetTheNextStep) {
  TPlainFolder app({"[App]", "UrlCount=0"});
  TWizard w(app.Folder());

  w.Find<QPushButton>("btnViewUpdateLog")->click();
  EXPECT_EQ(w.Page(), 2);
  EXPECT_EQ(w.Next()->text(), "返回更新");
  w.Pre()->setEnabled(true);
  w.Pre()->click();
  EXPECT_EQ(w.Page(), 0);
  EXPECT_EQ(w.Next()->text(), "下一步");
  EXPECT_FALSE(w.Pre()->isEnabled());
  EXPECT_TRUE(w.Next()->isEnabled());

  w.Find<QPushButton>("btnHelp")->click();
  EXPECT_EQ(w.Page(), 3);
  EXPECT_EQ(w.Next()->text(), "返回更新");

  // A page change by the user (the page control's own switching).
  w.Pages()->setCurrentIndex(2);
  EXPECT_TRUE(w.Pre()->isEnabled());
  w.Pages()->setCurrentIndex(0);
  EXPECT_FALSE(w.Pre()->isEnabled());
  EXPECT_EQ(w.Next()->text(), "下一步");
}

TEST(UpdexaWizard, NoServerChosenIsSaid) {
  TPlainFolder app({"[App]", "UrlCount=0"});
  TWizard w(app.Folder());
  TBoxAnswerer boxes;
  w.ClickNext();
  ASSERT_EQ(boxes.Texts, QStringList{"请选择升级服务器！"});
  EXPECT_EQ(w.Page(), 0);
  EXPECT_EQ(w.Next()->text(), "下一步");
  EXPECT_TRUE(w.Log().isEmpty());
}

TEST(UpdexaWizard, StatusLineSpeedAndRemainingTime) {
  TTransferSpeed speed;
  // 1 MiB of 3 MiB in 2 s: 512 KB/s, 4 s left.
  EXPECT_EQ(speed.StatusText(1 << 20, 3 << 20, 2000),
            "下载速度为：512.00 KB/s; 剩余时间： 00:00:04");
  // No time elapsed: the speed measured before stands.
  EXPECT_EQ(speed.StatusText(2 << 20, 3 << 20, 0), "下载速度为：512.00 KB/s; 剩余时间： 00:00:02");
  // Unknown size: no remaining time.
  EXPECT_EQ(speed.StatusText(2 << 20, 0, 4000), "下载速度为：512.00 KB/s; ");
  TTransferSpeed fresh;
  EXPECT_EQ(fresh.StatusText(0, 100, 0), "下载速度为：0.00 KB/s; ");
  // Long transfers: hours go on past a day instead of wrapping.
  EXPECT_EQ(RemainingTimeText(3 * 3600 + 25 * 60 + 7), "03:25:07");
  EXPECT_EQ(RemainingTimeText(100000), "27:46:40");
}

// ---- Against a real server ----

namespace {

using updexatest::BuildList;
using updexatest::TListEntry;

QByteArray Bytes(const QString &file) {
  return ReadFile(file);
}

TListEntry Entry(int chk, int type, const QString &name, const QString &dest,
                 const QByteArray &content) {
  TListEntry e;
  e.ChkType = chk;
  e.UpdateType = type;
  e.FileName = name;
  e.DestFile = dest;
  e.FileURL = "files/" + dest;
  e.For(content);
  return e;
}

// Serves entries' contents and the list (signed when a key is given).
void Publish(updexatest::TNginx &nginx, const QList<QPair<TListEntry, QByteArray>> &files,
             const updexatest::TKeyPair *key = nullptr) {
  QList<TListEntry> entries;
  for (const auto &[entry, content] : files) {
    nginx.Put(entry.FileURL, content);
    entries << entry;
  }
  const QByteArray list = BuildList(entries);
  nginx.Put("UpdateFileList.xml", list);
  if (key)
    nginx.Put("UpdateFileList.xml.sig", key->Sign(list));
}

bool Recorded(const QString &program, const QString &line) {
  return WaitFor([&] { return updexatest::RecordedRuns(program).contains(line); }, 10000);
}

} // namespace

TEST(UpdexaWizard, ClosingAsksOnlyWhileAnUpdateIsUnfinished) {
  updexatest::TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  const QByteArray data = "plain data";
  Publish(nginx, {{Entry(3, 0, "data.txt", "data.txt", data), data}});
  // Each case drives a fresh wizard to the step its caption names.
  struct TCase {
    const char *caption;
    int clicks; // -1: the log button; else clicks on the forward button after the check
    bool asks;
  };
  const TCase cases[] = {{"下一步", -2, false},
                         {"返回更新", -1, false},
                         {"下载更新", 0, true},
                         {"完成更新", 1, true},
                         {"退出", 2, false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.caption);
    updexatest::TAppFolder app;
    app.WriteIni(nginx.Url(), "KxPlayer");
    TWizard w(app.Folder());
    if (c.clicks == -1)
      w.Find<QPushButton>("btnViewUpdateLog")->click();
    if (c.clicks >= 0)
      w.CheckServer();
    for (int i = 0; i < c.clicks; ++i)
      w.ClickNext();
    ASSERT_EQ(w.Next()->text(), QString::fromUtf8(c.caption)) << w.Log().toStdString();
    {
      TBoxAnswerer boxes({QMessageBox::No});
      w.Form().close();
      EXPECT_EQ(boxes.Texts.size(), c.asks ? 1 : 0);
      EXPECT_EQ(w.Closed(), !c.asks);
      if (c.asks) {
        EXPECT_EQ(boxes.Titles[0], "信息提示");
        EXPECT_EQ(boxes.Texts[0], "尚未更新完毕，要退出吗？");
        EXPECT_EQ(boxes.Icons[0], QMessageBox::Question);
      }
    }
    if (c.asks) {
      TBoxAnswerer boxes({QMessageBox::Yes});
      w.Form().close();
      EXPECT_TRUE(w.Closed());
    }
  }
}

TEST(UpdexaWizard, WholeUpdateThroughEveryInstallType) {
  updexatest::TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  updexatest::TKeyPair key;
  ASSERT_TRUE(key.Make());
  updexatest::TAppFolder app;
  const QString folder = app.Folder();
  app.WriteIni(nginx.Url(), "KxPlayer", "DBUpdate", true, key.PublicKeyBase64(), "1.0.0.0");
  EXPECT_TRUE(WriteIniValue(folder + "App.ini", "App", "DBCount", "1").Ok());
  EXPECT_TRUE(WriteIniValue(folder + "App.ini", "DB1", "Name", "db/data.mdb").Ok());
  EXPECT_TRUE(WriteIniValue(folder + "App.ini", "DB1", "Version", "2.0").Ok());

  // Installed: an old player without version note (0.0.0.0), running; the
  // database updater; an old readme and database.
  ASSERT_TRUE(updexatest::InstallRecorder(folder + "KxPlayer"));
  ASSERT_TRUE(updexatest::InstallRecorder(folder + "DBUpdate"));
  testsupport::WriteFile(folder + "doc/readme.txt", "旧的说明");
  testsupport::WriteFile(folder + "db/data.mdb", "old database");
  QProcess running;
  running.start(folder + "KxPlayer", {"--stay"});
  ASSERT_TRUE(running.waitForStarted());
  ASSERT_TRUE(Recorded(folder + "KxPlayer", "ARGS --stay"));

  const QByteArray player = Bytes(STANDIN_PROGRAM);
  const QByteArray readme = QString("新的说明，第二版").toUtf8();
  const QByteArray helper = Bytes(updexatest::RecorderProgram());
  const QByteArray plugin = Bytes(updexatest::ComServerLibrary());
  const QByteArray skin = "/* 蓝色皮肤 */ QWidget { color: blue; }";
  QTemporaryDir work;
  ASSERT_TRUE(updexatest::MakeZip(work.path() + "/skin.zip",
                                  {{"Blue.skn", skin}, {"extra/notes.txt", "附带的文件"}},
                                  QDateTime::currentDateTime()));
  const QByteArray archive = Bytes(work.path() + "/skin.zip");
  // An archive downloaded under the name of the file it holds.
  const QByteArray green = "/* 绿色皮肤 */";
  ASSERT_TRUE(updexatest::MakeZip(work.path() + "/green.zip", {{"Green.skn", green}},
                                  QDateTime::currentDateTime()));
  const QByteArray greenArchive = Bytes(work.path() + "/green.zip");
  const QByteArray database = "new database";
  TListEntry playerEntry = Entry(1, 0, "KxPlayer", "KxPlayer", player);
  playerEntry.Version = "9.0.0.1";
  playerEntry.DateTime = "2025/3/7 9:05:00";
  TListEntry helperEntry = Entry(2, 1, "helper", "Tools/helper", helper);
  helperEntry.CmdLine = "--quiet \"a b\"";
  TListEntry dbEntry = Entry(1, 4, "data.mdb", "db/data.mdb", database);
  dbEntry.Version = "3.0";
  Publish(nginx,
          {{playerEntry, player},
           {Entry(3, 0, "readme.txt", "doc/readme.txt", readme), readme},
           {helperEntry, helper},
           {Entry(2, 2, "libplugin.so", "plugins/libplugin.so", plugin), plugin},
           {Entry(2, 3, "Blue.skn", "Skins/skin.zip", archive), archive},
           {Entry(2, 3, "Green.skn", "Skins/Green.skn", greenArchive), greenArchive},
           {dbEntry, database}},
          &key);

  TWizard w(folder);
  TBoxAnswerer boxes;
  w.CheckServer();
  ASSERT_EQ(w.Page(), 1) << w.Log().toStdString();
  ASSERT_EQ(w.List()->topLevelItemCount(), 7) << w.Log().toStdString();
  EXPECT_EQ(w.Next()->text(), "下载更新");
  EXPECT_EQ(w.Status(), "共有 7 个可用更新");
  EXPECT_EQ(w.Row(0), QStringList({"KxPlayer", "2025-03-07", "9.0.0.1", "需要更新", "未下载"}));
  EXPECT_EQ(w.Row(1)[3], "需要更新");
  EXPECT_EQ(w.Row(2)[3], "需要创建");
  EXPECT_EQ(w.Row(6)[3], "需要更新");
  EXPECT_EQ(w.RowImage(0), siPending);
  EXPECT_EQ(w.Find<QLabel>("lblCurVer")->text(), "1.0.0.0");
  EXPECT_EQ(w.Find<QLabel>("lblLastVer")->text(), "9.0.0.1");
  EXPECT_EQ(w.Find<QLabel>("lblLastDate")->text(), "2025-03-07");
  EXPECT_TRUE(w.Log().contains("正在获取配置文件...\n下载配置文件成功\n共有 7 个可用更新"))
      << w.Log().toStdString();

  w.ClickNext(); // 下载更新
  EXPECT_EQ(w.Next()->text(), "完成更新") << w.Log().toStdString();
  for (int r = 0; r < 7; ++r) {
    EXPECT_EQ(w.Row(r)[4], "下载完成") << r;
    EXPECT_EQ(w.RowImage(r), siDone) << r;
  }
  EXPECT_TRUE(w.Log().contains("正在下载 KxPlayer...\nKxPlayer 下载完成"));
  EXPECT_TRUE(w.Log().contains("所有文件均下载完成"));
  EXPECT_EQ(w.Find<QProgressBar>("pbTotal")->value(), 0);
  // Downloading never touches the installed files.
  EXPECT_EQ(Bytes(folder + "doc/readme.txt"), QString("旧的说明").toUtf8());

  w.ClickNext(); // 完成更新
  const QString log = w.Log();
  EXPECT_EQ(w.Next()->text(), "退出") << log.toStdString();
  EXPECT_TRUE(log.contains("所有文件均更新成功")) << log.toStdString();
  for (int r = 0; r < 7; ++r) {
    EXPECT_EQ(w.Row(r)[4], "更新完成") << r << log.toStdString();
    EXPECT_EQ(w.RowImage(r), siDone) << r;
  }
  // The question of the database updater, answered No: nothing started.
  ASSERT_EQ(boxes.Texts, QStringList{"软件更新成功.是否继续更新数据库？"});
  EXPECT_FALSE(w.Closed());
  EXPECT_TRUE(updexatest::RecordedRuns(folder + "DBUpdate").isEmpty());

  // Every type put in place.
  EXPECT_EQ(Bytes(folder + "KxPlayer"), player);
  EXPECT_EQ(FileVersionText(folder + "KxPlayer").ValueOr(""), "9.0.0.1");
  EXPECT_EQ(Bytes(folder + "doc/readme.txt"), readme);
  EXPECT_EQ(Bytes(folder + "Tools/helper"), helper);
  EXPECT_TRUE(Recorded(folder + "Tools/helper", "ARGS --quiet|a b"));
  EXPECT_TRUE(QFile::exists(folder + "plugins/libplugin.so.registered"));
  EXPECT_EQ(Bytes(folder + "Skins/skin.zip"), skin); // the file taken out of the archive
  EXPECT_EQ(Bytes(folder + "Skins/Green.skn"), green);
  EXPECT_EQ(Bytes(folder + "db/data.mdb"), "old database");
  EXPECT_EQ(Bytes(folder + "Update/db/data.mdb"), database); // left for the database updater
  // The version written back; the old player asked to end, the new one started.
  EXPECT_EQ(ReadIniValue(folder + "App.ini", "Version", "App", ""), "9.0.0.1");
  EXPECT_EQ(w.Find<QLabel>("lblCurVer")->text(), "9.0.0.1");
  EXPECT_TRUE(running.state() == QProcess::NotRunning || running.waitForFinished(10000));
  EXPECT_TRUE(Recorded(folder + "KxPlayer", "TERM"));
  EXPECT_TRUE(Recorded(folder + "KxPlayer", "ARGS"));
  EXPECT_TRUE(app.Outside().isEmpty()) << app.Outside().join(' ').toStdString();

  boxes.Texts.clear();
  w.ClickNext(); // 退出
  EXPECT_TRUE(w.Closed());
  EXPECT_TRUE(boxes.Texts.isEmpty());

  // The database updater did its work; a second check finds nothing to do.
  EXPECT_TRUE(WriteIniValue(folder + "App.ini", "DB1", "Version", "3.0").Ok());
  TWizard again(folder);
  again.CheckServer();
  EXPECT_EQ(again.Page(), 1);
  EXPECT_EQ(again.Row(0), QStringList({"你的软件现在是最新版本，不需要更新", "", "", "", ""}))
      << again.Log().toStdString();
  EXPECT_EQ(again.RowImage(0), siDone);
  EXPECT_EQ(again.Next()->text(), "退出");
  EXPECT_EQ(again.Find<QLabel>("lblCurVer")->text(), "9.0.0.1");
}

TEST(UpdexaWizard, DatabaseUpdaterTakesOverOnYes) {
  updexatest::TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  updexatest::TAppFolder app;
  const QString folder = app.Folder();
  app.WriteIni(nginx.Url(), "KxPlayer", "DBUpdate", false);
  ASSERT_TRUE(updexatest::InstallRecorder(folder + "DBUpdate"));
  const QByteArray notes = "版本说明";
  Publish(nginx, {{Entry(3, 0, "notes.txt", "notes.txt", notes), notes}});

  TWizard w(folder);
  TBoxAnswerer boxes({QMessageBox::Yes});
  w.CheckServer();
  w.ClickNext();
  w.ClickNext();
  ASSERT_EQ(boxes.Texts, QStringList{"软件更新成功.是否继续更新数据库？"}) << w.Log().toStdString();
  EXPECT_TRUE(Recorded(folder + "DBUpdate", "ARGS -s"));
  EXPECT_TRUE(WaitFor([&] { return w.Closed(); }, 2000));
  // Without a player entry no version is written; StartAfterUpdate 0 starts nothing.
  EXPECT_EQ(ReadIniValue(folder + "App.ini", "Version", "App", ""), "1.0.0.0");
  EXPECT_FALSE(QFile::exists(folder + "KxPlayer.args"));
}

TEST(UpdexaWizard, ListFailuresShowTheirMessages) {
  struct TCase {
    const char *name;
    QByteArray list; // empty: none on the server
    bool sign, tamper;
    int page;
    const char *row, *log, *caption;
    int image;
  };
  const QByteArray empty = "<?xml version=\"1.0\"?><UpdateFileList></UpdateFileList>";
  const QByteArray good = BuildList({Entry(3, 0, "a.txt", "a.txt", "abc")});
  const char *readError = "从网络读取更新文件错误，请检查您的网络是否连通!";
  const char *readErrorLog = "从网络读取更新文件错误，请检查您的网络是否连通\n";
  const TCase cases[] = {
      {"missing", {}, false, false, 0, "下载配置文件失败", "下载配置文件失败", "下一步", siFailed},
      {"malformed", "<UpdateFileList><File>", false, false, 1, readError, readErrorLog, "退出",
       siFailed},
      {"no FileSize", "<L><F><ChkType>3</ChkType><UpdateType>0</UpdateType></F></L>", false, false,
       1, readError, readErrorLog, "退出", siFailed},
      {"empty", empty, false, false, 1, "你的软件现在是最新版本，不需要更新",
       "你的软件现在是最新版本，不需要更新", "退出", siDone},
      // A list that fails its signature says so on the page, not "network error".
      {"tampered signature", good, true, true, 1, "更新列表签名无效", "更新列表签名无效", "退出",
       siFailed},
      {"unsigned with a key", good, false, false, 1, "更新列表签名无效", "更新列表签名无效", "退出",
       siFailed},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    updexatest::TNginx nginx;
    ASSERT_TRUE(nginx.Start());
    updexatest::TKeyPair key;
    ASSERT_TRUE(key.Make());
    updexatest::TAppFolder app;
    const bool keyed = c.sign || QByteArray(c.name) == "unsigned with a key";
    // The address carries credentials, which no line may show.
    app.WriteIni(QString(nginx.Url()).replace("http://", "http://updater:secret@"), "KxPlayer",
                 QString(), false, keyed ? key.PublicKeyBase64() : QString());
    if (!c.list.isEmpty())
      nginx.Put("UpdateFileList.xml", c.list);
    if (c.sign)
      nginx.Put("UpdateFileList.xml.sig", key.Sign(c.tamper ? c.list + " " : c.list));

    TWizard w(app.Folder());
    TBoxAnswerer boxes;
    w.CheckServer();
    EXPECT_EQ(w.Page(), c.page);
    EXPECT_EQ(w.List()->topLevelItemCount(), 1);
    EXPECT_EQ(w.Row(0)[0], QString::fromUtf8(c.row));
    EXPECT_EQ(w.RowImage(0), c.image);
    EXPECT_TRUE(w.Log().contains(QString::fromUtf8(c.log))) << w.Log().toStdString();
    EXPECT_FALSE(w.Log().contains(readError)); // the log line has no "!"
    EXPECT_FALSE((w.Log() + w.Status()).contains("secret")) << w.Log().toStdString();
    EXPECT_EQ(w.Next()->text(), QString::fromUtf8(c.caption));
    EXPECT_TRUE(w.List()->header()->isSectionHidden(1)); // message layout
    EXPECT_TRUE(boxes.Texts.isEmpty());
    EXPECT_FALSE(QDir(app.Folder() + "Update").exists());
    EXPECT_TRUE(app.Outside().isEmpty());
  }
}

TEST(UpdexaWizard, OlderOrExpiredSignedListsAreRefusedOnThePage) {
  const QList<TListEntry> entries = {Entry(3, 0, "a.txt", "a.txt", "abc")};
  struct TCase {
    const char *name;
    QString attributes;
    const char *says;
  };
  const TCase cases[] = {
      {"replayed", "ListVersion=\"4\"", "低于已接受的版本（5），可能是旧的列表被重放"},
      {"expired", "ListVersion=\"6\" Expires=\"2001-02-03T04:05:06Z\"",
       "过期（列表已过时，或本机时钟不正确）"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    updexatest::TNginx nginx;
    ASSERT_TRUE(nginx.Start());
    updexatest::TKeyPair key;
    ASSERT_TRUE(key.Make());
    updexatest::TAppFolder app;
    app.WriteIni(nginx.Url(), "KxPlayer", QString(), false, key.PublicKeyBase64());
    EXPECT_TRUE(WriteIniValue(app.Folder() + "App.ini", "Update", "ListVersion", "5").Ok());
    const QByteArray list = BuildList(entries, "UTF-8", c.attributes);
    nginx.Put("UpdateFileList.xml", list);
    nginx.Put("UpdateFileList.xml.sig", key.Sign(list));

    TWizard w(app.Folder());
    TBoxAnswerer boxes;
    w.CheckServer();
    EXPECT_EQ(w.Page(), 1);
    ASSERT_EQ(w.List()->topLevelItemCount(), 1);
    EXPECT_TRUE(w.Row(0)[0].contains(QString::fromUtf8(c.says))) << w.Row(0)[0].toStdString();
    EXPECT_EQ(w.RowImage(0), siFailed);
    EXPECT_TRUE(w.Log().contains(QString::fromUtf8(c.says))) << w.Log().toStdString();
    EXPECT_EQ(w.Next()->text(), "退出");
    EXPECT_TRUE(boxes.Texts.isEmpty());
    EXPECT_EQ(ReadIniValue(app.Folder() + "App.ini", "Update", "ListVersion", ""), "5");
    EXPECT_FALSE(QFile::exists(app.Folder() + "a.txt"));
  }
}

TEST(UpdexaWizard, HostileEntriesAreRefusedAndNothingLeavesTheFolder) {
  updexatest::TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  updexatest::TAppFolder app;
  const QString folder = app.Folder();
  // No trusted key; the server address carries credentials.
  QString server = nginx.Url();
  server.replace("http://", "http://updater:secret@");
  app.WriteIni(server, "KxPlayer");

  const QByteArray data = "plain data";
  const QByteArray program = Bytes(updexatest::RecorderProgram());
  TListEntry escape = Entry(3, 0, "escape.txt", "../escape.txt", data);
  escape.FileURL = "files/escape.txt";
  TListEntry wrongSize = Entry(3, 0, "short.txt", "short.txt", data);
  wrongSize.FileSize = "999";
  Publish(nginx, {{Entry(3, 0, "data.txt", "data.txt", data), data},
                  {Entry(3, 0, "tool", "tool", program), program},
                  {escape, data},
                  {wrongSize, data}});

  TWizard w(folder);
  TBoxAnswerer boxes;
  w.CheckServer();
  ASSERT_EQ(w.List()->topLevelItemCount(), 4) << w.Log().toStdString();
  // Shown as refused from the check on, and left out of the count.
  EXPECT_EQ(w.Row(w.RowOf("escape.txt"))[4], "拒绝");
  EXPECT_TRUE(w.Log().contains("共有 3 个可用更新")) << w.Log().toStdString();
  w.ClickNext(); // 下载更新
  const int rEscape = w.RowOf("escape.txt"), rShort = w.RowOf("short.txt");
  EXPECT_EQ(w.Row(rEscape)[4], "拒绝");
  EXPECT_EQ(w.RowImage(rEscape), siFailed);
  EXPECT_EQ(w.Row(rShort)[4], "下载失败");
  EXPECT_EQ(w.Row(w.RowOf("data.txt"))[4], "下载完成");
  EXPECT_TRUE(w.Log().contains("escape.txt 已拒绝"));
  EXPECT_TRUE(w.Log().contains("short.txt 下载失败"));
  EXPECT_TRUE(w.Log().contains("有部分文件下载失败,请重新下载"));
  EXPECT_EQ(w.Next()->text(), "下载更新");
  EXPECT_FALSE(QFile::exists(folder + "Update/short.txt")); // a wrong size never counts

  // Another click fetches only what failed.
  const int before = nginx.Requests().filter("files/data.txt").size();
  w.ClickNext();
  EXPECT_EQ(nginx.Requests().filter("files/data.txt").size(), before);
  EXPECT_EQ(w.Next()->text(), "下载更新");

  const QString everything = w.Log() + w.Status() + w.Find<QLineEdit>("edtServer")->text();
  EXPECT_FALSE(everything.contains("secret")) << everything.toStdString();
  EXPECT_TRUE(app.Outside().isEmpty()) << app.Outside().join(' ').toStdString();
  EXPECT_TRUE(boxes.Texts.isEmpty());
}

TEST(UpdexaWizard, RefusedRowsLeaveTheOthersToInstall) {
  updexatest::TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  updexatest::TAppFolder app;
  const QString folder = app.Folder();
  ASSERT_TRUE(updexatest::InstallRecorder(folder + "KxPlayer"));
  app.WriteIni(nginx.Url(), "KxPlayer", QString(), true);
  const QByteArray data = "plain data";
  TListEntry escape = Entry(3, 0, "escape.txt", "../escape.txt", data);
  escape.FileURL = "files/escape.txt";
  Publish(nginx, {{Entry(3, 0, "data.txt", "data.txt", data), data}, {escape, data}});

  TWizard w(folder);
  TBoxAnswerer boxes;
  w.CheckServer();
  ASSERT_EQ(w.Next()->text(), "下载更新") << w.Log().toStdString();
  EXPECT_TRUE(w.Log().contains("共有 1 个可用更新"));
  w.ClickNext(); // 下载更新: the refused row does not hold the wizard here
  ASSERT_EQ(w.Next()->text(), "完成更新") << w.Log().toStdString();
  w.ClickNext(); // 完成更新
  EXPECT_EQ(Bytes(folder + "data.txt"), data);
  EXPECT_EQ(w.Row(w.RowOf("escape.txt"))[4], "拒绝");
  // Not complete: it says which rows were refused, writes no version and
  // starts nothing; a further try could add nothing.
  ASSERT_EQ(boxes.Texts.size(), 1);
  EXPECT_TRUE(boxes.Texts[0].contains("escape.txt")) << boxes.Texts[0].toStdString();
  EXPECT_TRUE(w.Log().contains("以下文件被拒绝，未更新：escape.txt"));
  EXPECT_FALSE(w.Log().contains("所有文件均更新成功"));
  EXPECT_EQ(w.Next()->text(), "退出");
  EXPECT_EQ(ReadIniValue(folder + "App.ini", "Version", "App", ""), "1.0.0.0");
  QTest::qWait(300);
  EXPECT_TRUE(updexatest::RecordedRuns(folder + "KxPlayer").isEmpty());
  EXPECT_TRUE(app.Outside().isEmpty());
}

// After the last try of a file the status line no longer says a connection
// is being made.
TEST(UpdexaWizard, FailedDownloadsLeaveNoConnectingStatus) {
  updexatest::TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  updexatest::TAppFolder app;
  app.WriteIni(nginx.Url(), "KxPlayer", QString(), false);
  const TListEntry here = Entry(3, 0, "here.txt", "here.txt", "present");
  const TListEntry gone = Entry(3, 0, "gone.txt", "gone.txt", "never served");
  nginx.Put(here.FileURL, "present");
  nginx.Put("UpdateFileList.xml", BuildList({here, gone}));

  TWizard w(app.Folder());
  TBoxAnswerer boxes;
  w.CheckServer();
  ASSERT_EQ(w.Next()->text(), "下载更新") << w.Log().toStdString();
  w.ClickNext();
  EXPECT_EQ(w.Row(w.RowOf("gone.txt"))[4], "下载失败");
  EXPECT_EQ(w.Row(w.RowOf("here.txt"))[4], "下载完成");
  EXPECT_FALSE(w.Status().contains("正在连接服务器")) << w.Status().toStdString();
}

TEST(UpdexaWizard, UnsignedCodeIsRefusedAtTheCheckAndDataStillUpdates) {
  updexatest::TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  updexatest::TAppFolder app;
  const QString folder = app.Folder();
  app.WriteIni(nginx.Url(), "KxPlayer", QString(), true);
  testsupport::WriteFile(folder + "KxPlayer",
                         "the installed player"); // exists: "需要更新", not "需要创建"
  const QByteArray data = "plain data";
  const QByteArray program = Bytes(updexatest::RecorderProgram());
  TListEntry run = Entry(3, 1, "setup", "setup", program);
  Publish(nginx, {{Entry(3, 0, "data.txt", "data.txt", data), data},
                  {Entry(3, 0, "KxPlayer", "KxPlayer", program), program},
                  {run, program}});

  TWizard w(folder);
  TBoxAnswerer boxes;
  w.CheckServer();
  // Said on the page and in the log: no key, no code.
  auto *noKey = w.Find<QLabel>("lblNoKey");
  ASSERT_NE(noKey, nullptr);
  EXPECT_TRUE(noKey->isVisibleTo(&w.Form()));
  EXPECT_EQ(noKey->text(), "未配置更新签名公钥：更新列表未经验证，只更新数据文件");
  EXPECT_TRUE(w.Log().contains("未配置更新签名公钥：更新列表未经验证，只更新数据文件"));
  for (const char *code : {"KxPlayer", "setup"}) {
    const int r = w.RowOf(code);
    EXPECT_EQ(w.Row(r)[4], "拒绝") << code;
    EXPECT_EQ(w.RowImage(r), siFailed) << code;
    // Cut in its column, whole in the tooltip and the log.
    EXPECT_TRUE(w.List()->topLevelItem(r)->toolTip(4).contains("未配置更新签名公钥")) << code;
    EXPECT_TRUE(w.Log().contains(QStringLiteral("拒绝 %1：未配置更新签名公钥").arg(code)));
  }
  EXPECT_EQ(w.Row(w.RowOf("KxPlayer"))[3], "需要更新");
  EXPECT_EQ(w.Row(w.RowOf("setup"))[3], "需要创建");
  w.ClickNext(); // 下载更新: only the data file
  ASSERT_EQ(w.Next()->text(), "完成更新") << w.Log().toStdString();
  EXPECT_FALSE(QFile::exists(folder + "Update/KxPlayer"));
  EXPECT_FALSE(QFile::exists(folder + "Update/setup"));
  w.ClickNext(); // 完成更新
  EXPECT_EQ(boxes.Texts, QStringList{"以下文件被拒绝，未更新：KxPlayer、setup"});
  EXPECT_EQ(w.Next()->text(), "退出"); // a retry could add nothing
  EXPECT_EQ(w.Row(w.RowOf("data.txt"))[4], "更新完成");
  EXPECT_EQ(Bytes(folder + "data.txt"), data);
  EXPECT_EQ(Bytes(folder + "KxPlayer"), "the installed player");
  EXPECT_FALSE(QFile::exists(folder + "setup"));
  // Nothing was run: no version written, no program started.
  EXPECT_EQ(ReadIniValue(folder + "App.ini", "Version", "App", ""), "1.0.0.0");
  EXPECT_FALSE(QFile::exists(folder + "KxPlayer.args"));
  EXPECT_FALSE(QFile::exists(folder + "Update/setup.args"));
  EXPECT_TRUE(app.Outside().isEmpty());
}

namespace {

// An Updexa folder whose server sends the list at once and "big.dat" slowly.
struct TSlowDownload {
  updexatest::TAppFolder app;
  TTrickleServer server;
  QByteArray big;
  bool started = false;
  TSlowDownload(int size, int blockSize, int delayMs) : big(size, 'x') {
    server.blockSize = blockSize;
    server.delayMs = delayMs;
    started = server.Start();
    app.WriteIni(server.Url(), "KxPlayer");
    server.Put("files/big.dat", big, true);
    server.Put("UpdateFileList.xml", BuildList({Entry(3, 0, "big.dat", "big.dat", big)}));
  }
};

} // namespace

TEST(UpdexaWizard, ClosingDuringATransferEndsItCleanly) {
  TSlowDownload slow(4 << 20, 8 * 1024, 10);
  ASSERT_TRUE(slow.started);
  const QString folder = slow.app.Folder();
  const TTrickleServer &server = slow.server;
  const QByteArray &big = slow.big;

  TWizard w(folder);
  w.CheckServer();
  ASSERT_EQ(w.Next()->text(), "下载更新") << w.Log().toStdString();

  // Once bytes flow, the user closes the window: first answering No (the
  // download goes on), then Yes.
  auto *gauge = w.Find<QProgressBar>("pbCur");
  int closes = 0;
  bool buttonsOffMeanwhile = true;
  TBoxAnswerer boxes({QMessageBox::No, QMessageBox::Yes});
  QObject::connect(gauge, &QProgressBar::valueChanged, &w.Form(), [&](int value) {
    if (value <= 0 || closes >= 2 || boxes.Texts.size() < closes)
      return;
    buttonsOffMeanwhile = buttonsOffMeanwhile && !w.Next()->isEnabled() && !w.Pre()->isEnabled();
    if (closes == 0 || value > gauge->maximum() / 4) {
      ++closes;
      w.Form().close();
    }
  });
  w.ClickNext(); // 下载更新, returns once the transfer has ended
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(boxes.Texts, QStringList({"尚未更新完毕，要退出吗？", "尚未更新完毕，要退出吗？"}));
  EXPECT_TRUE(buttonsOffMeanwhile);
  EXPECT_TRUE(WaitFor([&] { return w.Closed(); }, 5000));
  // Cut short, tried once, and no partial file left behind.
  EXPECT_LT(server.BytesSent(), big.size());
  EXPECT_EQ(server.Requests("files/big.dat"), 1);
  EXPECT_FALSE(QFile::exists(folder + "Update/big.dat"));
  EXPECT_TRUE(QDir(folder + "Update").entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_TRUE(w.Log().contains("big.dat 下载失败")) << w.Log().toStdString();
}

TEST(UpdexaWizard, ClosingDuringTheCheckAsksNothing) {
  updexatest::TAppFolder app;
  TTrickleServer server;
  server.blockSize = 1024;
  server.delayMs = 20;
  ASSERT_TRUE(server.Start());
  app.WriteIni(server.Url(), "KxPlayer");
  QList<TListEntry> many;
  for (int i = 0; i < 200; ++i)
    many << Entry(3, 0, QString("f%1").arg(i), QString("f%1").arg(i), "x");
  server.Put("UpdateFileList.xml", BuildList(many), true);

  TWizard w(app.Folder());
  TBoxAnswerer boxes;
  auto *gauge = w.Find<QProgressBar>("pbCur");
  QObject::connect(gauge, &QProgressBar::valueChanged, &w.Form(), [&](int value) {
    if (value > 0 && !w.Closed())
      w.Form().close();
  });
  w.CheckServer();
  EXPECT_TRUE(WaitFor([&] { return w.Closed(); }, 5000));
  EXPECT_TRUE(boxes.Texts.isEmpty());
  EXPECT_EQ(server.Requests("UpdateFileList.xml"), 1);
  EXPECT_FALSE(QFile::exists(app.Folder() + "UpdateFileList.xml"));
}

TEST(UpdexaWizard, ASilentServerNeverFreezesTheWindow) {
  // A listener on 127.0.0.1 that takes connections and never answers.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  updexatest::TAppFolder app;
  app.WriteIni(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()), "KxPlayer");
  TWizard w(app.Folder());

  // The window thread keeps running its timers during the check; after a
  // while the user closes the window, which ends the check and then the window.
  QElapsedTimer gap;
  qint64 worstGap = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { worstGap = std::max(worstGap, gap.restart()); });
  QString statusMeanwhile;
  bool lockedMeanwhile = false;
  QTimer::singleShot(1500, &w.Form(), [&] {
    statusMeanwhile = w.Status();
    lockedMeanwhile = !w.Next()->isEnabled() && !w.Find<QWidget>("lstServer")->isEnabled();
    w.Next()->click(); // a second click starts no second check
    w.Form().close();
  });
  TBoxAnswerer boxes;
  gap.start();
  tick.start(20);
  w.CheckServer(); // returns once the check has ended
  tick.stop();
  EXPECT_LT(worstGap, 1000); // responsiveness, not speed
  EXPECT_TRUE(statusMeanwhile.contains(QStringLiteral("第 1 次尝试")))
      << statusMeanwhile.toStdString();
  EXPECT_TRUE(lockedMeanwhile);
  EXPECT_TRUE(boxes.Texts.isEmpty()); // nothing to lose yet: no question
  EXPECT_TRUE(WaitFor([&] { return w.Closed(); }, 5000));
  EXPECT_TRUE(w.Log().contains(QStringLiteral("下载配置文件失败"))) << w.Log().toStdString();
  EXPECT_TRUE(w.Log().contains(QStringLiteral("已取消"))) << w.Log().toStdString();
  EXPECT_EQ(w.Log().count(QStringLiteral("正在获取配置文件...")), 1);
}

TEST(UpdexaWizard, StepsLockTheControlsAndTheLogLeadsBackToTheCheck) {
  TSlowDownload slow(1 << 20, 16 * 1024, 5);
  ASSERT_TRUE(slow.started);
  const TTrickleServer &server = slow.server;

  TWizard w(slow.app.Folder());
  // A double click on the server starts the check.
  auto *servers = w.Find<QListWidget>("lstServer");
  const QRect item = servers->visualItemRect(servers->item(0));
  // (the double click event follows a press, as a real double click does)
  QTest::mouseClick(servers->viewport(), Qt::LeftButton, {}, item.center());
  QTest::mouseDClick(servers->viewport(), Qt::LeftButton, {}, item.center());
  ASSERT_TRUE(w.StepEnded());
  ASSERT_EQ(w.Page(), 1);
  ASSERT_EQ(w.Next()->text(), "下载更新");

  // While the download runs, nothing that would start a step or change the
  // next one reacts: the log and help buttons, the server list, the
  // forward and back buttons.
  bool tried = false;
  QStringList stillOn;
  int pageMeanwhile = -1;
  QObject::connect(
      w.Find<QProgressBar>("pbCur"), &QProgressBar::valueChanged, &w.Form(), [&](int value) {
        if (value <= 0 || tried)
          return;
        tried = true;
        for (const char *name : {"btnViewUpdateLog", "btnHelp", "btnNext", "btnPre", "lstServer"})
          if (w.Find<QWidget>(name)->isEnabled())
            stillOn << name;
        w.Find<QPushButton>("btnViewUpdateLog")->click();
        w.Find<QPushButton>("btnHelp")->click();
        QTest::mouseDClick(servers->viewport(), Qt::LeftButton, {}, item.center());
        pageMeanwhile = w.Page();
      });
  w.ClickNext(); // 下载更新
  ASSERT_TRUE(tried);
  EXPECT_TRUE(stillOn.isEmpty()) << stillOn.join(' ').toStdString();
  EXPECT_EQ(pageMeanwhile, 1);
  EXPECT_EQ(w.Page(), 1);
  EXPECT_EQ(w.Next()->text(), "完成更新");
  EXPECT_TRUE(w.Log().contains("所有文件均下载完成"));
  EXPECT_EQ(server.Requests("UpdateFileList.xml"), 1); // the double click started nothing
  // The forward button has the focus back once it is enabled again.
  EXPECT_TRUE(w.Next()->isEnabled());
  EXPECT_TRUE(w.Next()->hasFocus());

  w.Find<QPushButton>("btnViewUpdateLog")->click();
  EXPECT_EQ(w.Page(), 2);
  EXPECT_EQ(w.Next()->text(), "返回更新");
  w.ClickNext(); // 返回更新: the whole check again
  EXPECT_EQ(w.Page(), 1);
  EXPECT_EQ(w.Row(0)[4], "下载完成");
  EXPECT_EQ(w.RowImage(0), siDone);
  EXPECT_EQ(server.Requests("UpdateFileList.xml"), 2);
  EXPECT_EQ(server.Requests("files/big.dat"), 1);
}

TEST(UpdexaWizard, TheProgramWorksInItsOwnFolder) {
  // A copy of the program in a folder of its own reads that folder's App.ini
  // and drops the list an earlier run left there.
  QTemporaryDir dir;
  const QString folder = dir.path() + "/";
  ASSERT_TRUE(QFile::copy(testsupport::BinDir() + "Updexa", folder + "Updexa"));
  WriteIni(folder + "App.ini", {"[App]", "UrlCount=0", "UpdateFileList=list.xml"});
  testsupport::WriteFile(folder + "list.xml", "<old/>");
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.start(folder + "Updexa", {});
  ASSERT_TRUE(program.waitForStarted());
  EXPECT_TRUE(WaitFor([&] { return !QFile::exists(folder + "list.xml"); }, 10000));
  EXPECT_EQ(program.state(), QProcess::Running);
  program.terminate();
  EXPECT_TRUE(program.waitForFinished(10000));
}
