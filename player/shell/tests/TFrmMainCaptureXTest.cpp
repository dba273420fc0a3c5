// The main window's live video, recording and snapshots on the X display with
// the test camera: what the user sees (status, title, commands, the picture
// on the screen), the files left behind, and the hand-off to Squeezo.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mman.h>

#include "TCaptureController.h"
#include "TFrmMain.h"
#include "TFrmOption.h"
#include "TMapFile.h"
#include "TMediaGraph.h"
#include "TTrackBar.h"
#include "TVideoWindow.h"
#include "TestSupport.h"

using testsupport::WaitFor;

namespace {

// The colours of the test camera's bars (left to right, upper two thirds).
const QColor kBars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};

// Compares channel by channel, both limits included: with the default tolerance 215 still passes
// for 255 and 214 does not. One channel out of range is enough to fail.
bool Near(const QColor &a, const QColor &b, int tolerance = 40) {
  return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
         qAbs(a.blue() - b.blue()) <= tolerance;
}

// Whether image holds the bars inside picture (the letter-boxed rectangle)
// and black outside it; the first mismatch in why.
bool ShowsBars(const QImage &image, const QRect &picture, QString &why) {
  for (int i = 0; i < 7; ++i) {
    // Samples the middle of bar i, an odd number of fourteenths of the width: in a picture 700
    // wide, bar 0 is read at 50 and bar 6 at 650. A third of the height lies well inside the upper
    // two thirds, where the bars are.
    const QPoint at(picture.x() + picture.width() * (2 * i + 1) / 14,
                    picture.y() + picture.height() / 3);
    const QColor got = image.pixelColor(at);
    if (!Near(got, kBars[i])) {
      why =
          QStringLiteral("bar %1 at (%2,%3) is %4").arg(i).arg(at.x()).arg(at.y()).arg(got.name());
      return false;
    }
  }
  // The margin is looked at only when it is wider than 4 pixels, halfway between the left edge and
  // the picture: for a picture starting at x 100 the sample is at 50. A picture that fills the
  // width passes on its bars alone.
  if (picture.x() > 4) {
    const QColor bar = image.pixelColor(picture.x() / 2, image.height() / 2);
    if (!Near(bar, Qt::black, 20)) {
      why = QStringLiteral("the black bar is %1").arg(bar.name());
      return false;
    }
  }
  return true;
}

