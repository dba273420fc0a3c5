// Key map, mode rules, context menu, minimal interface, URL history and the
// placement of a stored window.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PlayerSettings.h"
#include "WindowRules.h"

namespace {

constexpr int gsUninit = gsUninitialised;

TEST(KeyMap, Commands) {
  // The two states differ only in the first flag, and that flag decides Escape: None while it is
  // false, LeaveFullScreen once it is true.
  const TKeyState windowed{false, true, false, true}; // playing
  const TKeyState full{true, true, false, true};
  // The rows fix two rules. Ctrl with Return or Enter switches full screen and ignores the keypad
  // modifier, but adding Shift or Alt turns it into None. Space needs the second flag and exactly
  // one of the last two: the third alone gives Play, the fourth alone gives Pause, and both
  // together, or a false second flag, give Swallow, a result distinct from None.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    TKeyState state;
    TKeyCommand want;
  } cases[] = {
      {Qt::Key_Return, Qt::ControlModifier, windowed, TKeyCommand::ToggleFullScreen},
      {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, windowed,
       TKeyCommand::ToggleFullScreen},
      {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, windowed, TKeyCommand::None},
      {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, windowed, TKeyCommand::None},
      {Qt::Key_Return, Qt::NoModifier, windowed, TKeyCommand::None},
      {Qt::Key_Escape, Qt::NoModifier, windowed, TKeyCommand::None},
      {Qt::Key_Escape, Qt::NoModifier, full, TKeyCommand::LeaveFullScreen},
      {Qt::Key_Space, Qt::NoModifier, windowed, TKeyCommand::Pause},
      {Qt::Key_Space, Qt::NoModifier, {false, true, true, false}, TKeyCommand::Play},
      {Qt::Key_Space, Qt::NoModifier, {false, false, true, false}, TKeyCommand::Swallow},
      {Qt::Key_Space, Qt::NoModifier, {false, true, true, true}, TKeyCommand::Swallow},
      {Qt::Key_PageUp, Qt::NoModifier, windowed, TKeyCommand::Prev},
      {Qt::Key_PageDown, Qt::NoModifier, full, TKeyCommand::Next},
      {Qt::Key_A, Qt::NoModifier, full, TKeyCommand::None},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KeyCommand(c.key, c.mods, c.state), c.want) << c.key << " " << int(c.mods);
}

TEST(WindowModes, VideoModesNeedAPicture) {
  // These two rows are the accepted baseline; the File refusals below each change one thing about
  // it: the path, the state, the picture flag or the suffix.
  EXPECT_TRUE(VideoModeAllowed(TSourceKind::File, "/a/b.avi", gsPlaying, true));
  EXPECT_TRUE(VideoModeAllowed(TSourceKind::File, "/a/b.avi", gsPaused, true));
  EXPECT_TRUE(VideoModeAllowed(TSourceKind::Device, "", gsPlaying, true))
      << "a device needs no file";
  EXPECT_FALSE(VideoModeAllowed(TSourceKind::File, "", gsPlaying, true));
  EXPECT_FALSE(VideoModeAllowed(TSourceKind::File, "/a/b.avi", gsStopped, true));
  EXPECT_FALSE(VideoModeAllowed(TSourceKind::File, "/a/b.avi", gsUninit, true));
  EXPECT_FALSE(VideoModeAllowed(TSourceKind::File, "/a/song.mp3", gsPlaying, false))
      << "no picture";
  // A .csf file is refused even while playing with a picture, and its suffix is matched without
  // regard to case.
  EXPECT_FALSE(VideoModeAllowed(TSourceKind::File, "/a/b.csf", gsPlaying, true));
  EXPECT_FALSE(VideoModeAllowed(TSourceKind::File, "/a/b.CsF", gsPlaying, true));
}

