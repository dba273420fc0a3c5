// The player's session against a scripted playback graph and a scripted
// capture graph, without a display: whole sequences read from the signals
// the windows bind to (recording then playing a file, the end of a file in
// each play mode, errors while recording, closing while a file completes).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "FakePlaybackGraph.h"
#include "PlatFs.h"
#include "PlayListFile.h"
#include "TMapFile.h"
#include "TPlayerSession.h"
#include "TestSupport.h"
#include "UPublic.h"

using testsupport::WaitFor;

namespace {

// A capture graph that runs at once, completes a recording's file at once
// or when the test says so, and delivers the frames the test sends.
class FakeLive final : public TLiveGraph {
public:
  bool Start(const TCaptureConfig &config) override {
    if (refuse)
      return false;
    running = true;
    file = config.recordFile;
    recording = !file.isEmpty();
    frames = 0;
    ++starts;
    return true;
  }
  bool Stop() override {
    if (recording && finishLater) {
      recording = false;
      finishing = true;
      return false;
    }
    running = recording = false;
    return true;
  }
  // The recording's file is complete (ok) or its wait ran out.
  void Finish(bool ok) {
    finishing = running = false;
    emit Finished(file, ok);
  }
  void Frame() {
    ++frames;
    emit FrameReady(QImage(8, 6, QImage::Format_RGB32));
  }
  bool Running() const override { return running; }
  bool Recording() const override { return recording; }
  bool Finishing() const override { return finishing; }
  QString RecordFile() const override { return file; }
  TMediaTime Position() const override { return 0; }
  quint64 FramesCaptured() const override { return frames; }
  quint64 FramesRecorded() const override { return frames; }
  QString LastError() const override { return {}; }
  TCaptureFault LastFault() const override { return fault; }
  void SetTimeouts(int finish, int noPicture) override {
    finishMs = finish;
    noPictureMs = noPicture;
  }
  void SetShownSize(const QSize &) override {}

  bool refuse = false, finishLater = false;
  TCaptureFault fault = TCaptureFault::DiskFull; // what an error is said to come from
  bool running = false, recording = false, finishing = false;
  QString file;
  quint64 frames = 0;
  int starts = 0, finishMs = 0, noPictureMs = 0;
};

QStringList Texts(const QSignalSpy &spy) {
  QStringList out;
  for (const QList<QVariant> &args : spy)
    out << args.at(0).toString();
  return out;
}

QList<bool> Flags(const QSignalSpy &spy) {
  QList<bool> out;
  for (const QList<QVariant> &args : spy)
    out << args.at(0).toBool();
  return out;
}

class Session : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The desktop's sound server is shared: the volume talks to none.
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
  }
  void SetUp() override {
    for (const char *name : {"a.avi", "b.avi", "c.avi"}) {
      files << dir.filePath(QString::fromLatin1(name));
      ASSERT_TRUE(testsupport::WriteFile(files.last(), "x"));
    }
    options.AppFolder = dir.path() + "/";
    options.InstanceName = "kxsession-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    options.Times.Graph.SourceMs = 1500;
    options.Times.CaptureFinishMs = 700;
    options.Times.CaptureNoPictureMs = 900;
    options.Times.PlayIntervalMs = 20;
    Make();
  }
  void TearDown() override {
    s.reset();
    const TMapFile names(options.InstanceName);
    shm_unlink(names.BlockName().toUtf8().constData());
    QFile::remove(names.LockPath());
  }
  void Make() {
    s = std::make_unique<TPlayerSession>(graph, options, &live);
    PlayerSettings &st = s->Settings();
    st.VideoDir = dir.path() + "/rec";
    st.CompressDir = dir.path() + "/comp";
    st.AddSemFile = false;
    TCaptureChoice choice;
    choice.available = true; // the scripted graph needs no device
    s->SetCaptureChoice(choice);
    s->Capture().SetProgramFolder(dir.path() + "/nobin/"); // Squeezo's starts are only noted
    status = std::make_unique<QSignalSpy>(s.get(), &TPlayerSession::StatusChanged);
    title = std::make_unique<QSignalSpy>(s.get(), &TPlayerSession::TitleChanged);
    QObject::connect(s.get(), &TPlayerSession::CaptureActionsChanged,
                     [this](const TCaptureActions &a) { capture = a; });
  }
  void Fill(int count) {
    s->AddFiles(files.mid(0, count), TPlayList::AddOnly);
    ASSERT_EQ(s->PlayList().Count(), count);
  }
  QString LastTitle() const {
    return title->isEmpty() ? QString() : title->last().at(0).toString();
  }
  const QList<QStringList> &HandOffs() { return s->Capture().HandOffs(); }
  QStringList Job(const QString &avi) const {
    return {avi, dir.path() + "/comp/" + QFileInfo(avi).completeBaseName() + ".rm", "-E"};
  }

  QTemporaryDir dir;
  QStringList files;
  TSessionOptions options;
  FakeGraph graph;
  FakeLive live;
  std::unique_ptr<TPlayerSession> s;
  std::unique_ptr<QSignalSpy> status, title;
  TCaptureActions capture;
};