// Gives each test a main window with its own folder, settings and instance name, and a recorder in
// place of Squeezo. Tests drive the window by action name and then look at the labels, the video
// widget and the files under root.
class CaptureWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The environment is set once, before the first SetUp builds a window, and stays set for the
    // tests of this suite.
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
  }
  void SetUp() override {
    // A skip leaves SetUp at once with w, video and status still null. TearDown runs all the same
    // and has to cope with that.
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs the X display";
    // The closing slash is needed because file names are appended to folder directly, here and in
    // SqueezoArgs.
    folder = root.path() + "/app/";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folders do not exist yet: the commands make them.
    ASSERT_TRUE(testsupport::WriteFile(folder + "System.ini", "[Record]\n"
                                                              "VideoDir=" +
                                                                  root.path().toUtf8() +
                                                                  "/rec/a\n"
                                                                  "CompressDir=" +
                                                                  root.path().toUtf8() +
                                                                  "/comp\n"
                                                                  "IsCompress=1\n"
                                                                  "IsDelFile=1\n"
                                                                  "[Capture]\nCapDir=" +
                                                                  root.path().toUtf8() +
                                                                  "/cap/b\n"));
    // The recorder must carry the name Squeezo and lie in the application folder for the hand-off
    // to start it. The Squeezo.args file that SqueezoArgs waits for then appears beside it.
    ASSERT_TRUE(QFile::copy(testsupport::BinDir() + "../tests/ArgsRecorder", folder + "Squeezo"));
    // The owner's execute right is what lets the copy be started as a program.
    QFile::setPermissions(folder + "Squeezo",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TStartOptions o;
    // Folder and instance name are this test's own, so neither the settings nor the one-copy rule
    // ties it to another player on the machine.
    o.AppFolder = folder;
    o.InstanceName = instance;
    w = std::make_unique<TFrmMain>(o);
    // Other tests' windows share the display: stay above them.
    w->setWindowFlag(Qt::WindowStaysOnTopHint);
    w->resize(900, 520); // a wide video area: black bars beside the 4:3 picture
    // Showing comes after the window flag, because Qt hides a window whose flags are changed.
    w->show();
    ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }, 5000));
    // The command is off until a capture device is known, and the device lists are filled on the
    // side. Without this wait the first Trigger could come too early.
    ASSERT_TRUE(WaitFor([&] { return w->Action("actVideoShow")->isEnabled(); }, 20000));
    // Both pointers belong to the window and are valid only until w is reset.
    video = w->findChild<TVideoWindow *>("VideoWindow");
    status = w->findChild<QLabel *>("lblInfoInfo");
    ASSERT_TRUE(video && status);
  }
  void TearDown() override {
    // There is no window when SetUp was skipped or failed before building it.
    if (w) {
      w->close();
      // A close during a recording first completes the file, and the window is hidden only after
      // that. The wait lets this happen before the window is destroyed.
      WaitFor([&] { return !w->isVisible(); }, 10000);
      w.reset();
    }
    // A POSIX shared memory block outlives the process that made it, so the block and the lock
    // file of this one-time name are removed by hand.
    const TMapFile names(instance);
    shm_unlink(names.BlockName().toUtf8().constData());
    QFile::remove(names.LockPath());
  }
  void Trigger(const char *action) {
    // A command that is off fails here under its name. The assertion leaves only this helper, so
    // the calling test still runs on.
    QAction *a = w->Action(action);
    ASSERT_TRUE(a->isEnabled()) << action;
    a->trigger();
  }
  bool Shown(const char *action) const {
    QAction *a = w->Action(action);
    return a->isEnabled() && a->isVisible();
  }
  bool WaitForPicture() {
    return WaitFor([&] { return !video->GrabFrame().isNull(); }, 8000);
  }
  QRect PictureRect() const {
    // Worked out anew from the current frame, in the video widget's own coordinates. It therefore
    // fits the screen shots and snapshots, which have the widget's size, and needs a frame to be
    // present.
    return TVideoWindow::LetterBoxRect(video->GrabFrame().size(), video->rect());
  }
  // Squeezo's arguments (ArgsRecorder stands in for it), once it ran.
  std::optional<QStringList> SqueezoArgs(int waitMs = 10000) {
    const QString file = folder + "Squeezo.args";
    // No value means that the file did not appear within waitMs. To show that nothing was handed
    // off, a test has to sit out the whole time, so those tests pass a short one.
    if (!WaitFor([&] { return QFile::exists(file); }, waitMs))
      return std::nullopt;
    QStringList args = QString::fromUtf8(testsupport::ReadFile(file)).split('\n');
    // The piece behind the final line break is not an argument: "a\nb\n" splits into a, b and an
    // empty text.
    args.removeLast();
    // Removing the file makes a later call wait for a new run instead of reading the old one
    // again.
    QFile::remove(file);
    return args;
  }
  QString Record(int ms) {
    Trigger("actVideoStart");
    EXPECT_EQ(status->text(), "录像");
    // The name is known as soon as the command returns. The recording still runs when this method
    // ends, and the caller has to stop it.
    const QString file = w->Capture().RecordFile();
    QElapsedTimer t;
    t.start();
    // The clock alone ends this wait; the limit lies a second later so that it does not cut the
    // recording short.
    WaitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
    return file;
  }

  // Declared before w and so destroyed after it: the folder is deleted only when no window uses it
  // any more.
  QTemporaryDir root;
  QString folder;
  // GoogleTest builds a new fixture object for every test, so each test gets a new name.
  const QString instance = "kxcap-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::unique_ptr<TFrmMain> w;
  TVideoWindow *video = nullptr;
  QLabel *status = nullptr;
};

