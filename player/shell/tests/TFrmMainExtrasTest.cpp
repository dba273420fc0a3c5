// The rate, A-B repeat, frame-step and sync commands of the real main window
// on real media: each from its menu item and from its key, with the
// positions the graph reports; the rate over the session bus as well.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "TMediaGraph.h"
#include "TMprisService.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "UHttp.h"

namespace {

using testsupport::WaitFor;

// One tick is 100 ns, so a second is 10,000,000 ticks, and a frame at 25 pictures a second is
// 400,000 ticks or 40 ms. The tolerances below are fractions of these two.
constexpr TMediaTime kSecond = 10'000'000;
constexpr TMediaTime kFrame = kSecond / 25;

// The media files are made once for the suite, while SetUp opens a new window for each test. The
// tests drive that window through Click, Press and Act, then wait with WaitFor, because opening,
// seeking and stepping finish in the event loop after the command has returned.
class Extras : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The environment is set before the first window opens. GStreamer's fakesink throws the sound
    // away, but with sync=true it keeps to the clock, so playback takes real time and the position
    // checks mean something without a sound device.
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    media = new QTemporaryDir;
    first = media->filePath("一.mp4");
    second = media->filePath("二.mp4");
    // The first file lasts 6 seconds and the second 2. The result is kept in a flag, so that SetUp
    // can fail each test with a clear message.
    made =
        testsupport::MakeMediaFile(first, "mp4", 6) && testsupport::MakeMediaFile(second, "mp4", 2);
  }
  // Deleting the QTemporaryDir also removes the files in it.
  static void TearDownTestSuite() { delete media; }
  void SetUp() override {
    ASSERT_TRUE(made) << "the test media could not be made";
    t.Start();
    // Borrowed from t, which owns the window. A test that calls t.Start again has to set w anew,
    // as the decoder test does.
    w = t.w.get();
  }

  QAction *Act(const char *name) {
    QAction *a = w->Action(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failure the
    // caller gets null.
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // The item of that caption in 【播放】 or one of its submenus.
  QAction *Item(const char *menuName, const char *caption) {
    auto *menu = w->findChild<QMenu *>(QString::fromLatin1(menuName));
    EXPECT_NE(menu, nullptr) << menuName;
    if (!menu)
      return nullptr;
    // Looks at the direct entries of the named menu and does not descend, so a submenu's commands
    // are reached through the submenu's own object name, such as mnuPlayRate. The caption must
    // match exactly.
    for (QAction *a : menu->actions())
      if (a->text() == QString::fromUtf8(caption))
        return a;
    ADD_FAILURE() << "no item " << caption << " in " << menuName;
    return nullptr;
  }
  void Click(const char *menuName, const char *caption) {
    if (QAction *a = Item(menuName, caption))
      a->trigger();
  }
  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w, Qt::Key(key), mods);
  }
  QString Info() {
    auto *l = w->findChild<QLabel *>("lblInfoExtras");
    // A hidden or absent label counts as empty text, so comparing with "" checks that the user
    // sees nothing.
    return l && l->isVisible() ? l->text() : QString();
  }
  TMediaTime Pos() { return w->Graph().CurrentPosition(); }
  bool Plays(const QString &file) {
    // Both conditions are needed: during a change of file, the playing state alone could still
    // belong to the file before.
    return WaitFor(
        [&] { return w->CurrentFile() == file && w->Graph().State() == TMediaGraph::gsPlaying; },
        10000);
  }
  // The list must not be empty, as its first file is the one expected to play. The second wait
  // ends when the graph is idle and the position has left zero, so commands that follow meet a
  // running picture. A failed ASSERT here leaves this helper, not the calling test.
  void PlayFiles(const QStringList &files) {
    w->AddFilesToList(files, TPlayList::AddAndPlay);
    ASSERT_TRUE(Plays(files.first()));
    ASSERT_TRUE(WaitFor([&] { return !w->Graph().Busy() && Pos() > 0; }, 8000));
  }
  // Pauses first and seeks afterwards, so the position stays put once the graph is no longer busy.
  // The frame-step test calls this a second time with the graph already paused, and still expects
  // gsPaused after the command.
  void PauseAt(TMediaTime at) {
    Act("actPlayPause")->trigger();
    ASSERT_TRUE(WaitFor([&] { return w->Graph().State() == TMediaGraph::gsPaused; }));
    w->Control().SeekTo(at);
    ASSERT_TRUE(WaitFor([&] { return !w->Graph().Busy(); }, 8000));
  }

  TTestWindow t;
  TFrmMain *w = nullptr;
  // Static because they are filled once for the suite, before any test object exists.
  static inline QTemporaryDir *media = nullptr;
  static inline QString first, second;
  static inline bool made = false;
};

