// The main window's commands: the action list, the five menus, the toolbar,
// the key map, the video context menu, the open-URL dialog, the stay-on-top
// menu and the help and web commands (through the real xdg-open).
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "TFrmMain.h"
#include "TFrmOpenURL.h"
#include "TFrmOption.h"
#include "TMapFile.h"
#include "TMediaGraph.h"
#include "TestSupport.h"
#include "UPublic.h"

namespace {

using testsupport::WaitFor;

// Starts a main window on an empty application folder, so the tests meet the default settings. A
// test may close the window and call SetUp again to play a second start: folder and instance name
// stay the same for the whole test.
class Commands : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Set before the first window is built, since SetUpTestSuite runs ahead of every SetUp.
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
  }
  void SetUp() override {
    TStartOptions o;
    // The slash is added because path() gives the folder without one.
    o.AppFolder = app.path() + "/";
    o.InstanceName = instance;
    w = std::make_unique<TFrmMain>(o);
    w->show();
  }
  void TearDown() override {
    // A failed start leaves w null, and the cleanup below still has to run.
    if (w)
      w->close();
    w.reset();
    // The names follow from the instance alone, so they can be worked out after the window is
    // gone. The shared memory block would otherwise outlive the test program.
    const TMapFile names(instance);
    shm_unlink(names.BlockName().toUtf8().constData());
    QFile::remove(names.LockPath());
  }
  QAction *Act(const char *name) {
    QAction *a = w->Action(QString::fromLatin1(name));
    // An unknown name is reported here, but the test goes on with a null pointer; the loop over
    // the action list therefore asserts again.
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  QString Status() { return w->findChild<QLabel *>("lblInfoInfo")->text(); }
  // A key as the user presses it on the focused control.
  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget *on = nullptr) {
    // The widget passed in wins, then the one with the focus, then the main window, so a key has a
    // target even when nothing is focused.
    QWidget *target =
        on ? on : (QApplication::focusWidget() ? QApplication::focusWidget() : w.get());
    QTest::keyClick(target, Qt::Key(key), mods);
  }
  // Plain menu texts in order ("-" for a separator), hidden items left out.
  static QStringList Items(const QMenu *menu) {
    QStringList out;
    for (QAction *a : menu->actions()) {
      // Only the hidden items are dropped, not the separators around them, so two "-" can stand
      // side by side in the expected lists.
      if (!a->isVisible())
        continue;
      out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return out;
  }

  QTemporaryDir app;
  // Constant for the whole test: a second SetUp starts under the same name as the first.
  const QString instance = "kxcmd-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::unique_ptr<TFrmMain> w;
};