TEST_F(CaptureWindow, LiveVideoIsOnTheScreenAndSnapshotsSaveWhatIsShown) {
  EXPECT_FALSE(w->Action("actPlayCapturePic")->isVisible()) << "nothing is shown yet";
  Trigger("actVideoShow");
  EXPECT_EQ(status->text(), "显示视频");
  EXPECT_EQ(w->Control().SourceKind(), TSourceKind::Device);
  EXPECT_FALSE(w->findChild<TTrackBar *>("TrackBar")->isVisible());
  EXPECT_FALSE(w->Action("actVideoShow")->isEnabled());
  // Recording can start straight from the preview, and both stop commands end it; only showing the
  // video a second time is off.
  EXPECT_TRUE(w->Action("actVideoStart")->isEnabled());
  EXPECT_TRUE(w->Action("actVideoStop")->isEnabled());
  EXPECT_TRUE(w->Action("actPlayStop")->isEnabled());
  ASSERT_TRUE(WaitForPicture());
  EXPECT_TRUE(Shown("actPlayCapturePic"));
  // The live picture comes at the size it is shown at, not the device's.
  const QSize fitted =
      TVideoWindow::LetterBoxRect(QSize(640, 480), QRect(QPoint(), video->ShownSize())).size();
  // A 4:3 picture in an area of 900 by 300 would have to arrive as 400 by 300. The wait gives
  // frames of another size time to be replaced.
  EXPECT_TRUE(WaitFor([&] { return video->GrabFrame().size() == fitted; }, 3000))
      << video->GrabFrame().width() << "x" << video->GrabFrame().height();

  // The display, not only the widget, shows the bars.
  QString why;
  // Tried again for up to 8 seconds, raising the window each time in case another one covers it.
  // The text in why is from the latest mismatch.
  const bool onScreen = WaitFor(
      [&] {
        w->raise();
        // The grab takes a part of the whole screen, so the widget's corner has to be turned into
        // screen coordinates first.
        const QPoint at = video->mapToGlobal(QPoint(0, 0));
        const QImage shot = video->screen()
                                ->grabWindow(0, at.x(), at.y(), video->width(), video->height())
                                .toImage();
        // VIDORA_SHOT=file keeps what the screen showed, to look at.
        if (qEnvironmentVariableIsSet("VIDORA_SHOT")) {
          // Each try writes over the shot before, so the files show the last try. The second one
          // takes the whole window with its frame.
          shot.save(qEnvironmentVariable("VIDORA_SHOT"));
          const QRect f = w->frameGeometry();
          video->screen()
              ->grabWindow(0, f.x(), f.y(), f.width(), f.height())
              .save(qEnvironmentVariable("VIDORA_SHOT") + ".window.png");
        }
        return ShowsBars(shot, PictureRect(), why);
      },
      8000);
  EXPECT_TRUE(onScreen) << why.toStdString();

  // Two snapshots within a second: two files, the folder made on the way.
  Trigger("actPlayCapturePic");
  // SnapshotFile names the latest snapshot only, so the first name has to be read before the next
  // one is taken.
  const QString first = w->SnapshotFile();
  Trigger("actPlayCapturePic");
  const QString second = w->SnapshotFile();
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.startsWith(root.path() + "/cap/b/"));
  for (const QString &bmp : {first, second}) {
    EXPECT_FALSE(QFileInfo::exists(bmp)) << "the bitmap goes once the JPEG is there";
    // The stored name still ends in ".bmp": cutting four characters from "x.bmp" and adding ".jpg"
    // gives the file that stays.
    const QImage jpg(bmp.chopped(4) + ".jpg");
    ASSERT_FALSE(jpg.isNull()) << bmp.toStdString();
    EXPECT_EQ(jpg.size(), video->size()) << "the window's picture, bars included";
    EXPECT_TRUE(ShowsBars(jpg, PictureRect(), why)) << why.toStdString();
  }
  // Two files in all: the two JPEGs, with no bitmap left beside them.
  EXPECT_EQ(QDir(root.path() + "/cap/b").entryList(QDir::Files).size(), 2);

  Trigger("actVideoStop");
  EXPECT_EQ(status->text(), "准备就绪");
  EXPECT_EQ(w->findChild<QLabel *>("lblInfoCurTime")->text(), "00:00:00");
  EXPECT_TRUE(w->Action("actVideoShow")->isEnabled());
  EXPECT_FALSE(w->Action("actVideoStop")->isEnabled());
  EXPECT_FALSE(w->Action("actPlayCapturePic")->isVisible());
  EXPECT_FALSE(SqueezoArgs(1500).has_value()) << "a preview is never handed off";
}

TEST_F(CaptureWindow, LiveVideoGoesFullScreenAndTheStopBringsTheWindowBack) {
  // The full-screen window is a separate top-level widget that exists, hidden, before it is used,
  // so it is found by its object name.
  QWidget *full = nullptr;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->objectName() == "FrmFullScreen")
      full = top;
  ASSERT_NE(full, nullptr);
  Trigger("actVideoShow");
  ASSERT_TRUE(WaitForPicture());
  Trigger("actViewFullScreen");
  EXPECT_TRUE(w->Action("actViewFullScreen")->isChecked());
  ASSERT_TRUE(WaitFor([&] { return full->isVisible(); }, 5000));
  // The video widget itself moves into the full-screen window and is not copied; after the stop
  // its window must be the main window again.
  EXPECT_EQ(video->window(), full);
  Trigger("actVideoStop");
  EXPECT_FALSE(w->Action("actViewFullScreen")->isChecked());
  EXPECT_TRUE(WaitFor([&] { return !full->isVisible() && w->isVisible(); }, 5000));
  EXPECT_EQ(video->window(), w.get());
}