TEST_F(Extras, TheItemsFollowThePlayMenu) {
  auto *play = w->findChild<QMenu *>("mnuPlay");
  ASSERT_NE(play, nullptr);
  QStringList tail;
  // Takes what follows the capture item, up to the end of the menu, with "-" for a separator. The
  // order and the grouping are thus checked together.
  for (QAction *a : play->actions().mid(play->actions().indexOf(Act("actPlayCapturePic")) + 1))
    if (a->isVisible()) // the chapters show only for a file with chapters
      tail << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(tail, (QStringList{"-", "播放速度", "设置A点", "设置B点", "取消AB循环", "-", "下一帧",
                               "上一帧", "-", "音画同步", "字幕延迟", "文件属性", "-", "画面比例",
                               "画面旋转"}));
  QStringList rates;
  for (QAction *a : w->findChild<QMenu *>("mnuPlayRate")->actions())
    rates << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(rates, (QStringList{"0.5×", "0.75×", "1.0×", "1.25×", "1.5×", "2.0×", "-", "加快播放",
                                "减慢播放", "正常速度"}));
  // The rate actions are numbered from 0 in menu order: 0 is 0.5×, 2 is 1.0×, 4 is 1.5× and 5 is
  // 2.0×.
  EXPECT_TRUE(Act("actPlayRate2")->isChecked()) << "1.0× at start";
  const struct {
    const char *name, *key;
  } keys[] = {{"actPlayFaster", "]"},
              {"actPlaySlower", "["},
              {"actPlayNormalRate", "\\"},
              {"actPlaySetA", "Ctrl+Shift+A"},
              {"actPlaySetB", "Ctrl+Shift+B"},
              {"actPlayClearAB", "Ctrl+Shift+C"},
              {"actPlayNextFrame", "."},
              {"actPlayPrevFrame", ","},
              {"actPlayAudioEarlier", "Ctrl+Shift+Left"},
              {"actPlayAudioLater", "Ctrl+Shift+Right"},
              {"actPlaySubtitleEarlier", "Ctrl+Shift+Down"},
              {"actPlaySubtitleLater", "Ctrl+Shift+Up"}};
  for (const auto &k : keys) {
    QAction *a = Act(k.name);
    ASSERT_NE(a, nullptr);
    // QKeySequence::toString gives the portable form by default, so the texts in the table hold
    // whatever the language of the system.
    EXPECT_EQ(a->shortcut().toString(), QString::fromLatin1(k.key)) << k.name;
    EXPECT_EQ(a->property("Category").toString(), "actPlay") << k.name;
  }
  EXPECT_EQ(Info(), "") << "nothing to show at normal speed";
}

