// The real main window at home on the desktop: playlists of other players
// through the load and save dialogs, resuming unfinished files, subtitles
// and tracks, and the media-player interface on the session bus.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "MediaTestSupport.h"
#include "PlatNames.h"
#include "PlayListFile.h"
#include "PlayModes.h"
#include "TFrmMain.h"
#include "TMapFile.h"
#include "TMediaGraph.h"
#include "TMprisService.h"
#include "TestSupport.h"
#include "UPublic.h"

namespace {

using testsupport::ReadFile;
using testsupport::WaitFor;
using testsupport::WriteFile;

bool Ffmpeg(QStringList args) {
  args = QStringList{"-loglevel", "error", "-y"} + args;
  QProcess p;
  p.start("ffmpeg", args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct DesktopMedia {
  QTemporaryDir dir;
  QString video, other, tracks;
  bool ok = false;
  DesktopMedia() {
    video = dir.filePath("剧集/第1集.avi");
    other = dir.filePath("剧集/第2集.avi");
    tracks = dir.filePath("tracks/两条音轨.mkv");
    // A subtitle file of a Windows copy (GBK) beside the second episode.
    QStringEncoder gbk("GBK");
    QString cues;
    for (int i = 0; i < 3; ++i)
      cues +=
          QStringLiteral("%1\n00:00:0%1,000 --> 00:00:0%2,000\n第%1行字幕\n\n").arg(i).arg(i + 1);
    const QString srt = dir.filePath("tracks/in.srt");
    ok = testsupport::MakeMediaFile(video, "avi", 14) &&
         testsupport::MakeMediaFile(other, "avi", 2) &&
         WriteFile(dir.filePath("剧集/第2集.srt"), gbk.encode(cues)) &&
         WriteFile(srt, cues.toUtf8()) &&
         Ffmpeg({"-f",
                 "lavfi",
                 "-i",
                 "testsrc=duration=6:size=320x240:rate=25",
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=440:duration=6",
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=880:duration=6",
                 "-i",
                 srt,
                 "-map",
                 "0",
                 "-map",
                 "1",
                 "-map",
                 "2",
                 "-map",
                 "3",
                 "-c:v",
                 "mpeg4",
                 "-g",
                 "25",
                 "-c:a",
                 "mp2",
                 "-c:s",
                 "srt",
                 "-metadata:s:a:0",
                 "language=chi",
                 "-metadata:s:a:0",
                 "title=国语",
                 "-metadata:s:a:1",
                 "language=eng",
                 tracks});
  }
};

DesktopMedia &media() {
  static DesktopMedia m;
  return m;
}

class DesktopWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    ASSERT_TRUE(media().ok) << "media files could not be generated";
  }
  void TearDown() override {
    if (w)
      w->close();
    w.reset();
    const TMapFile names(instance);
    shm_unlink(names.BlockName().toUtf8().constData());
    QFile::remove(names.LockPath());
  }
  TFrmMain &Start(const TSessionTimes &times = {}) {
    if (w)
      w->close();
    w.reset();
    TStartOptions o;
    o.AppFolder = app.path() + "/";
    o.InstanceName = instance;
    o.Times = times;
    w = std::make_unique<TFrmMain>(o);
    w->show();
    EXPECT_TRUE(WaitFor([&] { return !w->PlayListLoading(); }));
    return *w;
  }
  QAction *Act(const char *name) {
    auto *a = w->findChild<QAction *>(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  QString Status() { return w->findChild<QLabel *>("lblInfoInfo")->text(); }

  // The file dialog once it is up.
  static QFileDialog *OpenFileDialog() {
    QFileDialog *dlg = nullptr;
    WaitFor([&] {
      for (QWidget *top : QApplication::topLevelWidgets())
        if ((dlg = qobject_cast<QFileDialog *>(top)) && dlg->isVisible())
          return true;
      return false;
    });
    return dlg;
  }

  // Answers the next file dialog as a user would: picks the filter from the
  // type box, types the name and accepts.
  void AnswerFileDialog(const QString &filter, const QString &name) {
    QTimer::singleShot(0, [=] {
      QFileDialog *dlg = OpenFileDialog();
      ASSERT_NE(dlg, nullptr);
      EXPECT_TRUE(dlg->nameFilters().first().endsWith("(*.xml)")) << "our XML comes first";
      auto *types = dlg->findChild<QComboBox *>("fileTypeCombo");
      ASSERT_NE(types, nullptr);
      const int i = types->findText(filter);
      ASSERT_GE(i, 0) << filter.toStdString();
      types->setCurrentIndex(i);
      emit types->activated(i); // what a click in the box sends
      emit types->textActivated(types->itemText(i));
      dlg->findChild<QLineEdit *>("fileNameEdit")->setText(name);
      static_cast<QDialog *>(dlg)->accept(); // QFileDialog::accept, as Enter does
    });
  }

  QTemporaryDir app;
  const QString instance = "kxtest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::unique_ptr<TFrmMain> w;
};

TEST_F(DesktopWindow, PlayListsOfOtherPlayersThroughTheDialogs) {
  Start();
  w->AddFilesToList({media().video, media().other}, TPlayList::AddOnly);
  ASSERT_EQ(w->PlayList().Count(), 2);

  // Saved as M3U: the name typed without extension gets ".m3u".
  const QString listDir = media().dir.filePath("剧集");
  AnswerFileDialog("M3U 播放列表 (*.m3u *.m3u8)", listDir + "/mine");
  Act("actPLSave")->trigger();
  const QByteArray m3u = ReadFile(listDir + "/mine.m3u");
  ASSERT_TRUE(m3u.startsWith("#EXTM3U\n")) << QDir(listDir).entryList().join(",").toStdString();
  EXPECT_TRUE(m3u.contains(media().video.toUtf8()));
  EXPECT_FALSE(QFile::exists(listDir + "/mine.xml"));

  // A relative XSPF beside the media loads through the open dialog and adds
  // after what the list holds.
  ASSERT_TRUE(WriteFile(listDir + "/rel.xspf",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
                        "<track><location>%E7%AC%AC2%E9%9B%86.avi</location>"
                        "<title>second</title></track></trackList></playlist>"));
  AnswerFileDialog("XSPF 播放列表 (*.xspf)", listDir + "/rel.xspf");
  Act("actPLLoad")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !w->PlayListLoading() && w->PlayList().Count() == 3; }));
  EXPECT_EQ(w->PlayList().At(2), (TPlayEntry{"second", media().other, "00:00:00"}));