TEST_F(Commands, TheActionList) {
  struct Row {
    const char *name, *category, *caption, *hint, *shortcut;
    bool enabled, visible;
  } rows[] = {
      {"actFileOpen", "actFile", "打开文件", "打开文件", "Ctrl+O", true, true},
      {"actFileOpenURL", "actFile", "打开URL", "", "Ctrl+U", true, true},
      {"actFileRename", "actFile", "批量重命名", "", "", true, true},
      {"actFileSetup", "actFile", "高级设置", "高级设置", "", true, true},
      {"actFileExit", "actFile", "退出", "", "Ctrl+X", true, true},
      {"actPlayPlay", "actPlay", "播放文件(&P)", "播放文件", "", false, true},
      {"actPlayPause", "actPlay", "暂停播放", "暂停播放", "", false, true},
      {"actPlayStop", "actPlay", "停止播放(&S)", "停止播放", "", false, true},
      {"actPlayDesktop", "actPlay", "桌面播放", "", "", true, true},
      {"actPlayPL", "actPlay", "播放列表(&L)", "播放列表", "", true, true},
      {"actPlayCapturePic", "actPlay", "抓图(&C)", "抓图", "", false, false},
      {"actVideoShow", "actVideo", "显示视频(&V)", "显示视频", "", true, true},
      {"actVideoStart", "actVideo", "开始录像", "开始录像", "", true, true},
      {"actVideoStop", "actVideo", "停止录像/视频(&S)", "", "", false, true},
      {"actVideoCompress", "actVideo", "压缩", "", "", true, true},
      {"actVideoCamera", "actVideo", "数码相机", "数码相机", "", true, true},
      {"actViewFullScreen", "actView", "全屏显示  Ctrl+Enter", "全屏显示", "", true, true},
      {"actViewMinForm", "actView", "最小界面", "", "", true, true},
      {"actViewTopWindow", "actView", "窗体居前", "", "", true, true},
      {"actViewHideAD", "actView", "隐藏广告", "", "", true, false},
      {"actPLPlayFile", "actPl", "播放选中文件", "", "", false, true},
      {"actPLDelFile", "actPl", "从列表中删除", "", "Del", false, true},
      {"actPLSave", "actPl", "保存播放列表", "", "Ctrl+S", true, true},
      {"actPLLoad", "actPl", "载入播放列表", "", "Ctrl+L", true, true},
      {"actPLOpenDir", "actPl", "打开文件目录", "", "", false, true},
      {"actPLClear", "actPl", "清除播放列表", "", "", true, true},
      {"actPLPlayMode", "actPl", "", "", "", true, true},
      {"actPLPrev", "actPl", "上一个", "", "", true, true},
      {"actPLNext", "actPl", "下一个", "", "", true, true},
      {"actHelpHomePage", "actHelp", "访问主页(&W)", "", "", true, true},
      {"actHelpBBS", "actHelp", "官方论坛(&B)", "", "", true, true},
      {"actHelpSearch", "actHelp", "影视搜索", "", "", true, true},
      {"actHelpUpdexa", "actHelp", "检测更新", "", "", true, true},
      {"actHelpQuickHelp", "actHelp", "快速入门", "", "", true, true},
      {"actHelpHelp", "actHelp", "帮助主题(&H)", "", "", true, true},
      {"actHelpAboutSoft", "actHelp", "关于播放器(&A)", "", "", true, true},
      {"actHelpAboutMe", "actHelp", "关于我们", "", "", true, true},
  };
  // The capture commands follow the device lists (the test devices fill
  // both), which are made on the side.
  ASSERT_TRUE(WaitFor([&] { return w->FrmOption()->DevicesReady(); }, 20000));
  for (const Row &r : rows) {
    QAction *a = Act(r.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->property("Category").toString(), r.category) << r.name;
    EXPECT_EQ(a->text(), QString::fromUtf8(r.caption)) << r.name;
    // The hint is kept as the action's status tip.
    EXPECT_EQ(a->statusTip(), QString::fromUtf8(r.hint)) << r.name;
    // An action without a shortcut gives an empty text, which matches the empty column.
    EXPECT_EQ(a->shortcut().toString(), r.shortcut) << r.name;
    // Without this condition actViewHideAD would fail: its row says enabled, but it is hidden.
    if (r.visible) { // Qt reports a hidden action as disabled
      EXPECT_EQ(a->isEnabled(), r.enabled) << r.name;
    }
    EXPECT_EQ(a->isVisible(), r.visible) << r.name;
  }
  // Menus and toolbar share one action object, so a change of its state shows in both at once.
  EXPECT_EQ(w->findChildren<QAction *>("actPlayPlay").size(), 1) << "one action per command";
}

