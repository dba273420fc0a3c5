// The help and web commands and the ticker's links through the real
// xdg-open: a recording handler is the default for web addresses and HTML
// in a temporary XDG data and config home, and what it was handed is read
// back.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "TAdTickerBar.h"
#include "TFrmMain.h"
#include "TestWindow.h"
#include "TestSupport.h"
#include "WindowRules.h"

namespace {

using testsupport::WaitFor;

// Each test triggers a menu action or a click, xdg-open starts the recording script, and the
// script adds the address to a log that Opened polls. The handler setup is made once for the
// suite, while the log and the window are new for each test.
class Web : public ::testing::Test {
protected:
  // One folder serves the whole suite: it is created on the first call and lives until the process
  // exits, so the XDG paths set once stay valid for later tests.
  static QTemporaryDir &Home() {
    static QTemporaryDir home;
    return home;
  }
  static QString Log() { return Home().filePath("opened.log"); }
  static void SetUpTestSuite() {
    const QString home = Home().path();
    QDir().mkpath(home + "/data/applications");
    QDir().mkpath(home + "/config");
    const QString recorder = home + "/record";
    // The script appends its first argument and a line break, so one opened address makes one log
    // line.
    ASSERT_TRUE(testsupport::WriteFile(
        recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Log().toUtf8() + "'\n"));
    // The Exec entry runs this file directly, so it needs the execute bit; the call replaces the
    // whole permission set, hence read and write are named again.
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(testsupport::WriteFile(
        home + "/data/applications/vidora-record.desktop",
        "[Desktop Entry]\nType=Application\nName=Record\nExec=" + recorder.toUtf8() +
            " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"));
    ASSERT_TRUE(testsupport::WriteFile(home + "/config/mimeapps.list",
                                       "[Default Applications]\n"
                                       "x-scheme-handler/http=vidora-record.desktop\n"
                                       "x-scheme-handler/https=vidora-record.desktop\n"
                                       "text/html=vidora-record.desktop\n"));
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    // xdg-open can take its browser from this variable, which would bypass the recorder.
    qunsetenv("BROWSER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
  }
  void SetUp() override { QFile::remove(Log()); }
  TFrmMain &Start() { return win.Start(); }
  // The lines the handler was given, once count of them arrived.
  static QStringList Opened(int count) {
    QStringList lines;
    // Each poll reads the whole log again, and a missing log counts as empty. After 10 seconds the
    // lines found so far are returned, perhaps fewer than count, so callers check the size.
    WaitFor([&] {
      QFile f(Log());
      lines = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                          : QStringList();
      return lines.size() >= count;
    }, 10000);
    return lines;
  }

  TTestWindow win;
  // Bound to members of win, which must therefore be declared first.
  QTemporaryDir &app = win.app;
  std::unique_ptr<TFrmMain> &w = win.w;
};

TEST_F(Web, TheMakersPagesOpenInTheBrowser) {
  Start();
  w->Action("actHelpHomePage")->trigger();
  QStringList opened = Opened(1);
  ASSERT_EQ(opened.size(), 1);
  // The home page is a bare host name: it opens as an https address.
  EXPECT_EQ(opened[0], WebAddress(VIDORA_TEST_HOME_PAGE));
  EXPECT_TRUE(opened[0].startsWith("https://"));
  w->Action("actHelpBBS")->trigger();
  opened = Opened(2);
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1], VIDORA_TEST_BBS_URL);
}

TEST_F(Web, TheHelpPageOfTheProgramFolder) {
  ASSERT_TRUE(QFile::copy(testsupport::BinDir() + "help.html", app.filePath("help.html")));
  Start();
  w->Action("actHelpHelp")->trigger();
  const QStringList opened = Opened(1);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].endsWith(app.filePath("help.html"))) << opened[0].toStdString();
  // A real help in Chinese, not a placeholder.
  QFile help(app.filePath("help.html"));
  ASSERT_TRUE(help.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(help.readAll());
  for (const char *topic : {"全屏显示", "最小界面", "窗体居前", "桌面播放", "更换皮肤", "播放列表"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
}

TEST_F(Web, OnlyWebLinksOfTheTickerOpen) {
  QStatusBar bar;
  bar.resize(2000, 20);
  bar.show();
  TAdTickerBar ticker(&bar);
  ticker.ShowLinks({"坏 javascript:alert(1)", "相对 /relative/page", "文件 file:///etc/passwd",
                    "空", "好 http://127.0.0.1/ok"});
  ticker.tmrSP.stop();
  for (QLabel *pane : ticker.AdPanes) {
    pane->show();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), pane->mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &release);
  }
  const QStringList opened = Opened(1);
  // Opened(1) returns at the first line, so a later second address is caught only by waiting and
  // reading again.
  QTest::qWait(1500); // anything else would have come by now
  EXPECT_EQ(Opened(1), QStringList({"http://127.0.0.1/ok"}));
  EXPECT_EQ(opened, QStringList({"http://127.0.0.1/ok"}));
}

} // namespace