TEST_F(Extras, RateFromItemsAndKeysAcrossTheList) {
  PlayFiles({first, second});
  Click("mnuPlayRate", "2.0×");
  EXPECT_EQ(w->Graph().Rate(), 2.0);
  EXPECT_EQ(Info(), "2.0×");
  EXPECT_TRUE(Act("actPlayRate5")->isChecked());
  // The keys and the items walk the same ladder of rates as the menu. From 2.0× one step down
  // gives 1.5×, the backslash 1.0×, one step up 1.25×, and two steps down 1.0× and then 0.75×.
  Press(Qt::Key_BracketLeft);
  EXPECT_EQ(w->Graph().Rate(), 1.5);
  EXPECT_EQ(Info(), "1.5×");
  Press(Qt::Key_Backslash);
  EXPECT_EQ(w->Graph().Rate(), 1.0);
  EXPECT_EQ(Info(), "");
  Click("mnuPlayRate", "加快播放");
  EXPECT_EQ(w->Graph().Rate(), 1.25);
  Click("mnuPlayRate", "减慢播放");
  Click("mnuPlayRate", "减慢播放");
  EXPECT_EQ(Info(), "0.75×");
  Click("mnuPlayRate", "正常速度");
  // The keys reach the commands from the full-screen window and the mini bar too.
  EXPECT_TRUE(w->FormKeyDown(Qt::Key_BracketRight, Qt::NoModifier));
  // Two steps up from 1.0× pass 1.25× and reach 1.5×. The returned true says the key was taken.
  EXPECT_TRUE(w->FormKeyDown(Qt::Key_BracketRight, Qt::NoModifier));
  EXPECT_EQ(w->Graph().Rate(), 1.5);
  // The first press reaches 2.0×; the other two must change nothing.
  Press(Qt::Key_BracketRight);
  Press(Qt::Key_BracketRight);
  Press(Qt::Key_BracketRight);
  EXPECT_EQ(w->Graph().Rate(), 2.0) << "no faster than 2.0×";

  // At 2.0× the first file ends and the sequential mode goes on to the next,
  // which plays at the same rate; a seek keeps it.
  w->Control().SeekTo(4 * kSecond);
  ASSERT_TRUE(Plays(second));
  EXPECT_EQ(Info(), "2.0×");
  ASSERT_TRUE(WaitFor([&] { return !w->Graph().Busy(); }, 8000));
  // Measured once the graph is idle, so the time spent opening the file does not count. In 200 ms,
  // normal speed covers about 2,000,000 ticks, which is the bound, and 2.0× about 4,000,000.
  const TMediaTime from = Pos();
  QTest::qWait(200);
  EXPECT_GT(Pos() - from, kSecond * 2 / 10) << "faster than the clock";
}

TEST_F(Extras, ABRepeatFromItemsAndKeys) {
  PlayFiles({first, second});
  // Puts A clearly after the start of the file, so a return to A can be told from a restart at
  // zero.
  ASSERT_TRUE(WaitFor([&] { return Pos() >= kSecond / 2; }, 8000));
  Press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  const TMediaTime a = *w->Session().Extras().PointA();
  EXPECT_GE(a, kSecond / 2);
  // A range of at least one second keeps the two quarter-second zones used below apart.
  ASSERT_TRUE(WaitFor([&] { return Pos() >= a + kSecond; }, 8000));
  Click("mnuPlay", "设置B点");
  ASSERT_TRUE(w->Session().Extras().PointB().has_value());
  const TMediaTime b = *w->Session().Extras().PointB();
  // Compares just the beginning, with the times taken from the points actually set, since playback
  // moves on between the wait and the command.
  EXPECT_TRUE(Info().startsWith("A-B " + DurationText(a) + "-" + DurationText(b)))
      << Info().toStdString();
  auto *range = w->findChild<QWidget *>("TrackBarABRange");
  ASSERT_NE(range, nullptr);
  EXPECT_TRUE(range->isVisible()) << "the range shows on the position bar";

  // Playback comes back to A at B, twice, and never runs on past it.
  for (int round = 0; round < 2; ++round) {
    // The round starts near B, so a position close to A proves a jump back. With A at 0.5 s and B
    // at 1.5 s, the position must fall below 0.75 s and then rise above 1.25 s.
    ASSERT_TRUE(WaitFor([&] { return Pos() < a + kSecond / 4; }, 8000)) << "round " << round;
    ASSERT_TRUE(WaitFor([&] { return Pos() > b - kSecond / 4; }, 8000)) << "round " << round;
  }
  // Samples for about a second, beginning shortly before B, so the next jump falls within it. Half
  // a second past B is allowed for the time the jump takes.
  for (int i = 0; i < 20; ++i) {
    EXPECT_LT(Pos(), b + kSecond / 2);
    QTest::qWait(50);
  }
  EXPECT_EQ(w->CurrentFile(), first);

  Press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(w->Session().Extras().PointA().has_value());
  EXPECT_FALSE(range->isVisible());
  EXPECT_EQ(Info(), "");

  // B before A is refused with a message, and the range stays as it was.
  w->Control().SeekTo(3 * kSecond);
  ASSERT_TRUE(WaitFor([&] { return !w->Graph().Busy(); }, 8000));
  Click("mnuPlay", "设置A点");
  // A was set near 3 s, so B at about 1 s lies before it.
  w->Control().SeekTo(kSecond);
  ASSERT_TRUE(WaitFor([&] { return !w->Graph().Busy(); }, 8000));
  Press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  QMessageBox *box = nullptr;
  // The key press has already returned, so the message does not block its caller; the box is found
  // by polling for its object name.
  ASSERT_TRUE(WaitFor([&] { return (box = w->findChild<QMessageBox *>("ABRefusedBox")); }));
  EXPECT_EQ(box->text(), "B点必须在A点之后");
  box->accept();
  EXPECT_FALSE(w->Session().Extras().PointB().has_value());
  EXPECT_TRUE(w->Session().Extras().PointA().has_value());

  // Another file starts without it.
  Act("actPLNext")->trigger();
  ASSERT_TRUE(Plays(second));
  EXPECT_FALSE(w->Session().Extras().PointA().has_value());
  EXPECT_EQ(Info(), "");
}