TEST_F(Commands, MenusToolbarAndPopup) {
  const QMenuBar *bar = w->menuBar();
  QStringList tops;
  for (QAction *a : bar->actions())
    tops << a->text();
  EXPECT_EQ(tops, (QStringList{"【文件】", "【播放】", "【视频】", "【显示】", "【帮助】"}));
  // Counts the top menus from the left, starting at 0 for 【文件】.
  auto menu = [&](int i) { return bar->actions().at(i)->menu(); };
  EXPECT_EQ(Items(menu(0)),
            (QStringList{"打开文件", "打开URL", "-", "批量重命名", "高级设置", "-", "退出"}));
  EXPECT_EQ(Items(menu(1)), (QStringList{"播放文件(&P)", "暂停播放", "停止播放(&S)",
                                         "桌面播放",     "-",        "播放列表(&L)",
                                         "播放模式",     "-",        "-",
                                         "播放速度",     "设置A点",  "设置B点",
                                         "取消AB循环",   "-",        "下一帧",
                                         "上一帧",       "-",        "音画同步",
                                         "字幕延迟",     "文件属性", "-",
                                         "画面比例",     "画面旋转"}))
      << "抓图 is hidden at start; the daily commands follow";
  EXPECT_EQ(Items(menu(2)), (QStringList{"显示视频(&V)", "-", "开始录像", "停止录像/视频(&S)", "-",
                                         "压缩", "数码相机"}));
  EXPECT_EQ(Items(menu(3)),
            (QStringList{"全屏显示  Ctrl+Enter", "窗体居前", "最小界面", "-", "更换皮肤"}));
  EXPECT_EQ(Items(menu(4)),
            (QStringList{"访问主页(&W)", "官方论坛(&B)", "影视搜索", "检测更新", "-", "快速入门",
                         "帮助主题(&H)", "-", "关于播放器(&A)", "关于我们"}));
  auto *top = w->findChild<QMenu *>("N27");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Items(top), (QStringList{"从不", "始终", "播放时"}));
  // Nothing is stored in the new folder yet, so this is the default mode.
  EXPECT_TRUE(top->actions().at(0)->isChecked());

  QStringList tools;
  auto *tb = w->findChild<QToolBar *>("tbControl");
  // The buttons carry the short icon text, not the menu caption: 打开 here, 打开文件 in the menu.
  for (QAction *a : tb->actions())
    if (a->isVisible())
      tools << (a->isSeparator() ? QStringLiteral("-") : a->iconText());
  // Entries 0 to 3 are compared here and those from 6 on below; entries 4 and 5 are not looked at.
  EXPECT_EQ(tools.mid(0, 4), (QStringList{"打开", "播放", "暂停", "停止"}));
  // The empty text at the end belongs to the volume bar, whose action has no caption.
  EXPECT_EQ(tools.mid(6), (QStringList{"视频", "录像", "全屏", "列表", "-", "设置", ""}))
      << "抓图 is hidden at start; the volume bar ends the row";

  auto *popup = w->findChild<QMenu *>("PopupMenuVideo");
  ASSERT_NE(popup, nullptr);
  // Runs the popup's handler by name without opening the menu, which would wait for the user. The
  // handler sets what is visible and enabled, so it has to run before the items are read.
  QMetaObject::invokeMethod(w.get(), "PopupMenuVideoPopup");
  EXPECT_EQ(Items(popup),
            (QStringList{"播放文件(&P)", "暂停播放", "停止播放/录像/视频", "播放列表(&L)", "-",
                         "显示视频(&V)", "开始录像", "-", "-", "全屏显示  Ctrl+Enter", "最小界面",
                         "-", "-", "画面比例", "画面旋转", "-", "音轨", "字幕"}))
      << "the exit item shows in full screen and the minimal interface only; the tracks end it";
  // In full screen the minimal interface and the list are off until the menu
  // opens again in the window.
  Act("actViewFullScreen")->setChecked(true);
  // The handler reads the mode when it runs, so it is called again after each change of the check
  // mark.
  QMetaObject::invokeMethod(w.get(), "PopupMenuVideoPopup");
  EXPECT_TRUE(w->findChild<QAction *>("PopupMenuVideoExit")->isVisible());
  EXPECT_FALSE(Act("actViewMinForm")->isEnabled());
  EXPECT_FALSE(Act("actPlayPL")->isEnabled());
  // setChecked changes the check mark without sending triggered. Leaving full screen this way does
  // not yet bring the list command back, as the next check shows.
  Act("actViewFullScreen")->setChecked(false);
  EXPECT_FALSE(Act("actPlayPL")->isEnabled());
  QMetaObject::invokeMethod(w.get(), "PopupMenuVideoPopup");
  EXPECT_TRUE(Act("actPlayPL")->isEnabled());
  EXPECT_TRUE(Act("actViewMinForm")->isEnabled());
  // The popup's stop follows the action.
  EXPECT_FALSE(w->findChild<QAction *>("PopupMenuVideoStop")->isEnabled());
}

