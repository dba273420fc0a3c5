// The playback controller against a scripted graph: the sequences of play,
// pause, stop, end of stream, errors and seeking, read from the signals the
// window would show. The real graph has its own tests on real media.
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "FakePlaybackGraph.h"
#include "PlayerSettings.h"
#include "TPlayList.h"
#include "TPlaybackController.h"
#include "TResumeStore.h"
#include "TestSupport.h"
#include "TrackItems.h"

namespace {

// The graph's notifications reach the controller as its owner routes them.
void Route(FakeGraph &g, TPlaybackController &c) {
  QObject::connect(&g, &TPlaybackGraph::Opened, &c, &TPlaybackController::GraphOpened);
  QObject::connect(&g, &TPlaybackGraph::DurationChanged, &c,
                   &TPlaybackController::GraphDurationChanged);
  QObject::connect(&g, &TPlaybackGraph::BufferingChanged, &c, &TPlaybackController::GraphBuffering);
}

QStringList Texts(const QSignalSpy &spy) {
  QStringList out;
  for (const QList<QVariant> &args : spy)
    out << args.at(0).toString();
  return out;
}

class Controller : public ::testing::Test {
protected:
  void SetUp() override {
    Route(graph, c);
    for (const char *name : {"a.avi", "b.avi", "c.avi"}) {
      const QString path = dir.filePath(QString::fromLatin1(name));
      ASSERT_TRUE(testsupport::WriteFile(path, "x"));
      files << path;
    }
  }
  void Fill(int count) {
    QList<TPlayEntry> entries;
    for (int i = 0; i < count; ++i)
      entries.append({QFileInfo(files[i]).fileName(), files[i], {}});
    list.Append(entries);
  }