  // Our XML stays the default: a plain name is saved as XML.
  AnswerFileDialog("播放列表 (*.xml)", listDir + "/plain");
  Act("actPLSave")->trigger();
  EXPECT_TRUE(
      ReadFile(listDir + "/plain.xml").startsWith("<?xml version=\"1.0\" encoding=\"GB2312\"?>"));
}

// The open and list dialogs start in the folder of the current file, else
// in the last folder a dialog was confirmed in, kept in the settings file.
TEST_F(DesktopWindow, DialogsStartWhereTheUserLastWas) {
  QTemporaryDir elsewhere;
  // Answers the next file dialog: notes where it started, then picks name
  // (an empty name cancels).
  auto answer = [&](const char *action, const QString &name) {
    QString started;
    QTimer::singleShot(0, [&, name] {
      QFileDialog *dlg = OpenFileDialog();
      ASSERT_NE(dlg, nullptr);
      started = dlg->directory().absolutePath() + "/";
      if (name.isEmpty()) {
        dlg->reject();
        return;
      }
      dlg->findChild<QLineEdit *>("fileNameEdit")->setText(name);
      static_cast<QDialog *>(dlg)->accept();
    });
    Act(action)->trigger();
    return started;
  };
  const QString series = QFileInfo(media().video).absolutePath() + "/";
  ASSERT_TRUE(
      WriteIniValue(app.filePath("System.ini"), "FilePlay", "LastDir", elsewhere.path() + "/"));
  Start();
  // Nothing current: the last folder used.
  EXPECT_EQ(answer("actFileOpen", ""), elsewhere.path() + "/");
  EXPECT_EQ(answer("actPLLoad", ""), elsewhere.path() + "/");
  // A file chosen in another folder plays; the dialogs start beside it, and
  // its folder is kept.
  EXPECT_EQ(answer("actFileOpen", media().video), elsewhere.path() + "/");
  ASSERT_TRUE(WaitFor([&] { return w->CurrentFile() == media().video; }));
  EXPECT_EQ(ReadIniValue(app.filePath("System.ini"), "FilePlay", "LastDir", ""), series);
  EXPECT_EQ(answer("actPLSave", ""), series);
  EXPECT_EQ(answer("actFileOpen", ""), series);
  // The next run, before anything plays: where the last choice was.
  Start();
  EXPECT_TRUE(w->CurrentFile().isEmpty());
  EXPECT_EQ(answer("actFileOpen", ""), series);
}