// The bounds and steps of time reach the graphs and the timers.
TEST_F(Session, TimesAreTheOnesGiven) {
  EXPECT_EQ(graph.timeouts.SourceMs, 1500);
  EXPECT_EQ(graph.timeouts.OpenMs, TGraphTimeouts{}.OpenMs);
  EXPECT_EQ(live.finishMs, 700);
  EXPECT_EQ(live.noPictureMs, 900);
  EXPECT_EQ(s->PlayTimer().interval(), 20);
  EXPECT_EQ(s->Capture().CompressTimer().interval(), 5000);
  // The play timer's ticks reach the controller.
  Fill(1);
  s->PlayEntry(0);
  graph.position = 2 * kSecond;
  QSignalSpy times(s.get(), &TPlayerSession::CurrentTimeChanged);
  ASSERT_TRUE(WaitFor([&] { return s->CurrentTime() == "00:00:02"; }, 2000));
  EXPECT_EQ(s->TrackPosition(), 2);
  EXPECT_FALSE(times.isEmpty());
}

// A recording, then a file played: the recording ends without its hand-off
// to the compressor, whatever IsCompress says and however long the file
// takes to complete; the file plays.
TEST_F(Session, RecordThenPlayAFile) {
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "the file completes later" : "the file completes at once");
    live.finishLater = later;
    s->Settings().IsCompress = true;
    QSignalSpy track(s.get(), &TPlayerSession::TrackVisibleChanged);
    s->StartRecording();
    EXPECT_EQ(s->Status(), "录像");
    EXPECT_TRUE(s->Capture().Recording());
    EXPECT_TRUE(s->Control().Recording()) << "the playback side knows";
    EXPECT_EQ(s->SourceKind(), TSourceKind::Device);
    EXPECT_TRUE(
        QRegularExpression("^Vidora---\\d{14}(_\\d+)?\\.avi$").match(LastTitle()).hasMatch())
        << LastTitle().toStdString();
    EXPECT_EQ(s->PlayActions(), (TPlayActions{true, false, true}));
    EXPECT_EQ(capture, (TCaptureActions{true, false, true}));
    EXPECT_EQ(Flags(track), QList<bool>{false}) << "the position bar hides";
    EXPECT_EQ(s->GraphState(), gsPlaying) << "live video counts as playing";
    const QString avi = s->Capture().RecordFile();
    EXPECT_TRUE(QFileInfo::exists(avi));

    status->clear();
    s->SetCurrentFile(files[0]);
    s->Play();
    EXPECT_FALSE(live.recording);
    EXPECT_FALSE(s->Capture().Recording());
    EXPECT_FALSE(s->Control().Recording());
    EXPECT_EQ(s->SourceKind(), TSourceKind::File);
    EXPECT_EQ(Texts(*status).value(status->count() - 1), "播放");
    EXPECT_EQ(LastTitle(), "Vidora---a.avi");
    EXPECT_EQ(s->PlayActions(), (TPlayActions{false, true, true}));
    if (later) {
      live.Finish(true);
    }
    EXPECT_FALSE(s->Capture().Busy());
    EXPECT_TRUE(HandOffs().isEmpty()) << "playing a file ends a recording without a hand-off";
    s->Stop();
  }
}