  QTemporaryDir dir;
  QStringList files;
  FakeGraph graph;
  TPlayList list;
  PlayerSettings settings;
  QTimer timer;
  TPlaybackController c{graph, list, settings, timer};
};

// Play from idle: each kind of current file, opens answered at once or
// later, with success or failure.
TEST_F(Controller, PlaySequences) {
  struct Case {
    const char *what;
    int file; // index into files, -1 empty, -2 missing, -3 URL
    bool answerAtOnce, ok;
    QStringList statuses;
    const char *title; // nullptr: no title change
    TPlayActions after;
  };
  const Case cases[] = {
      {"file at once", 0, true, true, {"正在打开", "播放"}, "Vidora---a.avi", {false, true, true}},
      {"file later", 0, false, true, {"正在打开", "播放"}, "Vidora---a.avi", {false, true, true}},
      {"unsupported",
       0,
       true,
       false,
       {"正在打开", "播放文件出错，可能是不支持此格式"},
       "Vidora---a.avi",
       {true, false, false}},
      {"empty name", -1, true, true, {"文件不存在"}, nullptr, StartActions()},
      {"missing file", -2, true, true, {"文件不存在"}, nullptr, StartActions()},
      {"URL, unreachable",
       -3,
       false,
       false,
       {"正在打开", "播放文件出错，可能是不支持此格式"},
       "Vidora---http://127.0.0.1:9/x.avi",
       {true, false, false}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FakeGraph g;
    g.answerAtOnce = k.answerAtOnce;
    QTimer t;
    TPlaybackController pc(g, list, settings, t);
    Route(g, pc);
    QSignalSpy status(&pc, &TPlaybackController::StatusChanged);
    QSignalSpy title(&pc, &TPlaybackController::TitleChanged);
    QSignalSpy range(&pc, &TPlaybackController::TrackRangeChanged);
    QSignalSpy total(&pc, &TPlaybackController::TotalTimeChanged);
    const QString file = k.file >= 0    ? files[k.file]
                         : k.file == -2 ? dir.filePath("gone.avi")
                         : k.file == -3 ? QStringLiteral("http://127.0.0.1:9/x.avi")
                                        : QString();
    if (!k.ok)
      g.failing << file;
    pc.SetCurrentFile(file);
    pc.Play();
    if (!k.answerAtOnce && !g.pending.isEmpty()) {
      EXPECT_TRUE(pc.Opening());
      EXPECT_EQ(pc.Actions(), (TPlayActions{false, false, true})) << "stop cancels the open";
      EXPECT_EQ(pc.GraphState(), gsPlaying) << "the requested state while opening";
      g.Answer(k.ok);
    }
    EXPECT_FALSE(pc.Opening());
    EXPECT_EQ(Texts(status), k.statuses);
    EXPECT_EQ(title.isEmpty() ? QString() : title.last().at(0).toString(),
              k.title ? QString::fromUtf8(k.title) : QString());
    EXPECT_EQ(pc.Actions(), k.after);
    const bool plays = k.statuses.last() == "播放";
    EXPECT_EQ(pc.PlayTimer().isActive(), plays);
    if (plays) {
      ASSERT_EQ(range.count(), 1);
      EXPECT_EQ(range.at(0).at(0).toInt(), 6);
      EXPECT_EQ(range.at(0).at(1).toInt(), 1) << "tick step at least 1";
      EXPECT_EQ(total.last().at(0).toString(), "00:00:06");
      EXPECT_EQ(g.State(), gsPlaying);
    }
  }
}

// Pause and resume keep the medium; play while playing opens it again;
// stop releases the graph and resets the display.
TEST_F(Controller, PauseResumeReplayAndStop) {
  c.SetCurrentFile(files[0]);
  c.Play();
  QSignalSpy status(&c, &TPlaybackController::StatusChanged);
  c.Pause();
  EXPECT_EQ(graph.State(), gsPaused);
  EXPECT_EQ(c.Actions(), (TPlayActions{true, false, true}));
  EXPECT_FALSE(c.PlayTimer().isActive());
  c.Play();
  EXPECT_EQ(graph.opens.size(), 1) << "resume keeps the medium";
  EXPECT_EQ(graph.State(), gsPlaying);
  EXPECT_TRUE(c.PlayTimer().isActive());
  c.Play();
  EXPECT_EQ(graph.opens.size(), 2) << "play while playing opens it again";
  EXPECT_EQ(Texts(status), (QStringList{"暂停", "播放", "准备就绪", "正在打开", "播放"}));

  QSignalSpy times(&c, &TPlaybackController::CurrentTimeChanged);
  QSignalSpy totals(&c, &TPlaybackController::TotalTimeChanged);
  QSignalSpy closed(&c, &TPlaybackController::MediumClosed);
  c.Stop();
  EXPECT_EQ(graph.State(), gsUninitialised);
  EXPECT_EQ(c.Status(), "准备就绪");
  EXPECT_EQ(c.Actions(), (TPlayActions{true, false, false}));
  EXPECT_EQ(Texts(times), QStringList{"00:00:00"});
  EXPECT_EQ(Texts(totals), QStringList{"00:00:00"});
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(c.TrackPosition(), 0);
}

// Stop while an open is under way cancels it: its late answer changes nothing.
TEST_F(Controller, StopCancelsAPendingOpen) {
  graph.answerAtOnce = false;
  c.SetCurrentFile(files[0]);
  c.Play();
  ASSERT_TRUE(c.Opening());
  c.Stop();
  EXPECT_FALSE(c.Opening());
  EXPECT_EQ(c.Status(), "准备就绪");
  emit graph.Opened(true); // too late
  EXPECT_EQ(c.Status(), "准备就绪");
  EXPECT_EQ(c.Actions(), (TPlayActions{true, false, false}));
  EXPECT_FALSE(c.PlayTimer().isActive());
}

// The end of a file steps by the play mode.
TEST_F(Controller, EndOfStreamByPlayMode) {
  struct Case {
    int mode, count, current, random;
    int next; // -1: the list ended
  };
  const Case cases[] = {
      {pmSequential, 3, 0, 0, 1}, {pmSequential, 3, 2, 0, -1}, {pmRandom, 3, 1, 2, 2},
      {pmRandom, 1, 0, 0, 0},     {pmRepeatOne, 3, 1, 0, 1},   {pmRepeatAll, 3, 2, 0, 0},
      {pmRepeatAll, 3, 0, 0, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " current " << k.current);
    list.Clear();
    Fill(k.count);
    c.SetPlayMode(k.mode);
    c.SetRandom([&](int low, int high) {
      EXPECT_EQ(low, 0);
      EXPECT_EQ(high, k.count - 1);
      return k.random;
    });
    c.PlayEntry(k.current);
    ASSERT_EQ(c.Status(), "播放");
    graph.opens.clear();
    QSignalSpy selected(&c, &TPlaybackController::EntrySelected);
    c.GraphComplete();
    EXPECT_FALSE(c.Completing());
    if (k.next >= 0) {
      EXPECT_EQ(list.Current(), k.next);
      EXPECT_EQ(graph.opens, QStringList{files[k.next]});
      ASSERT_EQ(selected.count(), 1);
      EXPECT_EQ(selected.at(0).at(0).toInt(), k.next);
      EXPECT_EQ(c.Status(), "播放");
    } else {
      EXPECT_TRUE(graph.opens.isEmpty());
      EXPECT_EQ(list.Current(), k.current) << "no entry is selected anew";
      EXPECT_EQ(c.Status(), "准备就绪");
      EXPECT_EQ(graph.State(), gsUninitialised);
      EXPECT_EQ(c.Actions(), (TPlayActions{true, false, false}));
    }
  }
  // A stale notice after a stop, or one of a capture device, changes nothing.
  c.Stop();
  graph.opens.clear();
  c.GraphComplete();
  c.SetSourceKind(TSourceKind::Device);
  graph.active = true;
  c.GraphComplete();
  EXPECT_TRUE(graph.opens.isEmpty());
}

// Full screen is left at the end of the list only; the next entry of the
// other modes stays in full screen, and so do previous and next.
TEST_F(Controller, FullScreenAcrossTheEndOfAFile) {
  Fill(2);
  QSignalSpy full(&c, &TPlaybackController::FullScreenRequested);
  QObject::connect(&c, &TPlaybackController::FullScreenRequested, &c,
                   [&](bool on) { c.SetFullScreen(on); });
  c.PlayEntry(0);
  c.SetFullScreen(true);
  c.GraphComplete(); // to entry 1: the stop inside does not leave full screen
  EXPECT_EQ(list.Current(), 1);
  EXPECT_TRUE(full.isEmpty());
  EXPECT_TRUE(c.FullScreen());
  // Previous and next keep it while the next file opens (the real graph
  // answers later): it is never left on the way.
  graph.answerAtOnce = false;
  c.Previous(-1);
  EXPECT_EQ(list.Current(), 0);
  EXPECT_TRUE(c.FullScreen());
  graph.Answer(true);
  EXPECT_TRUE(full.isEmpty()) << "the user's step keeps full screen";
  c.Next(-1);
  graph.Answer(true);
  EXPECT_TRUE(full.isEmpty());
  // A step to a file that cannot be opened has nothing to show full screen.
  c.Previous(-1);
  graph.Answer(false);
  ASSERT_EQ(full.size(), 1);
  EXPECT_FALSE(c.FullScreen());
  c.Next(-1);
  graph.Answer(true);
  c.SetFullScreen(true);
  graph.answerAtOnce = true;
  c.GraphComplete(); // the last one ended
  ASSERT_FALSE(full.isEmpty());
  EXPECT_FALSE(full.last().at(0).toBool());
  EXPECT_FALSE(c.FullScreen());
  EXPECT_EQ(c.Status(), "准备就绪");
}

// Errors while playing show their reason and go on like the end of a file,
// bounded: repeat-one does not replay a broken file, random and repeat-all
// stop after a whole round failed.
TEST_F(Controller, PlaybackErrorsFollowTheModesBounded) {
  struct Case {
    int mode;
    int opensBeforeStop; // entries opened after the first error until it stops
  };
  const Case cases[] = {{pmSequential, 2}, {pmRepeatOne, 0}, {pmRepeatAll, 2}, {pmRandom, 2}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode);
    list.Clear();
    Fill(3);
    c.SetPlayMode(k.mode);
    int draw = 0;
    c.SetRandom([&](int, int) { return ++draw % 3; });
    c.PlayEntry(0);
    graph.opens.clear();
    QSignalSpy status(&c, &TPlaybackController::StatusChanged);
    // Every entry breaks while it plays.
    for (int i = 0; i < 10 && graph.State() == gsPlaying; ++i)
      c.PlaybackError(QStringLiteral("读取数据出错"));
    EXPECT_EQ(graph.opens.size(), k.opensBeforeStop);
    EXPECT_EQ(graph.State(), gsUninitialised) << "stopped";
    EXPECT_EQ(c.Status(), "播放出错：读取数据出错") << "the reason stays shown";
    EXPECT_TRUE(Texts(status).contains("播放出错：读取数据出错"));
    EXPECT_EQ(c.Actions(), (TPlayActions{true, false, false}));
  }
  // One good end in between starts the count anew.
  list.Clear();
  Fill(2);
  c.SetPlayMode(pmRepeatAll);
  c.PlayEntry(0);
  graph.opens.clear();
  c.PlaybackError("x"); // 0 failed: to 1
  c.GraphComplete();    // 1 ended well: to 0
  c.PlaybackError("x"); // to 1
  EXPECT_EQ(graph.State(), gsPlaying);
  EXPECT_EQ(graph.opens.size(), 3);

  // While the list goes on the error stays readable: the next entry's stop,
  // open and start leave it, for two ticks of its play; a request of the
  // user ends it at once.
  for (const bool answerLater : {false, true}) {
    SCOPED_TRACE(answerLater ? "open answered later" : "open answered at once");
    graph.answerAtOnce = !answerLater;
    list.Clear();
    Fill(3);
    c.SetPlayMode(pmSequential);
    c.PlayEntry(0);
    if (answerLater)
      graph.Answer(true);
    c.PlaybackError(QStringLiteral("读取数据出错"));
    if (answerLater) {
      EXPECT_EQ(c.Status(), "播放出错：读取数据出错") << "while the next one opens";
      c.Tick();
      graph.Answer(true);
    }
    EXPECT_EQ(list.Current(), 1);
    EXPECT_EQ(graph.State(), gsPlaying);
    EXPECT_EQ(c.Actions(), (TPlayActions{false, true, true}));
    for (int tick = 0; tick < 2; ++tick) {
      EXPECT_EQ(c.Status(), "播放出错：读取数据出错") << "tick " << tick;
      c.Tick();
    }
    EXPECT_EQ(c.Status(), "播放");
    c.PlaybackError(QStringLiteral("解码出错"));
    if (answerLater)
      graph.Answer(true);
    EXPECT_EQ(list.Current(), 2);
    c.Pause();
    EXPECT_EQ(c.Status(), "暂停");
  }
  graph.answerAtOnce = true;
}

// Seeking by the bar: a drag seeks at every step keeping the state, the
// timer is off while the button is held; a click jumps; hovering shows the
// time under the pointer.
TEST_F(Controller, SeekingByTheBar) {
  c.SetCurrentFile(files[0]);
  c.Play();
  ASSERT_EQ(c.TrackMaximum(), 6);
  c.Pause();
  c.TrackPress();
  EXPECT_TRUE(c.Seeking());
  QSignalSpy times(&c, &TPlaybackController::CurrentTimeChanged);
  c.TrackChange(3);
  c.TrackChange(3); // the same position again: already there
  EXPECT_EQ(graph.seeks, QList<TMediaTime>{3 * kSecond});
  EXPECT_EQ(graph.State(), gsPaused) << "paused stays paused";
  EXPECT_EQ(Texts(times), QStringList{"00:00:03"});
  // Release at 200 of 300 usable pixels: position 4, which seeks.
  QSignalSpy moved(&c, &TPlaybackController::TrackPositionChanged);
  c.TrackRelease(200, 304);
  EXPECT_EQ(graph.seeks.last(), 4 * kSecond);
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.at(0).at(0).toInt(), 4);
  EXPECT_FALSE(c.Seeking());
  EXPECT_TRUE(c.PlayTimer().isActive());