TEST_F(DesktopWindow, UnfinishedFilesContinueAfterARestart) {
  constexpr qint64 kSecond = 10'000'000;
  // The note stays three ticks of the play timer: short ones here.
  TSessionTimes quick;
  quick.PlayIntervalMs = 300;
  Start(quick);
  w->AddFileToList(media().video, TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] { return w->Graph().State() == TMediaGraph::gsPlaying; }));
  ASSERT_TRUE(w->Graph().SetPositions(7 * kSecond, w->Graph().StopPosition()));
  Act("actPlayStop")->trigger();
  EXPECT_TRUE(QFile::exists(app.filePath("Resume.dat")));

  Start(quick); // the position is in the program folder, not in memory
  w->AddFileToList(media().video, TPlayList::AddAndPlay); // opened again
  ASSERT_TRUE(WaitFor([&] { return w->Graph().State() == TMediaGraph::gsPlaying; }));
  EXPECT_EQ(Status(), "从上次的位置 00:00:07 继续播放");
  EXPECT_GE(w->Graph().CurrentPosition(), 7 * kSecond);
  EXPECT_EQ(w->findChild<QLabel *>("lblInfoCurTime")->text(), "00:00:07");
  // Three ticks of the timer (3 s at its usual pace) the note stays.
  QSignalSpy ticks(&w->Session().PlayTimer(), &QTimer::timeout);
  QStringList shown;
  QObject::connect(&w->Session(), &TPlayerSession::StatusChanged,
                   [&](const QString &text) { shown << QString::number(ticks.count()) + text; });
  ASSERT_TRUE(WaitFor([&] { return ticks.count() >= 3; }));
  EXPECT_EQ(Status(), "从上次的位置 00:00:07 继续播放") << shown.join('|').toStdString();
  ASSERT_TRUE(WaitFor([&] { return Status() == "播放"; }, 6000)) << "the note is brief";

  // Closing the window while it plays keeps the position too.
  ASSERT_TRUE(w->Graph().SetPositions(9 * kSecond, w->Graph().StopPosition()));
  ASSERT_TRUE(WaitFor([&] { return !w->Graph().Busy(); }));
  w->close();
  Start(quick);
  w->AddFileToList(media().video, TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] { return w->Graph().State() == TMediaGraph::gsPlaying; }));
  EXPECT_EQ(Status(), "从上次的位置 00:00:09 继续播放");

  // Played to its end: the next open starts at the beginning.
  ASSERT_TRUE(w->Graph().SetPositions(13 * kSecond, w->Graph().StopPosition()));
  ASSERT_TRUE(WaitFor([&] { return Status() == "准备就绪"; }, 8000));
  Act("actPlayPlay")->trigger();
  ASSERT_TRUE(WaitFor([&] { return w->Graph().State() == TMediaGraph::gsPlaying; }));
  EXPECT_LT(w->Graph().CurrentPosition(), 2 * kSecond);
  EXPECT_EQ(Status(), "播放");
}

