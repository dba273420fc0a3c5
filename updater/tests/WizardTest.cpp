// The wizard's course without a window: pages, steps and the back button
// after each of the user's acts, what a check reports for the window to
// show, and leaving while a step runs. Against a real nginx on 127.0.0.1.
#include "TUpdexaWizard.h"
#include "TestSupport.h"
#include "UPublic.h"
#include "UpdexaTestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace updexatest;
using testsupport::WaitFor;

namespace {

// Short bounds: no case waits for a real long timer.
// The settings are read on the side: wait until they are.
void Load(TUpdexaWizard &w) {
  QSignalSpy loaded(&w, &TUpdexaWizard::settingsLoaded);
  w.LoadSettings();
  EXPECT_TRUE(w.Busy()); // nothing starts meanwhile
  EXPECT_TRUE(loaded.wait(10000));
  EXPECT_FALSE(w.Busy());
}

TUpdexaTimeouts ShortTimeouts() {
  TUpdexaTimeouts t;
  t.CheckSeconds = 10;
  t.ConnectMs = 2000;
  t.IdleSeconds = 1;
  t.EndGraceMs = 500;
  return t;
}

// What the wizard reported, for the checks below.
struct TSeen {
  QStringList Messages, Log, Status, Rows;
  QString FirstRow;
  int Closes = 0, Asks = 0;
  bool MessageLayout = false;
  explicit TSeen(TUpdexaWizard &w) {
    QObject::connect(&w, &TUpdexaWizard::message, [this](const QString &t) { Messages << t; });
    QObject::connect(&w, &TUpdexaWizard::logLine, [this](const QString &t) { Log << t; });
    QObject::connect(&w, &TUpdexaWizard::statusText, [this](const QString &t) { Status << t; });
    QObject::connect(&w, &TUpdexaWizard::closeWanted, [this] { ++Closes; });
    QObject::connect(&w, &TUpdexaWizard::askDatabase, [this] { ++Asks; });
    QObject::connect(&w, &TUpdexaWizard::listCleared, [this] {
      FirstRow.clear();
      Rows.clear();
    });
    QObject::connect(&w, &TUpdexaWizard::messageRow,
                     [this](const QString &t, TStateImage) { FirstRow = t; });
    QObject::connect(&w, &TUpdexaWizard::listLayout, [this](bool m) { MessageLayout = m; });
    QObject::connect(&w, &TUpdexaWizard::rowsListed, [this](const QList<TFileRow> &rows) {
      for (const TFileRow &r : rows)
        Rows << QStringList{r.FileName,   r.Date,        r.Version,
                            r.LocalState, r.UpdateState, QString::number(r.Image)}
                    .join('|');
    });
  }
};

class UpdexaWizardCourse : public ::testing::Test {
protected:
  static inline std::unique_ptr<TNginx> Nginx;
  static void SetUpTestSuite() {
    Nginx = std::make_unique<TNginx>();
    ASSERT_TRUE(Nginx->Start());
    TListEntry e;
    e.FileName = "readme.txt";
    e.DestFile = "doc/readme.txt";
    e.FileURL = "files/readme.txt";
    e.DateTime = "2025/3/7 9:05:00";
    e.Version = "2.0";
    e.For("new readme");
    Nginx->Put("files/readme.txt", "new readme");
    Nginx->Put("UpdateFileList.xml", BuildList({e}));
  }
  static void TearDownTestSuite() { Nginx.reset(); }

  // An Updexa folder whose first server is the nginx and whose second
  // answers nothing at all (a closed port).
  static void WriteIni(TAppFolder &app) {
    app.WriteIni(Nginx->Url(), "KxPlayer");
    int closed = 0;
    {
      QTcpServer probe;
      ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
      closed = probe.serverPort();
    }
    const QString ini = app.Folder() + "App.ini";
    ASSERT_TRUE(WriteIniValue(ini, "App", "UrlCount", "2").Ok());
    ASSERT_TRUE(WriteIniValue(ini, "URL2", "Name", "不通的服务器").Ok());
    ASSERT_TRUE(
        WriteIniValue(ini, "URL2", "URL", QStringLiteral("http://127.0.0.1:%1/").arg(closed)).Ok());
  }

  // One act of the user; a step it starts has ended when this returns.
  static void Act(TUpdexaWizard &w, const QString &act) {
    if (act == "next")
      w.Next(0, w.ServerShown(0));
    else if (act == "next:none")
      w.Next(-1, QString());
    else if (act == "next:dead")
      w.Next(1, w.ServerShown(1));
    else if (act == "back")
      w.Back();
    else if (act == "log")
      w.ShowLog();
    else if (act == "help")
      w.ShowHelp();
    else if (act.startsWith("page:"))
      w.PageChangedByUser(act.mid(5).toInt());
    else
      ADD_FAILURE() << "unknown act " << act.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !w.Busy(); }, 30000)) << act.toStdString();
  }
};