// Every other way out of a recording hands the file to the compressor,
// once it is complete; a file whose end could not be written is not.
TEST_F(Session, RecordingsEndInAHandOff) {
  struct Case {
    const char *what;
    std::function<void(TPlayerSession &)> end;
    bool later, ok;
    int handOffs;
  };
  const Case cases[] = {
      {"playback stop", [](TPlayerSession &x) { x.Stop(); }, false, true, 1},
      {"capture stop", [](TPlayerSession &x) { x.StopVideo(); }, false, true, 1},
      {"preview", [](TPlayerSession &x) { x.ShowVideo(); }, false, true, 1},
      {"capture stop, completed later", [](TPlayerSession &x) { x.StopVideo(); }, true, true, 1},
      {"capture stop, never completed", [](TPlayerSession &x) { x.StopVideo(); }, true, false, 0},
      {"preview, completed later", [](TPlayerSession &x) { x.ShowVideo(); }, true, true, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const qsizetype before = HandOffs().size();
    s->Settings().IsCompress = true;
    live.finishLater = k.later;
    s->StartRecording();
    const QString avi = s->Capture().RecordFile();
    const int starts = live.starts;
    k.end(*s);
    if (k.later) {
      EXPECT_EQ(HandOffs().size(), before) << "not before the file is complete";
      EXPECT_TRUE(s->Capture().Busy());
      live.Finish(k.ok);
    }
    ASSERT_EQ(HandOffs().size(), before + k.handOffs);
    if (k.handOffs) {
      EXPECT_EQ(HandOffs().last().mid(1), Job(avi));
    }
    EXPECT_FALSE(s->Capture().Recording());
    if (QString(k.what).startsWith("preview")) {
      EXPECT_EQ(live.starts, starts + 1) << "then the preview starts";
      EXPECT_EQ(s->Status(), "显示视频");
      EXPECT_EQ(capture, (TCaptureActions{false, true, true}));
    } else {
      // A file that could not be completed is named.
      EXPECT_EQ(s->Status(), k.ok ? QString("准备就绪") : "录像文件未能完成：" + avi);
      EXPECT_EQ(capture, (TCaptureActions{true, true, false}));
      EXPECT_EQ(s->PlayActions(), (TPlayActions{true, false, false}));
    }
    s->StopVideo();
  }
}

// The end of a file steps by the play mode, through the graph's own
// notification; the end of the list leaves full screen.
TEST_F(Session, PlaysToTheEndInEachPlayMode) {
  struct Case {
    int mode, current, random;
    int next; // -1: the list ended
  };
  const Case cases[] = {
      {pmSequential, 0, 0, 1}, {pmSequential, 2, 0, -1}, {pmRandom, 1, 2, 2},
      {pmRepeatOne, 1, 0, 1},  {pmRepeatAll, 2, 0, 0},   {pmRepeatAll, 0, 0, 1},
  };
  Fill(3);
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " from " << k.current);
    s->SetPlayMode(k.mode);
    s->Control().SetRandom([&](int, int) { return k.random; });
    s->PlayEntry(k.current);
    ASSERT_EQ(s->Status(), "播放");
    s->SetFullScreenMark(true);
    graph.opens.clear();
    QSignalSpy selected(s.get(), &TPlayerSession::EntrySelected);
    QSignalSpy full(s.get(), &TPlayerSession::FullScreenRequested);
    emit graph.GraphComplete();
    if (k.next >= 0) {
      EXPECT_EQ(s->PlayList().Current(), k.next);
      EXPECT_EQ(graph.opens, QStringList{files[k.next]});
      EXPECT_EQ(Texts(selected), QStringList{QString::number(k.next)});
      EXPECT_EQ(s->Status(), "播放");
      EXPECT_EQ(LastTitle(), "Vidora---" + QFileInfo(files[k.next]).fileName());
      EXPECT_TRUE(full.isEmpty()) << "the next file plays in full screen too";
    } else {
      EXPECT_TRUE(graph.opens.isEmpty());
      EXPECT_EQ(s->PlayList().Current(), k.current) << "no entry is selected anew";
      EXPECT_EQ(s->Status(), "准备就绪");
      EXPECT_EQ(graph.State(), gsUninitialised);
      EXPECT_EQ(s->PlayActions(), (TPlayActions{true, false, false}));
      EXPECT_EQ(Flags(full), QList<bool>{false}) << "full screen is left";
    }
    s->SetFullScreenMark(false);
  }
  // A capture device never ends.
  s->ShowVideo();
  graph.active = true;
  graph.opens.clear();
  emit graph.GraphComplete();
  EXPECT_TRUE(graph.opens.isEmpty());
  EXPECT_EQ(s->Status(), "显示视频");
}