// playerctl, as media keys and desktop widgets do, over the session bus.
class MprisWindow : public DesktopWindow {
protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "no session bus (test.sh starts one)";
    Start();
    auto *service = w->findChild<TMprisService *>("MprisService");
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->BusName().startsWith(TMprisService::BusPrefix)) << "not on the bus";
    player = service->BusName().mid(TMprisService::BusPrefix.size());
  }
  // Runs playerctl for this copy while the window's loop answers it.
  QString Ctl(const QStringList &args) {
    QProcess p;
    p.start("playerctl", QStringList{"--player=" + player} + args);
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(WaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  bool StatusBecomes(const QString &status) {
    return WaitFor([&] { return Ctl({"status"}) == status; }, 10000);
  }
  QString player;
};

TEST_F(MprisWindow, PlayerctlDrivesThePlayer) {
  constexpr qint64 kSecond = 10'000'000;
  w->AddFilesToList({media().video, media().other}, TPlayList::AddOnly);
  EXPECT_EQ(Ctl({"status"}), "Stopped");

  Ctl({"play"});
  ASSERT_TRUE(StatusBecomes("Playing"));
  EXPECT_EQ(w->CurrentFile(), media().video) << "play with nothing open starts the list";
  const QStringList meta =
      Ctl({"metadata", "--format", "{{xesam:title}}|{{mpris:length}}|{{xesam:url}}"}).split('|');
  ASSERT_EQ(meta.size(), 3);
  EXPECT_EQ(meta[0], "第1集.avi");
  EXPECT_NEAR(meta[1].toDouble(), 14e6, 0.2e6) << "microseconds";
  EXPECT_EQ(meta[2], QString::fromLatin1(plat::FileUrlFromName(media().video)));

  Ctl({"pause"});
  ASSERT_TRUE(StatusBecomes("Paused"));
  EXPECT_EQ(Status(), "暂停");
  Ctl({"play-pause"});
  ASSERT_TRUE(StatusBecomes("Playing"));

  // Set position, then seek forward from there.
  Ctl({"position", "6"});
  EXPECT_GE(w->Graph().CurrentPosition(), 6 * kSecond);
  EXPECT_LT(w->Graph().CurrentPosition(), 8 * kSecond);
  Ctl({"position", "3+"});
  EXPECT_GE(w->Graph().CurrentPosition(), 9 * kSecond);
  EXPECT_GE(Ctl({"position"}).toDouble(), 9.0);

  Ctl({"volume", "0.5"});
  EXPECT_TRUE(WaitFor([&] { return w->findChild<QSlider *>("tbVolume")->value() == 128; }));
  EXPECT_NEAR(Ctl({"volume"}).toDouble(), 128 / 255.0, 0.001);

  Ctl({"next"});
  ASSERT_TRUE(WaitFor([&] { return w->CurrentFile() == media().other; }));
  ASSERT_TRUE(StatusBecomes("Playing"));
  EXPECT_EQ(Ctl({"metadata", "xesam:title"}), "第2集.avi");
  Ctl({"previous"});
  ASSERT_TRUE(WaitFor([&] { return w->CurrentFile() == media().video; }));

  Ctl({"stop"});
  ASSERT_TRUE(StatusBecomes("Stopped"));
  EXPECT_EQ(Status(), "准备就绪");

  // A URI from outside is played as a file handed over (the list is cleared
  // first by default).
  Ctl({"open", QString::fromLatin1(plat::FileUrlFromName(media().other))});
  ASSERT_TRUE(WaitFor([&] { return w->CurrentFile() == media().other; }));
  ASSERT_TRUE(StatusBecomes("Playing"));
  EXPECT_EQ(w->PlayList().PathAt(0), media().other);
  // Addresses of other kinds are refused.
  Ctl({"open", "ftp://127.0.0.1/x.avi"});
  QTest::qWait(300);
  EXPECT_EQ(w->CurrentFile(), media().other);

  // The desktop may end the player: the window closes as by its close box.
  QProcess quit;
  quit.start("dbus-send",
             {"--session", "--type=method_call", "--dest=" + TMprisService::BusPrefix + player,
              TMprisService::ObjectPath, "org.mpris.MediaPlayer2.Quit"});
  ASSERT_TRUE(quit.waitForStarted());
  EXPECT_TRUE(WaitFor([&] { return !w->isVisible(); }));
  quit.waitForFinished();
}

// A seek the decoder takes long to do (a long MIDI file through the
// synthesiser) from the desktop: the status says so while it runs, and it
// ends at its target, playing on, never back at 0:00.
TEST_F(MprisWindow, SlowSeekEndsAtItsTargetAndSaysSo) {
  if (!testsupport::MidiPlays())
    GTEST_SKIP() << "no MIDI synthesiser";
  const QString midi = app.filePath("long.mid");
  ASSERT_TRUE(testsupport::MakeMidiFile(midi, 10));
  TSessionTimes quick;
  quick.PlayIntervalMs = 100;
  quick.Graph.SeekMs = 300; // far shorter than the seek
  quick.Graph.OpenMs = 1000;
  Start(quick);
  w->AddFileToList(midi, TPlayList::AddAndPlay);
  ASSERT_TRUE(StatusBecomes("Playing"));
  QStringList seen;
  auto *status = w->findChild<QLabel *>("lblInfoInfo");
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (seen.isEmpty() || seen.last() != status->text())
      seen << status->text();
  });
  watch.start(20);
  Ctl({"position", "590"});
  ASSERT_TRUE(WaitFor([&] { return !w->Graph().Busy(); }, 120000));
  constexpr qint64 kSecond = 10'000'000;
  EXPECT_GE(w->Graph().CurrentPosition(), 590 * kSecond - kSecond / 10);
  ASSERT_TRUE(WaitFor([&] { return Status() == "播放"; }));
  watch.stop();
  EXPECT_TRUE(seen.contains("正在定位…")) << seen.join('|').toStdString();
  EXPECT_GE(Ctl({"position"}).toDouble(), 590.0);
  EXPECT_EQ(Ctl({"status"}), "Playing");
}