TEST_F(UpdexaWizardCourse, PagesStepsAndTheBackButtonFollowTheUsersActs) {
  using S = TWizardStep;
  struct TCase {
    const char *Acts; // space-separated
    TWizardPage Page;
    TWizardStep Step;
    bool Back, Asks;
    const char *Said; // a message box, if any
  };
  const TCase cases[] = {
      {"", wpServer, S::wsNext, false, false, ""},
      // The forward button enables the back button even when no server is chosen.
      {"next:none", wpServer, S::wsNext, true, false, "请选择升级服务器！"},
      {"next", wpProgress, S::wsDownload, true, true, ""},
      {"next:dead", wpServer, S::wsNext, true, false, ""},
      {"next log", wpLog, S::wsRecheck, true, false, ""},
      {"next help", wpHelp, S::wsRecheck, true, false, ""},
      {"next back", wpServer, S::wsNext, false, false, ""},
      {"next page:2", wpLog, S::wsDownload, true, true, ""},
      {"next page:2 page:0", wpServer, S::wsNext, false, false, ""},
      {"log page:1", wpProgress, S::wsRecheck, true, false, ""},
      {"next next", wpProgress, S::wsInstall, true, true, ""},
      {"next next next", wpProgress, S::wsExit, true, false, ""},
      // "返回更新" checks again: on success the list, on failure the server page.
      {"next next log next", wpProgress, S::wsDownload, true, true, ""},
      {"log next", wpProgress, S::wsDownload, true, true, ""},
      {"log next:dead", wpServer, S::wsNext, false, false, ""},
      {"log next:none", wpServer, S::wsNext, false, false, "请选择升级服务器！"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Acts);
    TAppFolder app;
    WriteIni(app);
    TUpdexaWizard w(app.Folder());
    w.SetTimeouts(ShortTimeouts());
    Load(w);
    TSeen seen(w);
    for (const QString &act : QString::fromUtf8(c.Acts).split(' ', Qt::SkipEmptyParts))
      Act(w, act);
    EXPECT_EQ(w.Page(), c.Page);
    EXPECT_EQ(w.Step(), c.Step);
    EXPECT_EQ(w.BackEnabled(), c.Back);
    EXPECT_EQ(w.AsksBeforeClose(), c.Asks);
    EXPECT_FALSE(w.Busy());
    EXPECT_EQ(seen.Messages.join(','), QString::fromUtf8(c.Said));
    EXPECT_EQ(seen.Closes, 0);
    EXPECT_TRUE(app.Outside().isEmpty());
  }
}

TEST_F(UpdexaWizardCourse, ACheckReportsWhatTheWindowShows) {
  TAppFolder app;
  WriteIni(app);
  // A list and signature of an earlier run are dropped with the settings.
  testsupport::WriteFile(app.Folder() + "UpdateFileList.xml", "<old/>");
  testsupport::WriteFile(app.Folder() + "UpdateFileList.xml.sig", "old");
  TUpdexaWizard w(app.Folder());
  w.SetTimeouts(ShortTimeouts());
  Load(w);
  EXPECT_FALSE(QFile::exists(app.Folder() + "UpdateFileList.xml"));
  EXPECT_FALSE(QFile::exists(app.Folder() + "UpdateFileList.xml.sig"));
  EXPECT_EQ(w.ServerNames(), (QStringList{"测试服务器", "不通的服务器"}));
  EXPECT_TRUE(w.ServerShown(2).isEmpty());
  TSeen seen(w);
  QString current, latest, date;
  QObject::connect(&w, &TUpdexaWizard::currentVersionShown, [&](const QString &v) { current = v; });
  QObject::connect(&w, &TUpdexaWizard::latestVersionShown, [&](const QString &v, const QString &d) {
    latest = v;
    date = d;
  });

  Act(w, "next:dead");
  EXPECT_EQ(seen.FirstRow, "下载配置文件失败");
  EXPECT_TRUE(seen.MessageLayout);
  EXPECT_EQ(seen.Status.last(), "下载配置文件失败");
  EXPECT_EQ(seen.Log.mid(0, 1), QStringList{"正在获取配置文件..."});
  EXPECT_TRUE(seen.Log.contains("下载配置文件失败"));
  EXPECT_EQ(current, "1.0.0.0");

  seen.Log.clear();
  Act(w, "next");
  EXPECT_FALSE(seen.MessageLayout);
  EXPECT_EQ(seen.Rows, QStringList{"readme.txt|2025-03-07|2.0|需要创建|未下载|0"});
  EXPECT_EQ(seen.Log, (QStringList{"正在获取配置文件...",
                                   "未配置更新签名公钥：更新列表未经验证，只更新数据文件",
                                   "下载配置文件成功", "共有 1 个可用更新"}));
  EXPECT_EQ(seen.Status.last(), "共有 1 个可用更新");
  EXPECT_TRUE(latest.isEmpty()); // no entry of the program itself
  EXPECT_TRUE(date.isEmpty());

  Act(w, "next"); // 下载更新
  EXPECT_EQ(w.DownloadedCount(), 1);
  EXPECT_TRUE(w.CurrentFile().isEmpty());
  EXPECT_TRUE(seen.Log.contains("正在下载 readme.txt..."));
  Act(w, "next"); // 完成更新
  EXPECT_EQ(w.UpdatedCount(), 1);
  EXPECT_EQ(testsupport::ReadFile(app.Folder() + "doc/readme.txt"), "new readme");
  EXPECT_TRUE(seen.Log.contains("所有文件均更新成功"));
  EXPECT_EQ(seen.Asks, 0); // no database update program
  EXPECT_TRUE(seen.Messages.isEmpty());
  Act(w, "next"); // 退出
  EXPECT_EQ(seen.Closes, 1);
}