  c.Play(); // resume
  c.TrackPress();
  c.TrackChange(1);
  EXPECT_EQ(graph.State(), gsPlaying) << "playing goes on from the new point";
  c.TrackRelease(50, 304); // position 1 again: no second seek
  EXPECT_EQ(graph.seeks.size(), 3);

  // The bar moved by the timer does not seek.
  graph.position = 2 * kSecond;
  c.Tick();
  EXPECT_EQ(c.TrackPosition(), 2);
  EXPECT_EQ(graph.seeks.size(), 3);

  QSignalSpy hint(&c, &TPlaybackController::TrackHintChanged);
  c.TrackHover(150, 304);
  EXPECT_EQ(Texts(hint), QStringList{"00:00:03"});
  c.TrackHover(-40, 304);
  EXPECT_EQ(hint.last().at(0).toString(), "00:00:00") << "not below zero";
  c.TrackHover(2, 3); // too narrow to measure
  EXPECT_EQ(hint.count(), 2);

  // Stopped: release and hover do nothing, the press leaves seeking off.
  c.Stop();
  c.TrackPress();
  EXPECT_FALSE(c.Seeking());
  c.TrackHover(150, 304);
  EXPECT_EQ(hint.count(), 2);
}

// The tick follows the graph's state, except while buffering: then the
// buffering text stays until the buffer is full.
TEST_F(Controller, TickAndBuffering) {
  c.SetCurrentFile(files[0]);
  c.Play();
  graph.state = gsPaused;
  c.Tick();
  EXPECT_EQ(c.Status(), "暂停") << "the label corrects itself";
  graph.state = gsPlaying;
  emit graph.BufferingChanged(42);
  EXPECT_EQ(c.Status(), "正在缓冲 42%");
  c.Tick();
  EXPECT_EQ(c.Status(), "正在缓冲 42%");
  emit graph.BufferingChanged(100);
  EXPECT_EQ(c.Status(), "播放");
  c.Stop();
  emit graph.BufferingChanged(10); // nothing open
  EXPECT_EQ(c.Status(), "准备就绪");
}