// The play modes as loop and shuffle, both ways; the types offered name the
// newer formats too.
TEST_F(MprisWindow, LoopAndShuffleAreThePlayModes) {
  struct Step {
    QStringList command; // empty: the window's mode menu is used instead
    int windowMode;      // set from the window when command is empty
    int mode;            // the play mode after the step
    const char *loop, *shuffle;
  } steps[] = {
      {{}, pmSequential, pmSequential, "None", "Off"},
      {{"loop", "Track"}, 0, pmRepeatOne, "Track", "Off"},
      {{"loop", "Playlist"}, 0, pmRepeatAll, "Playlist", "Off"},
      {{"shuffle", "On"}, 0, pmRandom, "Playlist", "On"},
      {{"loop", "Playlist"}, 0, pmRandom, "Playlist", "On"},
      {{"shuffle", "Off"}, 0, pmSequential, "None", "Off"},
      {{"shuffle", "Off"}, 0, pmSequential, "None", "Off"},
      {{"loop", "Track"}, 0, pmRepeatOne, "Track", "Off"},
      {{"loop", "None"}, 0, pmSequential, "None", "Off"},
      {{"loop", "Sometimes"}, 0, pmSequential, "None", "Off"},
      {{}, pmRepeatAll, pmRepeatAll, "Playlist", "Off"},
      {{}, pmRandom, pmRandom, "Playlist", "On"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.command.join(' ').toStdString() + " / " + std::to_string(s.windowMode));
    if (s.command.isEmpty())
      w->Session().SetPlayMode(s.windowMode);
    else
      Ctl(s.command);
    EXPECT_TRUE(WaitFor([&] { return w->PlayMode() == s.mode; }));
    EXPECT_EQ(Ctl({"loop"}), s.loop);
    EXPECT_EQ(Ctl({"shuffle"}), s.shuffle);
  }

  QProcess get;
  get.start("gdbus",
            {"call", "--session", "--dest", TMprisService::BusPrefix + player, "--object-path",
             TMprisService::ObjectPath, "--method", "org.freedesktop.DBus.Properties.Get",
             "org.mpris.MediaPlayer2", "SupportedMimeTypes"});
  ASSERT_TRUE(get.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return get.state() == QProcess::NotRunning; }, 10000));
  const QString types = QString::fromUtf8(get.readAllStandardOutput());
  for (const char *type : {"'video/x-msvideo'", "'video/mp4'", "'video/x-matroska'", "'video/webm'",
                           "'audio/flac'", "'audio/mpeg'", "'audio/x-wav'", "'audio/x-opus+ogg'",
                           "'audio/ogg'", "'application/vnd.rn-realmedia'"})
    EXPECT_TRUE(types.contains(QLatin1String(type))) << type << " in " << types.toStdString();
  EXPECT_FALSE(types.contains(QLatin1String("image/"))) << "pictures are not media to play";
}