TEST_F(Commands, KeyMap) {
  QTemporaryDir media;
  const QString file = media.filePath("clip.avi");
  // The clip has to outlast the key presses below, because the graph is still expected to be
  // playing after them.
  ASSERT_TRUE(testsupport::MakeMediaFile(file, "avi", 6));
  // Space with nothing chosen does nothing, and a focused button is not clicked.
  auto *tb = w->findChild<QToolBar *>("tbControl");
  // The button is looked up through its action, since the toolbar makes the button itself.
  QToolButton *openButton = qobject_cast<QToolButton *>(tb->widgetForAction(Act("actFileOpen")));
  ASSERT_NE(openButton, nullptr);
  int opened = 0;
  // The open dialog would wait: count the click instead.
  QObject::disconnect(Act("actFileOpen"), nullptr, w.get(), nullptr);
  // The line above cuts only the connections that end in the main window; this counter then takes
  // their place.
  QObject::connect(Act("actFileOpen"), &QAction::triggered, [&] { ++opened; });
  // Qt clicks a focused button on Space, so this is where the key map has to step in first.
  openButton->setFocus();
  Press(Qt::Key_Space, Qt::NoModifier, openButton);
  EXPECT_EQ(opened, 0) << "Space went to the key map, not to the button";

  w->AddFileToList(file, TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] { return Status() == "播放"; }, 5000));
  ASSERT_EQ(w->Graph().State(), TMediaGraph::gsPlaying);
  // The same key on the same button now pauses, because a file is playing.
  Press(Qt::Key_Space, Qt::NoModifier, openButton);
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPaused);
  EXPECT_EQ(Status(), "暂停");
  // No widget is named here, so the key goes to whatever has the focus.
  Press(Qt::Key_Space);
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPlaying) << "Space while paused resumes";
  // Three presses of Space in all, and the button has still not been clicked.
  EXPECT_EQ(opened, 0);

  // Esc in the window and Ctrl+Shift+Enter change nothing.
  Press(Qt::Key_Escape);
  // Ctrl+Enter is the full-screen key; with Shift held as well it must not count as that key.
  Press(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(Act("actViewFullScreen")->isChecked());
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPlaying);

  // Page Up / Page Down step the list.
  const QString second = media.filePath("second.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(second, "avi", 2));
  // AddOnly puts the file behind the first without playing it, so the current entry is still 0
  // when Page Down is pressed.
  w->AddFileToList(second, TPlayList::AddOnly);
  ASSERT_EQ(w->PlayList().Count(), 2);
  Press(Qt::Key_PageDown);
  EXPECT_EQ(w->PlayList().Current(), 1);
  Press(Qt::Key_PageUp);
  EXPECT_EQ(w->PlayList().Current(), 0);
}