// A length that arrives after the start (MP3) sets the bar and the entry.
TEST_F(Controller, LateDurationSetsTheBarAndTheEntry) {
  Fill(1);
  graph.duration = 0;
  c.PlayEntry(0);
  EXPECT_EQ(c.TrackMaximum(), 0);
  QSignalSpy range(&c, &TPlaybackController::TrackRangeChanged);
  graph.duration = 95 * kSecond;
  emit graph.DurationChanged(95 * kSecond);
  ASSERT_EQ(range.count(), 1);
  EXPECT_EQ(range.at(0).at(0).toInt(), 95);
  EXPECT_EQ(range.at(0).at(1).toInt(), 3);
  EXPECT_EQ(list.At(0).Duration, "00:01:35");
  EXPECT_EQ(c.Duration(), 95 * kSecond);
}

// Deleting the playing entry stops and forgets it; clearing the list stops.
TEST_F(Controller, RemovingThePlayingEntry) {
  Fill(2);
  c.PlayEntry(1);
  c.EntryRemoved(false);
  EXPECT_EQ(graph.State(), gsPlaying);
  c.EntryRemoved(true);
  EXPECT_EQ(c.CurrentFile(), "");
  EXPECT_EQ(graph.State(), gsUninitialised);
  c.PlayEntry(0);
  c.ListCleared();
  EXPECT_EQ(c.Status(), "准备就绪");
}