TEST(WindowModes, MinFormAndTopMost) {
  // The first flag lets the minimal form through although nothing is initialised yet; without it
  // the same state is refused.
  EXPECT_TRUE(MinFormAllowed(true, gsUninit, false)) << "at start-up";
  EXPECT_FALSE(MinFormAllowed(false, gsUninit, false));
  EXPECT_FALSE(MinFormAllowed(false, gsStopped, false));
  EXPECT_TRUE(MinFormAllowed(false, gsPaused, false));
  EXPECT_TRUE(MinFormAllowed(false, gsStopped, true)) << "it can always be left";

  // TopMost gives an optional, so comparing with false also proves that a value is there: an empty
  // optional does not equal false.
  EXPECT_EQ(TopMost(tmNever, gsPlaying), false);
  EXPECT_EQ(TopMost(tmAlways, gsStopped), true);
  EXPECT_EQ(TopMost(tmWhilePlaying, gsPlaying), true);
  EXPECT_EQ(TopMost(tmWhilePlaying, gsPaused), false);
  EXPECT_EQ(TopMost(tmWhilePlaying, gsStopped), false);
  EXPECT_EQ(TopMost(1, gsPlaying), false) << "the stored numbers";
  EXPECT_EQ(TopMost(3, gsPlaying), true);
  // Numbers just outside 1 to 3 give no value at all, which a caller can tell apart from a plain
  // "not on top".
  EXPECT_FALSE(TopMost(0, gsPlaying).has_value());
  EXPECT_FALSE(TopMost(4, gsPlaying).has_value());
}

TEST(WindowModes, VideoPopup) {
  // Both mode flags are set here and the first wins: the minimal form and the play list are
  // disabled, as in full screen alone.
  const TVideoPopupState full = VideoPopupState(true, true, "/a.avi");
  EXPECT_TRUE(full.ExitVisible);
  EXPECT_FALSE(full.MinFormEnabled);
  EXPECT_FALSE(full.PlayListEnabled);
  // Empty means that the rule has nothing to say about this item in full screen, unlike the false
  // expected below.
  EXPECT_FALSE(full.FullScreenEnabled.has_value());
  const TVideoPopupState min = VideoPopupState(false, true, "/a.CSF");
  EXPECT_TRUE(min.ExitVisible);
  EXPECT_TRUE(min.MinFormEnabled);
  EXPECT_TRUE(min.PlayListEnabled);
  EXPECT_EQ(min.FullScreenEnabled, false);
  const TVideoPopupState normal = VideoPopupState(false, false, "/a.avi");
  EXPECT_FALSE(normal.ExitVisible);
  EXPECT_EQ(normal.FullScreenEnabled, true);
}

TEST(WindowModes, MinFormLayout) {
  const TMinFormLayout off = MinFormLayout(false, {}, false);
  EXPECT_TRUE(off.MenuAndCaption && off.ControlBar && off.TrackBar && off.StatusBar);
  EXPECT_FALSE(off.InfoBarFileName);
  // With no part kept, the four bars go and the info bar takes over the file name, since the
  // caption that could show it is hidden.
  const TMinFormLayout bare = MinFormLayout(true, {}, false);
  EXPECT_FALSE(bare.MenuAndCaption || bare.ControlBar || bare.TrackBar || bare.StatusBar);
  EXPECT_TRUE(bare.InfoBarFileName);
  const TMinFormLayout skinned = MinFormLayout(true, {}, true);
  EXPECT_TRUE(skinned.MenuAndCaption) << "a skin keeps menu and caption";
  EXPECT_FALSE(skinned.InfoBarFileName);
  // The kept flags run in the order menu and caption, control bar, track bar, status bar; the
  // third is false, so only the track bar goes.
  const TMinFormLayout kept = MinFormLayout(true, {true, true, false, true}, false);
  EXPECT_TRUE(kept.MenuAndCaption && kept.ControlBar && kept.StatusBar);
  EXPECT_FALSE(kept.TrackBar);
}