TEST_F(Extras, FrameStepsFromItemsAndKeys) {
  PlayFiles({first});
  // The step key is taken while the file still plays, too.
  EXPECT_TRUE(w->FormKeyDown(Qt::Key_Period, Qt::NoModifier));
  PauseAt(2 * kSecond);
  // The position is read back, since the seek need not land exactly on 2 s. The expected positions
  // count from here: +400,000, +800,000, +400,000 and 0 ticks.
  const TMediaTime start = Pos();
  auto *cur = w->findChild<QLabel *>("lblInfoCurTime");
  const struct {
    bool key, forward;
    TMediaTime expected;
  } steps[] = {{true, true, start + kFrame},
               {false, true, start + 2 * kFrame},
               {true, false, start + kFrame},
               {false, false, start}};
  for (const auto &s : steps) {
    if (s.key)
      Press(s.forward ? Qt::Key_Period : Qt::Key_Comma);
    else
      Click("mnuPlay", s.forward ? "下一帧" : "上一帧");
    // A quarter of a frame is 10 ms, so neither a missing step nor a double one passes.
    ASSERT_TRUE(
        WaitFor([&] { return !w->Graph().Busy() && qAbs(Pos() - s.expected) < kFrame / 4; }, 8000))
        << (s.key ? "key " : "item ") << (s.forward ? "forward" : "back") << ": " << Pos();
    EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPaused);
  }
  // The time label follows a step over a whole second.
  PauseAt(3 * kSecond - kFrame / 2);
  Press(Qt::Key_Period);
  ASSERT_TRUE(WaitFor([&] { return cur->text() == "00:00:03"; }, 8000))
      << cur->text().toStdString();
}