TEST_F(CaptureWindow, RecordingEndsInACompleteFileHandedToSqueezo) {
  // The checks up to actVideoStop look at a running recording. The name must be fourteen digits in
  // the VideoDir of System.ini, a folder that the command had to make.
  const QString file = Record(1500);
  EXPECT_TRUE(
      QRegularExpression("^" + QRegularExpression::escape(root.path()) + "/rec/a/\\d{14}\\.avi$")
          .match(file)
          .hasMatch())
      << file.toStdString();
  EXPECT_EQ(w->windowTitle(), "Vidora---" + QFileInfo(file).fileName());
  EXPECT_TRUE(w->Control().Recording());
  EXPECT_FALSE(w->Action("actVideoStart")->isEnabled());
  EXPECT_TRUE(w->Action("actVideoShow")->isEnabled());
  EXPECT_TRUE(w->Action("actVideoStop")->isEnabled());
  EXPECT_TRUE(Shown("actPlayCapturePic") || WaitForPicture());
  // Beside the status, and on the full-screen bar alike: the size written
  // and the room left.
  auto *size = w->findChild<QLabel *>("lblInfoRecSize");
  // The full-screen bar is a top-level widget with a label of the same object name, so it is
  // searched for separately.
  QLabel *twin = nullptr;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->objectName() == "FrmMinControlBar")
      twin = top->findChild<QLabel *>("lblInfoRecSize");
  ASSERT_TRUE(size && twin);
  // The size must have reached a whole megabyte: "12 MB · 剩余 3.5 GB" matches, a text starting with
  // "0 MB" does not.
  const QRegularExpression shape("^[1-9]\\d* MB · 剩余 \\d+(\\.\\d)? [MG]B$");
  EXPECT_TRUE(WaitFor([&] { return shape.match(size->text()).hasMatch(); }, 3000))
      << size->text().toStdString();
  EXPECT_TRUE(size->isVisible());
  EXPECT_EQ(twin->text(), size->text());
  EXPECT_EQ(status->text(), "录像");
  Trigger("actVideoStop");
  EXPECT_EQ(status->text(), "准备就绪");
  // At the stop the window's label is hidden, while the one on the bar is emptied.
  EXPECT_FALSE(size->isVisible());
  EXPECT_TRUE(twin->text().isEmpty());
  EXPECT_FALSE(w->Control().Recording());
  const auto args = SqueezoArgs();
  ASSERT_TRUE(args.has_value());
  // The order counts: the recording, the target, the switches. A recording 20200102030405.avi has
  // the target 20200102030405.rm in CompressDir, and SetUp has turned on both IsCompress and
  // IsDelFile.
  EXPECT_EQ(*args,
            QStringList({file, root.path() + "/comp/" + QFileInfo(file).completeBaseName() + ".rm",
                         "-E", "-D"}));
  const testsupport::TProbe p = testsupport::ProbeMedia(file);
  EXPECT_EQ(p.format, "avi");
  // Anything from 1.0 to 2.0 seconds passes, as starting and stopping do not fall exactly on the
  // clock.
  EXPECT_NEAR(p.duration, 1.5, 0.5);
  EXPECT_EQ(p.codecs.size(), 2) << "picture and sound";

  // The AVI plays and seeks in the player itself.
  w->AddFileToList(file, TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] { return status->text() == "播放"; }, 8000))
      << status->text().toStdString();
  EXPECT_TRUE(WaitFor([&] { return Shown("actPlayCapturePic"); }, 5000));
  ASSERT_TRUE(w->Graph().SetPositions(10000000, -1)); // 1 s
  // Positions count in units of 100 nanoseconds, so 9000000 is 0.9 seconds and a seek that lands a
  // little early still passes.
  EXPECT_TRUE(WaitFor([&] { return w->Graph().CurrentPosition() >= 9000000; }, 5000));
  Trigger("actPlayStop");
  EXPECT_FALSE(w->Action("actPlayCapturePic")->isVisible());
}

