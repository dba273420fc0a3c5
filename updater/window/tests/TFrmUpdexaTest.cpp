// The update wizard driven as a user would: its pages, buttons and messages,
// and whole updates against a real nginx on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>

#include "TestSupport.h"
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

TEST(UpdexaWizard, ClosingAsksOnlyWhileAnUpdateIsUnfinished) {
  struct TCase {
    const char *caption;
    bool asks;
  };
  for (const TCase &c : {TCase{"下一步", false}, TCase{"退出", false}, TCase{"返回更新", false},
                         TCase{"下载更新", true}, TCase{"完成更新", true}}) {
    SCOPED_TRACE(c.caption);
    TPlainFolder app({"[App]", "UrlCount=0"});
    TWizard w(app.Folder());
    w.Next()->setText(QString::fromUtf8(c.caption));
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