TEST_F(Commands, OpenUrlDialog) {
  // The dialog is answered by the test: type, then OK or cancel.
  auto answer = [&](const QString &text, bool ok) {
    // Set up before the command is triggered, because the trigger does not return until the dialog
    // is closed; the timer fires inside the dialog's own event loop. The text and the choice are
    // copied, so the callback does not lean on this call's variables.
    QTimer::singleShot(0, [&, text, ok] {
      auto *dlg = w->findChild<TFrmOpenURL *>();
      // On the first use the dialog may not be made yet, and later it may exist but still be
      // hidden.
      if (!dlg || !dlg->isVisible()) {
        // One more try after 20 milliseconds. If there is still no dialog, the assertion ends just
        // this callback.
        QTimer::singleShot(20, [&, text, ok] {
          auto *d = w->findChild<TFrmOpenURL *>();
          ASSERT_NE(d, nullptr);
          d->cmbURL->setEditText(text);
          (ok ? d->btnOK : d->btnCancel)->click();
        });
        return;
      }
      dlg->cmbURL->setEditText(text);
      (ok ? dlg->btnOK : dlg->btnCancel)->click();
    });
    Act("actFileOpenURL")->trigger();
  };
  answer("", true);
  EXPECT_EQ(Status(), "文件不存在") << "an empty address";
  auto *dlg = w->findChild<TFrmOpenURL *>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->windowTitle(), "打开URL");
  // The empty address was not taken into the list.
  EXPECT_EQ(dlg->cmbURL->count(), 0);

  // A dead address on this machine: played as typed, not added to the list.
  const QString url = "  http://127.0.0.1:9/nothing.mp4";
  // The address starts with two blanks, which must be gone both from what is opened and from the
  // history.
  answer(url, true);
  EXPECT_EQ(w->CurrentFile(), url.trimmed()) << "opened without the blanks";
  // An address is not looked up as a file on disk, so the message of the empty case must not come
  // again.
  EXPECT_NE(Status(), "文件不存在");
  EXPECT_EQ(w->PlayList().Count(), 0);
  EXPECT_EQ(dlg->History(), QStringList{url.trimmed()}) << "stored trimmed";
  // Differs from the first address only in the case of the scheme, and counts as the same entry.
  answer("HTTP://127.0.0.1:9/nothing.mp4", true);
  EXPECT_EQ(dlg->cmbURL->count(), 1) << "listed once";
  // Completion keeps the case typed: no entry completes another case.
  QCompleter *completer = dlg->cmbURL->completer();
  ASSERT_NE(completer, nullptr);
  // The entry is stored as first typed, in small letters, so the prefix in capitals finds nothing
  // and the same prefix in small letters finds it.
  completer->setCompletionPrefix("HTTP://127.0.0.1:9/n");
  EXPECT_EQ(completer->completionCount(), 0);
  completer->setCompletionPrefix("http://127.0.0.1:9/n");
  EXPECT_EQ(completer->completionCount(), 1);
  // A new address this time, so only the cancel can keep the count at 1.
  answer("http://127.0.0.1:9/other", false);
  EXPECT_EQ(dlg->cmbURL->count(), 1) << "cancel adds nothing";
}

TEST_F(Commands, StayOnTopMenuIsStored) {
  auto *top = w->findChild<QMenu *>("N27");
  // The stored number is the item's place plus one: item 1 writes "2", item 2 writes "3".
  top->actions().at(1)->trigger();
  // The default is an empty text, so a missing entry cannot pass for a stored mode.
  EXPECT_EQ(ReadIniValue(app.filePath("System.ini"), "Form", "TopWindowMode", ""), "2");
  EXPECT_TRUE(top->actions().at(1)->isChecked());
  // Choosing one item takes the check mark off the one before.
  EXPECT_FALSE(top->actions().at(0)->isChecked());
  top->actions().at(2)->trigger();
  EXPECT_EQ(ReadIniValue(app.filePath("System.ini"), "Form", "TopWindowMode", ""), "3");
  // The next start checks the stored mode.
  w->close();
  // SetUp builds the new window before the assignment to w destroys the old one, so the old one
  // has to be closed first.
  SetUp();
  EXPECT_TRUE(w->findChild<QMenu *>("N27")->actions().at(2)->isChecked());
}

// The stored mode checks its item; a number outside 1..3 checks none, and
// text that is no number counts as "1".
TEST_F(Commands, StoredStayOnTopModeChecksItsItemOrNone) {
  // The second number is the place of the item that must be checked, and -1 stands for none: "3"
  // checks item 2, "7" checks nothing.
  const std::pair<const char *, int> cases[] = {{"1", 0},  {"2", 1},   {"3", 2},  {"7", -1},
                                                {"0", -1}, {"-1", -1}, {"abc", 0}};
  for (auto [stored, item] : cases) {
    SCOPED_TRACE(stored);
    // Closes the window of the round before, or in the first round the one that the test
    // framework's own SetUp made.
    w->close();
    // The value has to be in the file before SetUp builds the window that is to read it.
    ASSERT_TRUE(WriteIniValue(app.filePath("System.ini"), "Form", "TopWindowMode", stored));
    SetUp();
    // Looked up anew in each round, because the menu and its actions belong to the window just
    // built.
    const QList<QAction *> items = w->findChild<QMenu *>("N27")->actions();
    ASSERT_EQ(items.size(), 3);
    // An item of -1 equals no i, so then all three must be unchecked; otherwise exactly one is
    // checked.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(items[i]->isChecked(), i == item) << items[i]->text().toStdString();
  }
}

} // namespace