TEST_F(CaptureWindow, PlayingAFileEndsARecordingWithoutAHandOff) {
  const QString clip = root.path() + "/clip.avi";
  ASSERT_TRUE(testsupport::MakeMediaFile(clip, "avi", 3));
  const QString file = Record(1200);
  // The play command itself; the playlist's entries stop first, which hands off.
  w->SetCurrentFile(clip);
  Trigger("actPlayPlay");
  ASSERT_TRUE(WaitFor([&] { return status->text() == "播放"; }, 8000));
  EXPECT_FALSE(w->Control().Recording());
  EXPECT_EQ(w->Control().SourceKind(), TSourceKind::File);
  // The new file can be playing while the recording is still being completed; probing it before
  // Busy ends could meet half a file.
  ASSERT_TRUE(WaitFor([&] { return !w->Capture().Busy(); }, 8000));
  // IsCompress is set, so only the way the recording ended keeps Squeezo from being started.
  EXPECT_FALSE(SqueezoArgs(1500).has_value());
  EXPECT_NEAR(testsupport::ProbeMedia(file).duration, 1.2, 0.5) << "the file is complete";
}

TEST_F(CaptureWindow, ClosingWhileRecordingCompletesAndHandsOffTheFile) {
  const QString file = Record(1200);
  w->close();
  ASSERT_TRUE(WaitFor([&] { return !w->isVisible(); }, 10000));
  // No wait here: once the window is gone, the recording must already be complete.
  EXPECT_FALSE(w->Capture().Busy());
  const auto args = SqueezoArgs();
  ASSERT_TRUE(args.has_value());
  // An empty argument list would give an empty text here and fail the comparison.
  EXPECT_EQ(args->value(0), file);
  EXPECT_NEAR(testsupport::ProbeMedia(file).duration, 1.2, 0.5);
}

// A termination signal while recording in full screen: the file is
// completed and handed on, then the program ends (once), no window left.
TEST_F(CaptureWindow, EndingWhileRecordingFullScreenCompletesTheFileThenEnds) {
  // The spy has to be connected before the signal is raised, or an early Ended would go uncounted.
  QSignalSpy ended(w.get(), &TFrmMain::Ended);
  // Has to come before the raise: the default action of SIGTERM would end the whole test program.
  w->CloseOnTermination();
  const QString file = Record(1200);
  ASSERT_TRUE(WaitForPicture());
  Trigger("actViewFullScreen");
  ASSERT_TRUE(w->IsFullScreen());
  ::raise(SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }, 10000));
  EXPECT_FALSE(w->Capture().Busy());
  const auto args = SqueezoArgs();
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(args->value(0), file);
  EXPECT_NEAR(testsupport::ProbeMedia(file).duration, 1.2, 0.5);
  // A second Ended would need a moment to arrive, so the count is read again after a pause.
  QTest::qWait(50);
  EXPECT_EQ(ended.count(), 1);
  // The list also holds hidden widgets, so this covers the main window, the full-screen window and
  // its bar.
  for (QWidget *top : QApplication::topLevelWidgets())
    EXPECT_FALSE(top->isVisible()) << top->objectName().toStdString();
}

TEST_F(CaptureWindow, SnapshotIsOfferedOnlyWhileAPictureIsShown) {
  const QString clip = root.path() + "/clip.avi", tone = root.path() + "/tone.wav";
  ASSERT_TRUE(testsupport::MakeMediaFile(clip, "avi", 4));
  ASSERT_TRUE(testsupport::MakeMediaFile(tone, "wav", 4));
  w->AddFileToList(clip, TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] { return Shown("actPlayCapturePic"); }, 8000));
  Trigger("actPlayPause");
  EXPECT_TRUE(Shown("actPlayCapturePic")) << "a paused picture is still shown";
  Trigger("actPlayStop");
  EXPECT_FALSE(w->Action("actPlayCapturePic")->isVisible());
  EXPECT_FALSE(w->Action("actPlayCapturePic")->isEnabled());
  w->AddFileToList(tone, TPlayList::AddAndPlay);
  // Waiting for the playing status first matters: before it, the command would be hidden just
  // because nothing had started.
  ASSERT_TRUE(WaitFor([&] { return status->text() == "播放"; }, 8000));
  EXPECT_FALSE(w->Action("actPlayCapturePic")->isVisible()) << "sound only";
  // Even asked for directly, no picture saves nothing.
  w->Action("actPlayCapturePic")->trigger();
  // The folder is made by the first snapshot, so its absence shows that not even an empty one was
  // begun.
  EXPECT_FALSE(QFileInfo::exists(root.path() + "/cap/b"));
}

} // namespace