TEST_F(Extras, SyncOffsetsFromItemsAndKeysResetPerFile) {
  PlayFiles({first, second});
  Click("mnuPlayAudioSync", "推后0.1秒");
  Click("mnuPlayAudioSync", "推后0.1秒");
  EXPECT_EQ(Info(), "音画同步 +0.2秒");
  Press(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
  Press(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
  Press(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
  // Two steps later and three earlier leave -0.1 s, or -1,000,000 ticks.
  EXPECT_EQ(w->Session().Extras().AudioOffset(), -kSecond / 10);
  // The subtitle offset goes up to +0.2 s by key and item, then down three steps to -0.1 s, while
  // the audio offset keeps its own value.
  Press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
  Click("mnuPlaySubtitleDelay", "推后0.1秒");
  Press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
  Press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
  Press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Info(), "音画同步 -0.1秒  字幕延迟 -0.1秒");
  Click("mnuPlayAudioSync", "归零");
  EXPECT_EQ(Info(), "字幕延迟 -0.1秒");
  // Brings the subtitle delay back to zero by a step rather than by the reset item; its text must
  // vanish all the same.
  Click("mnuPlaySubtitleDelay", "推后0.1秒");
  Click("mnuPlayAudioSync", "提前0.1秒");
  EXPECT_EQ(Info(), "音画同步 -0.1秒");
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPlaying) << "plays on with an offset";
  Act("actPLNext")->trigger();
  ASSERT_TRUE(Plays(second));
  EXPECT_EQ(Info(), "") << "each file starts in sync";
  // Checks the stored value as well as the label, so an offset that is merely no longer displayed
  // would be noticed.
  EXPECT_EQ(w->Session().Extras().AudioOffset(), 0);
}

// The chapter menu in 【播放】 and the video's context menu: absent for a
// file without chapters, a jump to each for one with them.
TEST_F(Extras, ChaptersFromBothMenus) {
  const QString chapters = media->filePath("章节.mkv");
  ASSERT_TRUE(testsupport::MakeChapterFile(chapters));
  auto *menu = w->findChild<QMenu *>("mnuPlayChapters");
  ASSERT_NE(menu, nullptr);
  auto *play = w->findChild<QMenu *>("mnuPlay");
  auto *popup = w->findChild<QMenu *>("PopupMenuVideo");
  // Both menus hold the same QAction, so its one visible flag shows or hides the chapters in both.
  ASSERT_TRUE(play->actions().contains(menu->menuAction()));
  ASSERT_TRUE(popup->actions().contains(menu->menuAction()));
  PlayFiles({first, chapters});
  EXPECT_FALSE(menu->menuAction()->isVisible()) << "a file without chapters";

  Act("actPLNext")->trigger();
  ASSERT_TRUE(Plays(chapters));
  // Waited for separately, as the chapters may become known later than the playing state.
  ASSERT_TRUE(WaitFor([&] { return menu->menuAction()->isVisible(); }, 5000));
  QStringList items;
  for (QAction *a : menu->actions())
    items << a->text();
  EXPECT_EQ(items,
            (QStringList{"01  00:00:00  开头", "02  00:00:02  Middle", "03  00:00:04  End"}));
  // Goes forward to the third chapter and back to the second. Chapter i starts at i × 2 s, so i =
  // 2 must land from 4 s up to 5 s; the spare second covers playback running on.
  for (int i : {2, 1}) {
    menu->actions().at(i)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->Graph().Busy(); }, 8000));
    EXPECT_GE(Pos(), i * 2 * kSecond);
    EXPECT_LT(Pos(), i * 2 * kSecond + kSecond);
  }
  // They go with the file.
  Act("actPLPrev")->trigger();
  ASSERT_TRUE(Plays(first));
  EXPECT_FALSE(menu->menuAction()->isVisible());
}

// The file properties name the decoder the picture comes from.
TEST_F(Extras, FilePropertiesNameTheDecoder) {
  Act("actPlayFileInfo")->trigger();
  QMessageBox *box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = w->findChild<QMessageBox *>("FileInfoBox")); }));
  EXPECT_EQ(box->text(), "没有打开的文件");
  box->accept();
  // The first box must be gone before the second is looked for, or findChild could return the old
  // one with the old text.
  ASSERT_TRUE(WaitFor([&] { return !w->findChild<QMessageBox *>("FileInfoBox"); }));
  PlayFiles({first});
  Click("mnuPlay", "文件属性");
  ASSERT_TRUE(WaitFor([&] { return (box = w->findChild<QMessageBox *>("FileInfoBox")); }));
  const QStringList lines = box->text().split('\n');
  ASSERT_EQ(lines.size(), 3) << box->text().toStdString();
  EXPECT_EQ(lines[0], "文件：" + first);
  EXPECT_EQ(lines[1], "时长：00:00:06");
  // The name of the decoder depends on what is installed, so the check asks for the label and for
  // "264" somewhere after it.
  EXPECT_TRUE(lines[2].startsWith("视频解码器：") && lines[2].contains("264"))
      << lines[2].toStdString();
  box->accept();
}