// Unfinished files continue where they were left, with a note that stays
// three ticks; the end of a file, play while playing and repeat-one start
// from the beginning; with the setting off nothing is kept.
TEST_F(Controller, ResumeWhereAFileWasLeft) {
  TResumeStore store(dir.filePath("Resume.dat"));
  c.SetResumeStore(&store);
  graph.duration = 100 * kSecond;
  Fill(2);
  c.PlayEntry(0);
  graph.position = 30 * kSecond;
  c.PlayEntry(1); // leaving entry 0 keeps where it was
  EXPECT_EQ(store.PositionOf(files[0]), 30 * kSecond);
  graph.seeks.clear();
  QSignalSpy times(&c, &TPlaybackController::CurrentTimeChanged);
  c.PlayEntry(0);
  EXPECT_EQ(graph.seeks, (QList<TMediaTime>{30 * kSecond}));
  EXPECT_EQ(c.TrackPosition(), 30);
  EXPECT_EQ(Texts(times).value(times.count() - 1), "00:00:30");
  EXPECT_EQ(c.Status(), "从上次的位置 00:00:30 继续播放");
  for (int i = 0; i < 3; ++i)
    c.Tick();
  EXPECT_EQ(c.Status(), "从上次的位置 00:00:30 继续播放");
  c.Tick();
  EXPECT_EQ(c.Status(), "播放");

  // Play while playing: from the start, and forgotten.
  graph.seeks.clear();
  graph.position = 50 * kSecond;
  c.Play();
  EXPECT_TRUE(graph.seeks.isEmpty());
  EXPECT_EQ(store.PositionOf(files[0]), 0);

  // Played to its end: repeat-one replays from the start and keeps nothing.
  graph.position = 50 * kSecond;
  c.Stop();
  ASSERT_EQ(store.PositionOf(files[0]), 50 * kSecond);
  c.SetPlayMode(pmRepeatOne);
  c.Play();
  graph.seeks.clear();
  graph.position = 99 * kSecond;
  c.GraphComplete();
  EXPECT_TRUE(graph.seeks.isEmpty());
  EXPECT_EQ(store.PositionOf(files[0]), 0);
  c.Stop(); // stopped at the start of the replay
  EXPECT_EQ(store.PositionOf(files[0]), 0);

  // The setting off: nothing kept, nothing continued.
  settings.Resume = false;
  c.Play();
  graph.position = 40 * kSecond;
  c.Stop();
  EXPECT_EQ(store.PositionOf(files[0]), 0);
  settings.Resume = true;
  store.Remember(files[0], 40 * kSecond, 100 * kSecond);
  settings.Resume = false;
  graph.seeks.clear();
  c.Play();
  EXPECT_TRUE(graph.seeks.isEmpty());
}