// The graph's other notifications reach the controller too.
TEST_F(Session, PlaybackNotificationsAreRouted) {
  Fill(2);
  graph.answerAtOnce = false;
  s->PlayEntry(0);
  EXPECT_EQ(s->Status(), "正在打开");
  graph.duration = 95 * kSecond;
  graph.Answer(true);
  EXPECT_EQ(s->Status(), "播放");
  EXPECT_EQ(s->TotalTime(), "00:01:35");
  EXPECT_EQ(s->TrackMaximum(), 95);
  emit graph.BufferingChanged(42);
  EXPECT_EQ(s->Status(), "正在缓冲 42%");
  emit graph.BufferingChanged(100);
  EXPECT_EQ(s->Status(), "播放");
  QSignalSpy range(s.get(), &TPlayerSession::TrackRangeChanged);
  graph.duration = 120 * kSecond;
  emit graph.DurationChanged(120 * kSecond);
  ASSERT_EQ(range.count(), 1);
  EXPECT_EQ(range.at(0).at(0).toInt(), 120);
  graph.answerAtOnce = true;
  emit graph.GraphError(QStringLiteral("读取数据出错"));
  EXPECT_EQ(s->Status(), "播放出错：读取数据出错") << "it stays while the next one plays";
  EXPECT_EQ(s->PlayList().Current(), 1);
}