TEST(OpenUrl, History) {
  QStringList h;
  AddUrlToHistory(h, "  http://a/x.mp4  ", true);
  EXPECT_EQ(h, QStringList{"http://a/x.mp4"}) << "stored trimmed";
  // The list at the end of this test still holds the lower-case address, so a repeat leaves the
  // first spelling in place.
  AddUrlToHistory(h, "HTTP://A/x.mp4", true);
  EXPECT_EQ(h.size(), 1) << "listed once, ASCII case ignored";
  // The last argument is whether the entry was confirmed; false leaves the list alone even for a
  // new address.
  AddUrlToHistory(h, "http://b/y", false);
  AddUrlToHistory(h, "   ", true);
  EXPECT_EQ(h.size(), 1) << "cancel and empty text add nothing";
  AddUrlToHistory(h, "http://b/y", true);
  EXPECT_EQ(h, (QStringList{"http://b/y", "http://a/x.mp4"})) << "new ones at the top";
}

// Position and size are both corrected. On the 1280x994 screen a window 640 wide stored at x 5000
// moves to 1280 - 640 = 640, and one larger than the screen shrinks to fill it from 0,0. A
// negative size is replaced by the fallback. The row at 2147483000 puts the right edge at
// 2147483640, just below the largest int.
TEST(Placement, ClampToScreens) {
  const QList<QRect> one{QRect(0, 0, 1280, 994)};
  // The second screen ends at x 3200 and y 1080, so a window stored at 3000,900 goes to 3200 - 640
  // = 2560 and 1080 - 500 = 580. The one at x 1200 straddles the border with 80 pixels on the
  // first screen and 560 on the second, and moves wholly onto the second.
  const QList<QRect> two{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
  const QSize fallback(640, 500);
  struct Case {
    QRect stored;
    QList<QRect> screens;
    QRect want;
  } cases[] = {
      {{100, 100, 640, 500}, one, {100, 100, 640, 500}},
      {{5000, 100, 640, 500}, one, {640, 100, 640, 500}},
      {{-300, -200, 640, 500}, one, {0, 0, 640, 500}},
      {{100, 100, 4000, 3000}, one, {0, 0, 1280, 994}},
      {{100, 100, -5, -5}, one, {100, 100, 640, 500}},
      {{10, 10, 1 << 20, 1 << 20}, one, {0, 0, 1280, 994}},
      {{2147483000, 2147483000, 640, 500}, one, {640, 494, 640, 500}},
      {{1500, 100, 640, 500}, two, {1500, 100, 640, 500}},
      {{3000, 900, 640, 500}, two, {2560, 580, 640, 500}},
      {{1200, 100, 640, 500}, two, {1280, 100, 640, 500}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ClampToScreens(c.stored, c.screens, fallback), c.want) << c.stored.x();
  // Without any screen there is nothing to clamp to, so the stored rectangle comes back unchanged.
  EXPECT_EQ(ClampToScreens({5, 5, 10, 10}, {}, fallback), QRect(5, 5, 10, 10));
}

} // namespace

namespace {

TEST(Dialogs, StartFolder) {
  QTemporaryDir dir;
  // The trailing slashes matter: results are compared as strings, and the folder beside a file is
  // expected with its slash.
  const QString media = dir.path() + "/media/", last = dir.path() + "/last/";
  ASSERT_TRUE(QDir().mkpath(media) && QDir().mkpath(last));
  // This folder is never made. Nor is any media file, so the rows turn on whether a folder exists,
  // not on the file named in it.
  const QString gone = dir.path() + "/gone/";
  struct Case {
    const char *what;
    QString current, lastFolder, want;
  } cases[] = {
      {"beside the current file", media + "a.avi", last, media},
      {"a current file gone, its folder there", media + "gone.avi", last, media},
      {"the current file's folder gone", gone + "a.avi", last, last},
      {"a web address is no folder", "http://127.0.0.1:9/a.avi", last, last},
      {"nothing current", "", last, last},
      {"the last folder gone", "", gone, ""},
      {"nothing known", "", "", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DialogStartFolder(c.current, c.lastFolder), c.want) << c.what;
}

} // namespace