// The tracks at the end of the video context menu, listed afresh each time.
TEST_F(DesktopWindow, TracksAndSubtitlesFromTheVideoMenu) {
  Start();
  auto *popup = w->findChild<QMenu *>("PopupMenuVideo");
  ASSERT_NE(popup, nullptr);
  auto *audio = w->findChild<QMenu *>("mnuAudioTrack");
  auto *subtitles = w->findChild<QMenu *>("mnuSubtitle");
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(subtitles, nullptr);
  EXPECT_EQ(popup->actions().value(popup->actions().size() - 1), subtitles->menuAction())
      << "added at the end";
  EXPECT_EQ(popup->actions().value(popup->actions().size() - 2), audio->menuAction());
  auto open = [&] {
    popup->popup(QPoint(10, 10));
    QTest::qWait(50);
    popup->hide();
  };
  auto texts = [](QMenu *m) {
    QStringList out;
    for (QAction *a : m->actions())
      out << (a->isChecked() ? "*" : "") + a->text();
    return out;
  };
  open();
  EXPECT_FALSE(audio->isEnabled()) << "nothing open, no tracks";

  w->AddFileToList(media().tracks, TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] { return w->Graph().State() == TMediaGraph::gsPlaying; }));
  open();
  EXPECT_EQ(texts(audio), QStringList({"*国语 [zh]", "[en]"}));
  EXPECT_EQ(texts(subtitles), QStringList({"*字幕 1", "关闭字幕"}));
  audio->actions()[1]->trigger();
  EXPECT_EQ(w->Graph().CurrentTrack(TTrackKind::Audio), 1);
  subtitles->actions()[1]->trigger();
  EXPECT_EQ(w->Graph().CurrentTrack(TTrackKind::Subtitle), -1);
  open();
  EXPECT_EQ(texts(audio), QStringList({"国语 [zh]", "*[en]"}));
  EXPECT_EQ(texts(subtitles), QStringList({"字幕 1", "*关闭字幕"}));
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPlaying);

  // A video with a GBK subtitle file beside it: loaded with it, listed.
  w->AddFileToList(media().other, TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] {
    return w->CurrentFile() == media().other && w->Graph().State() == TMediaGraph::gsPlaying;
  }));
  open();
  EXPECT_EQ(texts(subtitles), QStringList({"*字幕 1", "关闭字幕"}));
  EXPECT_EQ(texts(audio).size(), 1);
}

} // namespace