// Errors of the capture graph while recording: without a single picture
// nothing was recorded and nothing is handed off; after some, the file is.
TEST_F(Session, ErrorsWhileRecording) {
  struct Case {
    const char *what;
    bool record;
    int frames;
    const char *status;
    int handOffs;
  };
  const Case cases[] = {
      {"recording, no picture", true, 0, "录取视频出错：可能没有视频设备", 0},
      {"recording, after pictures", true, 3, "录像出错：磁盘已满", 1},
      {"preview", false, 2, "显示视频出错：可能没有视频设备", 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const qsizetype before = HandOffs().size();
    s->Settings().IsCompress = true;
    if (k.record)
      s->StartRecording();
    else
      s->ShowVideo();
    QSignalSpy frames(s.get(), &TPlayerSession::LiveFrame);
    for (int i = 0; i < k.frames; ++i)
      live.Frame();
    EXPECT_EQ(frames.count(), k.frames) << "the frames reach the window";
    emit live.GraphError(QStringLiteral("磁盘已满"));
    EXPECT_EQ(s->Status(), QString::fromUtf8(k.status));
    EXPECT_FALSE(live.running);
    EXPECT_FALSE(s->Capture().Recording());
    EXPECT_EQ(HandOffs().size(), before + k.handOffs);
    EXPECT_EQ(capture, (TCaptureActions{true, true, false})) << "the commands are usable again";
    EXPECT_EQ(s->PlayActions(), (TPlayActions{true, false, false}));
  }
  // A graph that refuses to start.
  live.refuse = true;
  s->StartRecording();
  EXPECT_EQ(s->Status(), "录取视频出错：可能没有视频设备");
  EXPECT_FALSE(s->Capture().Recording());
}

// Closing while a recording's file is being completed waits for it; the
// file is handed off before the close goes on.
TEST_F(Session, CloseWaitsForARecordingsFile) {
  s->Settings().IsCompress = true;
  live.finishLater = true;
  s->StartRecording();
  const QString avi = s->Capture().RecordFile();
  QSignalSpy ready(s.get(), &TPlayerSession::CloseReady);
  EXPECT_FALSE(s->Close());
  EXPECT_TRUE(ready.isEmpty());
  live.Finish(true);
  EXPECT_EQ(ready.count(), 1);
  ASSERT_EQ(HandOffs().size(), 1);
  EXPECT_EQ(HandOffs().first().mid(1), Job(avi));
  EXPECT_TRUE(s->Close());
  EXPECT_FALSE(QFile::exists(dir.filePath("DefaultPlayList.xml"))) << "an empty list never loaded";
}

// The volume level: the bars follow, the status shows it while the user
// holds a bar, and the level the other bar reports back changes nothing.
TEST_F(Session, VolumeAndTheStatusAroundIt) {
  Fill(1);
  s->PlayEntry(0);
  QSignalSpy volume(s.get(), &TPlayerSession::VolumeChanged);
  s->HoldStatus();
  s->SetVolume(128);
  ASSERT_EQ(volume.count(), 1);
  EXPECT_EQ(volume.at(0).at(0).toInt(), 128);
  EXPECT_EQ(volume.at(0).at(1).toString(), "音量：50%");
  EXPECT_EQ(s->Status(), "音量：50%");
  s->SetVolume(128); // the other bar following
  EXPECT_EQ(volume.count(), 1);
  s->RestoreStatus();
  EXPECT_EQ(s->Status(), "播放");
  s->WheelVolume(120);
  EXPECT_EQ(s->Volume(), 138);
  s->SetVolume(300);
  EXPECT_EQ(s->Volume(), 255);
  EXPECT_EQ(s->Status(), "音量：100%");
}

// The stay-on-top mode: chosen and stored; while playing it follows play,
// pause and stop.
TEST_F(Session, StayOnTopFollowsPlayback) {
  QSignalSpy top(s.get(), &TPlayerSession::StayOnTopRequested);
  s->ChooseTopMode(tmWhilePlaying);
  EXPECT_EQ(ReadIniValue(s->IniFile(), "Form", "TopWindowMode", ""), "3");
  EXPECT_EQ(Flags(top), QList<bool>{false});
  Fill(1);
  top.clear();
  s->PlayEntry(0);
  EXPECT_EQ(Flags(top).mid(Flags(top).size() - 2), (QList<bool>{false, true}))
      << "dropped while it opens, then on while it plays";
  top.clear();
  s->Pause();
  EXPECT_EQ(Flags(top), QList<bool>{false});
  s->ChooseTopMode(99);
  EXPECT_EQ(top.count(), 1) << "an unknown mode changes nothing";
}

// A list loading on the side: what is opened meanwhile comes after it.
TEST_F(Session, WhatIsOpenedWhileTheListLoadsComesAfterIt) {
  QList<TPlayEntry> many;
  for (int i = 0; i < 20000; ++i)
    many.append({"n.avi", QStringLiteral("/m/%1.avi").arg(i), "00:00:00"});
  const QString list = dir.filePath("big.xml");
  ASSERT_TRUE(SavePlayList(list, many));
  s->Settings().ClearListWhenAddFile = false;
  s->Settings().LoadAvailList = false;
  QSignalSpy loading(s.get(), &TPlayerSession::ListLoadingChanged);
  s->LoadPlayList(list);
  ASSERT_TRUE(s->ListLoading());
  EXPECT_EQ(s->Status(), "正在加载播放列表…");
  s->OpenFiles({files[1]});
  s->PlayEntry(0);
  EXPECT_TRUE(graph.opens.isEmpty()) << "the list's commands wait";
  ASSERT_TRUE(WaitFor([&] { return !s->ListLoading(); }, 20000));
  EXPECT_EQ(Flags(loading), (QList<bool>{true, false}));
  ASSERT_EQ(s->PlayList().Count(), 20001);
  EXPECT_EQ(s->PlayList().Current(), 20000);
  EXPECT_EQ(graph.opens, QStringList{files[1]});
  EXPECT_EQ(s->Status(), "播放");
}

// The first show applies what "System.ini" holds.
TEST_F(Session, FirstShowAppliesTheStoredSettings) {
  ASSERT_TRUE(SavePlayList(dir.filePath("DefaultPlayList.xml"),
                           QList<TPlayEntry>{{"a.avi", files[0], ""}, {"b.avi", files[1], ""}}));
  ASSERT_TRUE(testsupport::WriteFile(dir.filePath("System.ini"),
                                     "[Form]\r\nTopWindowMode=2\r\n"
                                     "[PlayList]\r\nOpenListWhenLoadFile=1\r\n"));
  QSignalSpy topMode(s.get(), &TPlayerSession::TopModeChanged);
  QSignalSpy top(s.get(), &TPlayerSession::StayOnTopRequested);
  QSignalSpy mode(s.get(), &TPlayerSession::PlayModeChanged);
  QSignalSpy panel(s.get(), &TPlayerSession::PlayListPanelRequested);
  QSignalSpy volume(s.get(), &TPlayerSession::VolumeChanged);
  s->SetPlayMode(pmRepeatAll);
  EXPECT_TRUE(s->Starting());
  s->FirstShow();
  EXPECT_EQ(volume.count(), 1) << "the bars show the device's level";
  EXPECT_EQ(Texts(topMode), QStringList{"2"});
  EXPECT_EQ(Flags(top), QList<bool>{true});
  EXPECT_EQ(Texts(mode).last(), "1") << "the play mode is never stored";
  EXPECT_EQ(capture, (TCaptureActions{true, true, false}));
  ASSERT_TRUE(WaitFor([&] { return !s->ListLoading(); }, 5000));
  EXPECT_EQ(s->PlayList().Count(), 2);
  EXPECT_EQ(Flags(panel), (QList<bool>{false, true}));
  EXPECT_EQ(s->Status(), "");
  s->EndStart();
  EXPECT_FALSE(s->Starting());
}

// The start clears what killed saves left beside the player's files, but
// never a temporary file that a running save holds, nor a file of that look
// made by someone else's hand.
TEST_F(Session, FirstShowRemovesLeftoverTemporaryFiles) {
  const QString caps = dir.path() + "/caps/";
  ASSERT_TRUE(testsupport::WriteFile(dir.filePath("System.ini"),
                                     "[Capture]\r\nCapDir=" + caps.toUtf8() + "\r\n"));
  ASSERT_TRUE(QDir().mkpath(caps));
  const QStringList left = {dir.filePath(".DefaultPlayList.xml.vidora-a1B2c3"),
                            dir.filePath(".System.ini.vidora-000000"),
                            caps + ".20260101120000.bmp.vidora-zzzzzz"};
  const QStringList kept = {dir.filePath(".DefaultPlayList.xml.vidora-a1B2c"),
                            dir.filePath("DefaultPlayList.xml.vidora-a1B2c3"),
                            dir.filePath(".notes.vidora-a1B2c3.txt")};
  for (const QString &f : left + kept)
    ASSERT_TRUE(testsupport::WriteFile(f, "x"));
  QString held;
  const int fd = plat::CreateTempBeside(dir.filePath("Resume.dat"), held);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(QFileInfo(held).fileName().startsWith(".Resume.dat.vidora-"));
  s->FirstShow();
  ASSERT_EQ(s->Settings().CapDir, caps);
  for (const QString &f : left)
    EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
  for (const QString &f : kept + QStringList{held})
    EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
  ::close(fd);
  EXPECT_EQ(plat::RemoveLeftoverTemps(dir.path()), 1) << "released, it goes at the next start";
  EXPECT_FALSE(QFile::exists(held));
  ASSERT_TRUE(WaitFor([&] { return !s->ListLoading(); }, 5000));
}

// Files and addresses from outside: an address plays as an opened URL, a
// file joins the list by its rules; a preload nobody played is let go.
TEST_F(Session, OpenedFromOutside) {
  QSignalSpy cancel(s.get(), &TPlayerSession::PreloadCancelRequested);
  s->OpenFromOutside("http://127.0.0.1:9/x.avi");
  EXPECT_EQ(cancel.count(), 1);
  EXPECT_EQ(graph.opens, QStringList{"http://127.0.0.1:9/x.avi"});
  EXPECT_EQ(s->PlayList().Count(), 0);
  Fill(2);
  s->OpenFromOutside(files[2]);
  EXPECT_EQ(s->PlayList().Count(), 1) << "ClearListWhenAddFile";
  EXPECT_EQ(graph.opens.last(), files[2]);
  EXPECT_EQ(cancel.count(), 2);
}

// The key map reads the session's state.
TEST_F(Session, KeysFollowThePlayState) {
  EXPECT_EQ(s->Key(Qt::Key_Space, {}), TKeyCommand::Swallow) << "nothing chosen";
  Fill(1);
  s->PlayEntry(0);
  EXPECT_EQ(s->Key(Qt::Key_Space, {}), TKeyCommand::Pause);
  s->Pause();
  EXPECT_EQ(s->Key(Qt::Key_Space, {}), TKeyCommand::Play);
  EXPECT_EQ(s->Key(Qt::Key_Escape, {}), TKeyCommand::None);
  s->SetFullScreenMark(true);
  EXPECT_EQ(s->Key(Qt::Key_Escape, {}), TKeyCommand::LeaveFullScreen);
}

} // namespace