TEST_F(UpdexaWizardCourse, LeavingDuringAStepEndsItFirst) {
  // A server that takes the connection and never answers: the check waits
  // until the user leaves, which ends it; then the wizard asks to close.
  TAppFolder app;
  const QString hang = testsupport::TestHttpBase() + "/hang?seconds=30&x=";
  app.WriteIni(hang, "KxPlayer");
  TUpdexaWizard w(app.Folder());
  TUpdexaTimeouts t = ShortTimeouts();
  t.IdleSeconds = 20; // only the user's leaving can end this check soon
  w.SetTimeouts(t);
  Load(w);
  TSeen seen(w);
  bool leftMeanwhile = true, asked = true;
  QObject::connect(&w, &TUpdexaWizard::transferTry, [&](int n) {
    if (n != 1)
      return;
    asked = w.AsksBeforeClose();       // nothing to lose yet
    leftMeanwhile = w.Leave();         // not yet: the check still runs
    EXPECT_FALSE(w.Leave());           // asked twice, still not
    EXPECT_FALSE(w.AsksBeforeClose()); // the user has answered already
  });
  Act(w, "next");
  EXPECT_FALSE(asked);
  EXPECT_FALSE(leftMeanwhile);
  EXPECT_TRUE(WaitFor([&] { return seen.Closes == 1; }, 5000));
  EXPECT_TRUE(w.Leave()); // the close that follows goes through
  EXPECT_EQ(seen.FirstRow, "下载配置文件失败");
  EXPECT_TRUE(seen.Log.join('\n').contains("已取消")) << seen.Log.join('\n').toStdString();
}

} // namespace

namespace {

// A huge UrlCount is read as 100, said in the log, and the start neither
// hangs nor holds the window thread; a journal a killed installation left is
// undone at the start.
TEST(UpdexaWizardStart, BoundsTheCountsAndRecoversAKilledInstallation) {
  TAppFolder app;
  app.WriteIni("http://127.0.0.1:1/", "KxPlayer");
  const QString ini = app.Folder() + "App.ini";
  ASSERT_TRUE(WriteIniValue(ini, "App", "UrlCount", "2147483647").Ok());
  ASSERT_TRUE(WriteIniValue(ini, "App", "DBCount", "200000").Ok());
  // A run killed after moving the old file aside and the new one in.
  ASSERT_TRUE(testsupport::WriteFile(app.Folder() + "data.txt", "new"));
  ASSERT_TRUE(testsupport::WriteFile(app.Folder() + "Update/.install-backup/data.txt", "old"));
  ASSERT_TRUE(
      testsupport::WriteFile(app.Folder() + "Update/.install-journal",
                             "UpdexaInstallJournal 1\nplacing\nV2.0\n"
                             "data.txt Update/data.txt Update/.install-backup/data.txt 1 \n"));
  TUpdexaWizard w(app.Folder());
  QStringList log;
  QObject::connect(&w, &TUpdexaWizard::logLine, [&](const QString &l) { log << l; });
  Load(w);
  EXPECT_EQ(w.ServerNames().size(), 1); // only URL1 has a name and an address
  EXPECT_EQ(log.filter(QStringLiteral("按 100 读取")).size(), 2) << log.join('\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("上次更新未完成，已恢复原来的文件")));
  EXPECT_EQ(testsupport::ReadFile(app.Folder() + "data.txt"), "old");
  EXPECT_EQ(testsupport::ReadFile(app.Folder() + "Update/data.txt"), "new");
  EXPECT_FALSE(QFile::exists(app.Folder() + "Update/.install-journal"));
  EXPECT_EQ(w.Settings().AppVersion, "1.0.0.0");
}

} // namespace