// The remembered position applies when a file becomes current (chosen in
// the list, handed in from outside), never to play after a stop: that
// opens the current file at its start and keeps what was remembered.
TEST_F(Controller, OnlyAFileBecomingCurrentContinues) {
  TResumeStore store(dir.filePath("Resume.dat"));
  c.SetResumeStore(&store);
  graph.duration = 100 * kSecond;
  Fill(2);
  struct Case {
    const char *what;
    std::function<void()> start;
    bool continues;
  };
  const Case cases[] = {
      {"play after stop", [&] { c.Play(); }, false},
      {"the current entry chosen again", [&] { c.PlayEntry(0); }, true},
      {"the file handed in (open, second copy, session bus)",
       [&] {
         c.SetCurrentFile(files[0]);
         c.Play();
       },
       true},
      {"another entry and back",
       [&] {
         c.PlayEntry(1);
         c.PlayEntry(0);
       },
       true},
  };
  c.PlayEntry(0);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    graph.position = 40 * kSecond;
    c.Stop();
    ASSERT_EQ(store.PositionOf(files[0]), 40 * kSecond);
    graph.seeks.clear();
    k.start();
    ASSERT_EQ(graph.open, files[0]);
    EXPECT_EQ(graph.seeks, k.continues ? QList<TMediaTime>{40 * kSecond} : QList<TMediaTime>{});
    EXPECT_EQ(c.TrackPosition(), k.continues ? 40 : 0);
    EXPECT_EQ(c.Status(), k.continues ? "从上次的位置 00:00:40 继续播放" : "播放");
  }
  // A play after a stop that follows a pause-resume still starts over.
  c.Pause();
  c.Play();
  graph.position = 40 * kSecond;
  c.Stop();
  graph.seeks.clear();
  c.Play();
  EXPECT_TRUE(graph.seeks.isEmpty());
}

// A seek the graph takes long to do says so on every tick until it is done,
// playing or paused, from the bar or from outside; then the state shows.
TEST_F(Controller, ALongSeekSaysSoUntilItIsDone) {
  graph.duration = 100 * kSecond;
  Fill(1);
  c.PlayEntry(0);
  struct Case {
    const char *what;
    bool paused, fromBar;
    const char *after;
  } cases[] = {
      {"playing, from outside", false, false, "播放"},
      {"playing, from the bar", false, true, "播放"},
      {"paused, from outside", true, false, "暂停"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    if (k.paused)
      c.Pause();
    else
      c.Play();
    if (k.fromBar) {
      c.TrackPress();
      c.TrackChange(90);
      c.TrackRelease(90, 104);
    } else {
      c.SeekTo(90 * kSecond);
    }
    graph.seeking = true;
    for (int i = 0; i < 3; ++i) {
      c.Tick();
      EXPECT_EQ(c.Status(), "正在定位…");
    }
    graph.seeking = false;
    c.Tick();
    EXPECT_EQ(c.Status(), k.after);
  }
  c.Stop();
  graph.seeking = true; // a stopped graph has nothing to seek
  c.Tick();
  EXPECT_EQ(c.Status(), "准备就绪");
}

// The context menu's track items: names from the tags, the one in use
// checked, subtitles ending with the item that switches them off.
TEST_F(Controller, TrackItemsNameAndMarkTheTracks) {
  EXPECT_TRUE(TrackItems(graph, TTrackKind::Audio).isEmpty());
  EXPECT_TRUE(TrackItems(graph, TTrackKind::Subtitle).isEmpty()) << "no off item without tracks";
  graph.tracks[0] = {{"zh", "国语"}, {"en", ""}, {"", ""}, {"yue", "yue"}};
  graph.current[0] = 1;
  EXPECT_EQ(
      TrackItems(graph, TTrackKind::Audio),
      (QList<TTrackItem>{
          {"国语 [zh]", 0, false}, {"[en]", 1, true}, {"音轨 3", 2, false}, {"yue", 3, false}}));
  graph.tracks[1] = {{"und", ""}};
  graph.current[1] = -1;
  EXPECT_EQ(TrackItems(graph, TTrackKind::Subtitle),
            (QList<TTrackItem>{{"字幕 1", 0, false}, {"关闭字幕", -1, true}}));
  graph.current[1] = 0;
  EXPECT_EQ(TrackItems(graph, TTrackKind::Subtitle),
            (QList<TTrackItem>{{"字幕 1", 0, true}, {"关闭字幕", -1, false}}));
}

} // namespace