// The rate as the desktop's media-player interface shows and sets it.
// A file named at start opens before the settings are read; the decoder
// choice stored applies to it all the same (the machine's decoder, ranked
// first, is tried exactly when allowed).
TEST_F(Extras, DecoderChoiceAppliesToTheFileNamedAtStart) {
  ASSERT_TRUE(testsupport::RegisterRefusingDecoder());
  for (const bool hardware : {true, false}) {
    SCOPED_TRACE(hardware ? "hardware decoding on" : "off");
    // Written before the window starts, because the test is about a setting read during that
    // start.
    ASSERT_TRUE(testsupport::WriteFile(t.app.filePath("System.ini"),
                                       hardware ? "[FilePlay]\r\nHardwareDecoding=1\r\n"
                                                : "[FilePlay]\r\nHardwareDecoding=0\r\n"));
    // The count goes on across both rounds, so a rise above this value is what shows that the
    // decoder was tried in this round.
    const int before = testsupport::DecoderRefusals();
    // Starts a new window in place of the one from SetUp, this time with a file named, and points
    // w at it.
    w = &t.Start({first});
    EXPECT_TRUE(w->Graph().Preloading()) << "opened before the settings are read";
    ASSERT_TRUE(Plays(first));
    EXPECT_EQ(testsupport::DecoderRefusals() > before, hardware);
  }
  // The registration holds for the whole process; left in place, it would also affect the files
  // opened by later tests.
  testsupport::RetireRefusingDecoder();
}

TEST_F(Extras, RateOverTheSessionBus) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "no session bus (test.sh starts one)";
  auto *service = w->findChild<TMprisService *>("MprisService");
  ASSERT_NE(service, nullptr);
  ASSERT_FALSE(service->BusName().isEmpty());
  // dbus-send runs while the window's loop answers it.
  auto bus = [&](const QStringList &args) {
    QProcess p;
    p.start("dbus-send", QStringList{"--session", "--print-reply", "--dest=" + service->BusName(),
                                     TMprisService::ObjectPath} +
                             args);
    EXPECT_TRUE(p.waitForStarted());
    // WaitFor keeps the event loop going. A blocking waitForFinished would stop this thread from
    // answering, while dbus-send waits for that very answer.
    EXPECT_TRUE(WaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
    return QString::fromUtf8(p.readAllStandardOutput());
  };
  auto get = [&](const char *name) {
    return bus({"org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                QStringLiteral("string:") + name});
  };
  EXPECT_TRUE(get("MinimumRate").contains("double 0.5"));
  EXPECT_TRUE(get("MaximumRate").contains("double 2"));
  EXPECT_TRUE(get("Rate").contains("double 1"));
  PlayFiles({first});
  bus({"org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player", "string:Rate",
       "variant:double:1.5"});
  EXPECT_EQ(w->Graph().Rate(), 1.5);
  EXPECT_EQ(Info(), "1.5×");
  EXPECT_TRUE(Act("actPlayRate4")->isChecked());
  EXPECT_TRUE(get("Rate").contains("double 1.5"));
  // A rate of 9 is not refused but lowered to the upper bound, 2.0×.
  bus({"org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player", "string:Rate",
       "variant:double:9"});
  EXPECT_EQ(w->Graph().Rate(), 2.0) << "brought into the bounds";
  Press(Qt::Key_Backslash);
  EXPECT_TRUE(get("Rate").contains("double 1"));
}

} // namespace
