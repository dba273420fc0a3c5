// The real main window on real media files (offscreen, audio to fakesink):
// playback, time and seeking, volume, play modes, drops and the files that
// survive a restart.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "PlatNames.h"
#include "PlayListFile.h"
#include "TFrmMain.h"
#include "TMapFile.h"
#include "TMediaGraph.h"
#include "TPlayListView.h"
#include "TTrackBar.h"
#include "TestSupport.h"
#include "UPublic.h"

namespace {

using testsupport::WaitFor;

// Media shared by every test of the run (generating them takes a while).
struct Media {
  QTemporaryDir dir;
  QString six, one, two, three, song;
  bool ok = false;
  Media() {
    six = dir.filePath("file.avi");
    one = dir.filePath("one/alpha.avi");
    two = dir.filePath("two/bravo.avi");
    three = dir.filePath("three/charlie.avi");
    song = dir.filePath("song.mp3");
    ok = testsupport::MakeMediaFile(six, "avi", 6) && testsupport::MakeMediaFile(one, "avi", 1) &&
         testsupport::MakeMediaFile(two, "avi", 1) && testsupport::MakeMediaFile(three, "avi", 1) &&
         testsupport::MakeMediaFile(song, "mp3", 1);
  }
};

Media &media() {
  static Media m;
  return m;
}

class PlayerWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // No sound wanted; pictures still come through the video window.
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    // The desktop's sound server is shared with other tests: these windows
    // run without one (its errors are ignored);
    // VolumeBarDrivesARealSoundServer uses one of its own.
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    ASSERT_TRUE(media().ok) << "media files could not be generated";
  }
  void TearDown() override {
    if (w)
      w->close();
    w.reset();
    // Each test's single-copy block and lock carry its own name: remove them.
    const TMapFile names(instance);
    shm_unlink(names.BlockName().toUtf8().constData());
    QFile::remove(names.LockPath());
  }

  void WriteIni(const QByteArray &text) {
    ASSERT_TRUE(testsupport::WriteFile(app.filePath("System.ini"), text));
  }
  // Starts the window; the list's load on the side is waited for unless
  // the test watches it.
  TFrmMain &Start(const QStringList &args = {}, bool waitForList = true) {
    if (w)
      w->close();
    w.reset();
    TStartOptions o;
    o.AppFolder = app.path() + "/";
    o.InstanceName = instance;
    o.Arguments = args;
    o.Times = times;
    w = std::make_unique<TFrmMain>(o);
    w->show();
    if (waitForList) {
      EXPECT_TRUE(WaitFor([&] { return !w->PlayListLoading(); }));
    }
    return *w;
  }
  template <class T> T *Find(const char *name) {
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  QAction *Act(const char *name) { return Find<QAction>(name); }
  static void Hover(QWidget *widget, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, {}, {});
    QCoreApplication::sendEvent(widget, &move);
  }
  // A drop from the file manager: enter, then drop.
  void Drop(const QList<QUrl> &urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w.get(), &drop);
  }
  QString Status() { return Find<QLabel>("lblInfoInfo")->text(); }
  QString CurTime() { return Find<QLabel>("lblInfoCurTime")->text(); }
  bool Enabled(bool play, bool pause, bool stop) {
    return Act("actPlayPlay")->isEnabled() == play && Act("actPlayPause")->isEnabled() == pause &&
           Act("actPlayStop")->isEnabled() == stop;
  }
  // Opening is asynchronous: these wait (a bounded time) for its result.
  bool PlayingEntry(int index) {
    return WaitFor(
        [&] {
          return w->PlayList().Current() == index && w->Graph().State() == TMediaGraph::gsPlaying &&
                 Status() == "播放";
        },
        5000);
  }
  bool StatusBecomes(const QString &text, int ms = 5000) {
    return WaitFor([&] { return Status() == text; }, ms);
  }

  QTemporaryDir app;
  const QString instance = "kxtest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  TSessionTimes times; // the bounds and steps a start gets
  std::unique_ptr<TFrmMain> w;
};

TEST_F(PlayerWindow, PlaysPausesResumesAndStops) {
  Start();
  EXPECT_EQ(w->windowTitle(), "Vidora");
  EXPECT_TRUE(Enabled(false, false, false)) << "all three are off at start";
  EXPECT_FALSE(Find<TTrackBar>("TrackBar")->isVisibleTo(w.get()));

  w->AddFileToList(media().six, TPlayList::AddAndPlay);
  EXPECT_EQ(w->windowTitle(), "Vidora---file.avi");
  EXPECT_EQ(Status(), "正在打开");
  EXPECT_TRUE(Enabled(false, false, true)) << "only stop while it opens";
  ASSERT_TRUE(StatusBecomes("播放"));
  EXPECT_TRUE(Enabled(false, true, true));
  EXPECT_EQ(Find<QLabel>("lblInfoTotalTime")->text(), "00:00:06");
  auto *bar = Find<TTrackBar>("TrackBar");
  EXPECT_TRUE(bar->isVisibleTo(w.get()));
  EXPECT_EQ(bar->maximum(), 6);
  EXPECT_EQ(bar->tickInterval(), 1);
  EXPECT_EQ(w->PlayList().At(0).Duration, "00:00:06");
  // Frames reach the video window.
  ASSERT_TRUE(WaitFor([&] { return w->Graph().CurrentPosition() > 10'000'000; }, 5000));

  Act("actPlayPause")->trigger();
  EXPECT_EQ(Status(), "暂停");
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPaused);
  EXPECT_TRUE(Enabled(true, false, true));
  const qint64 paused = w->Graph().CurrentPosition();
  QTest::qWait(300);
  EXPECT_NEAR(double(w->Graph().CurrentPosition()), double(paused), 200'000.0);

  Act("actPlayPlay")->trigger(); // resumes where it paused
  EXPECT_EQ(Status(), "播放");
  EXPECT_TRUE(Enabled(false, true, true));
  EXPECT_GE(w->Graph().CurrentPosition(), paused - 500'000);
  ASSERT_TRUE(WaitFor([&] { return CurTime() >= "00:00:02"; }, 4000))
      << "the timer shows the time: " << CurTime().toStdString();

  Act("actPlayStop")->trigger();
  EXPECT_EQ(Status(), "准备就绪");
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsUninitialised);
  EXPECT_TRUE(Enabled(true, false, false));
  EXPECT_EQ(CurTime(), "00:00:00");
  EXPECT_EQ(Find<QLabel>("lblInfoTotalTime")->text(), "00:00:00");

  // Play after stop opens the file again from the start.
  Act("actPlayPlay")->trigger();
  EXPECT_TRUE(StatusBecomes("播放"));
  EXPECT_TRUE(WaitFor([&] { return w->Graph().CurrentPosition() < 8'000'000; }, 1000));
}

TEST_F(PlayerWindow, MissingFileAndUnsupportedFile) {
  Start();
  // Play runs also while its action is off (keys and the URL dialog call it).
  const auto play = [&] { QMetaObject::invokeMethod(w.get(), "actPlayPlayExecute"); };
  w->SetCurrentFile({});
  play();
  EXPECT_EQ(Status(), "文件不存在");
  w->SetCurrentFile(app.filePath("gone.avi"));
  play();
  EXPECT_EQ(Status(), "文件不存在");
  EXPECT_EQ(w->windowTitle(), "Vidora");
  const QString junk = app.filePath("junk.avi");
  ASSERT_TRUE(testsupport::WriteFile(junk, QByteArray(4096, 'x')));
  w->SetCurrentFile(junk);
  play();
  EXPECT_TRUE(StatusBecomes("播放文件出错，可能是不支持此格式"));
  EXPECT_TRUE(Enabled(true, false, false));
}

TEST_F(PlayerWindow, PlaysTheCommonFormats) {
  Start();
  for (const char *kind : {"mp4", "mkv", "mpg", "wav", "ogg"}) {
    const QString file = app.filePath(QStringLiteral("clip.%1").arg(kind));
    ASSERT_TRUE(testsupport::MakeMediaFile(file, kind, 2)) << kind;
    w->AddFileToList(file, TPlayList::AddAndPlay);
    EXPECT_EQ(w->windowTitle(), "Vidora---clip." + QString::fromLatin1(kind));
    EXPECT_TRUE(StatusBecomes("播放")) << kind;
    EXPECT_TRUE(WaitFor([&] { return w->Graph().CurrentPosition() > 2'000'000; }, 3000)) << kind;
    Act("actPlayStop")->trigger();
    EXPECT_EQ(Status(), "准备就绪") << kind;
  }
}

TEST_F(PlayerWindow, AudioOnlyAndUrls) {
  Start();
  // MP3 may give its length only once it plays: the labels follow.
  w->AddFileToList(media().song, TPlayList::AddAndPlay);
  EXPECT_EQ(w->windowTitle(), "Vidora---song.mp3");
  EXPECT_TRUE(StatusBecomes("播放"));
  ASSERT_TRUE(
      WaitFor([&] { return Find<QLabel>("lblInfoTotalTime")->text() == "00:00:01"; }, 3000));
  EXPECT_EQ(w->PlayList().At(0).Duration, "00:00:01");
  EXPECT_EQ(Find<TTrackBar>("TrackBar")->maximum(), 1);
  // Sequential mode, single entry: stops at the end.
  ASSERT_TRUE(WaitFor([&] { return Act("actPlayPlay")->isEnabled(); }, 5000));
  EXPECT_EQ(Status(), "准备就绪");

  // A URL is opened without an existence check; the title shows it whole.
  const QString url = "http://127.0.0.1:9/films/x.avi";
  w->SetCurrentFile(url);
  QMetaObject::invokeMethod(w.get(), "actPlayPlayExecute");
  EXPECT_EQ(w->windowTitle(), "Vidora---" + url);
  EXPECT_TRUE(StatusBecomes("播放文件出错，可能是不支持此格式")) << "nothing listens there";
}

// Network media in the real window, from the HTTP test server: a server
// that dies mid-stream shows the error and the list goes on with the next
// entry; one that never answers leaves the window answering while it opens
// and fails after its bound (set short here) with the open's text.
TEST_F(PlayerWindow, NetworkFailuresShowTheirTextAndTheListGoesOn) {
  const QString base = testsupport::TestHttpBase();
  const QString root = QString::fromUtf8(testsupport::HttpGet(base + "/root")).trimmed();
  ASSERT_FALSE(root.isEmpty()) << "HTTP test server at " << base.toStdString();
  const QString sub = "kxwindow-" + instance.right(12);
  ASSERT_TRUE(QDir(root).mkpath(sub));
  struct Cleanup {
    QString folder;
    ~Cleanup() { QDir(folder).removeRecursively(); }
  } cleanup{root + "/" + sub};
  const QString wav = root + "/" + sub + "/cut.wav";
  ASSERT_TRUE(testsupport::MakeMediaFile(wav, "wav", 6));
  // Sent slowly enough that the cut comes after the start.
  const QString cut = base + "/media/" + sub + "/cut.wav?chunk_delay_ms=50&cut_after=" +
                      QString::number(QFileInfo(wav).size() / 3);

  times.Graph.SourceMs = 1000;
  Start();
  w->PlayList().Append(QList<TPlayEntry>{{"cut.wav", cut, ""}, EntryForPath(media().six)});
  Find<TPlayListView>("lvPL")->SelectRow(0);
  Act("actPLPlayFile")->trigger();
  EXPECT_EQ(w->windowTitle(), "Vidora---" + cut);
  QString shownError;
  ASSERT_TRUE(WaitFor(
      [&] {
        if (Status().startsWith("播放出错："))
          shownError = Status();
        return !shownError.isEmpty();
      },
      15000))
      << "no error shown: " << Status().toStdString();
  EXPECT_GT(shownError.size(), QString("播放出错：").size()) << "with its reason";
  QElapsedTimer shown;
  shown.start();
  EXPECT_TRUE(PlayingEntry(1)) << "sequential mode goes on with the next entry";
  EXPECT_GE(shown.elapsed(), 500) << "the error stays readable while the next one starts";

  // A server that accepts and never answers.
  Act("actPlayStop")->trigger();
  w->SetCurrentFile(base + "/hang?seconds=30");
  QMetaObject::invokeMethod(w.get(), "actPlayPlayExecute");
  EXPECT_EQ(Status(), "正在打开");
  EXPECT_TRUE(Enabled(false, false, true)) << "stop cancels the open";
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, worst = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worst = std::max(worst, clock.elapsed() - last);
    last = clock.elapsed();
  });
  tick.start(10);
  ASSERT_TRUE(StatusBecomes("播放文件出错，可能是不支持此格式", 15000)) << Status().toStdString();
  EXPECT_GE(clock.elapsed(), 900) << "a second without data";
  EXPECT_LT(clock.elapsed(), 9000) << "the bound the session set, not the default";
  EXPECT_LT(worst, 1000) << "the window answered while it opened";
  EXPECT_TRUE(Enabled(true, false, false));
}

TEST_F(PlayerWindow, SeeksByClickAndDrag) {
  Start();
  w->AddFileToList(media().six, TPlayList::AddAndPlay);
  ASSERT_TRUE(StatusBecomes("播放"));
  auto *bar = Find<TTrackBar>("TrackBar");
  bar->resize(304, bar->height()); // 300 usable pixels: 50 per second
  Act("actPlayPause")->trigger();

  // A click beside the thumb jumps there; paused stays paused.
  const int y = bar->height() / 2;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(200, y));
  EXPECT_EQ(bar->value(), 4);
  EXPECT_EQ(CurTime(), "00:00:04");
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPaused);
  EXPECT_NEAR(double(w->Graph().CurrentPosition()), 40'000'000.0, 2'000'000.0);
  EXPECT_FALSE(w->Seeking());

  // Hovering shows the time under the pointer.
  Hover(bar, QPoint(50, y));
  EXPECT_EQ(CurTime(), "00:00:01");
  EXPECT_EQ(bar->toolTip(), "00:00:01");
  // Left of the bar the time does not go below zero.
  Hover(bar, QPoint(-40, y));
  EXPECT_EQ(CurTime(), "00:00:00");

  // Dragging while playing keeps playing from each new point.
  Act("actPlayPlay")->trigger();
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(50, y));
  EXPECT_TRUE(w->Seeking());
  bar->setValue(1); // the thumb steps as the pointer drags it
  EXPECT_EQ(CurTime(), "00:00:01");
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPlaying);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(50, y));
  EXPECT_FALSE(w->Seeking());
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPlaying);
  EXPECT_LT(w->Graph().CurrentPosition(), 30'000'000) << "back from 4 s to about 1 s";

  // A bar too narrow to measure does not jump (and does not divide by zero).
  bar->resize(3, bar->height());
  const int before = bar->value();
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(2, 1));
  Hover(bar, QPoint(1, 1));
  EXPECT_EQ(bar->value(), before);
}

TEST_F(PlayerWindow, PlayModesStepAtTheEndOfEachFile) {
  WriteIni("[PlayList]\r\nAddSemFile=0\r\n");
  Start();
  const Media &m = media();
  // Sequential: through the list, then stop.
  w->AddFilesToList({m.one, m.two, m.three}, TPlayList::AddAndPlay);
  ASSERT_TRUE(PlayingEntry(0));
  ASSERT_TRUE(WaitFor([&] { return PlayingEntry(1); }, 8000));
  EXPECT_EQ(w->windowTitle(), "Vidora---bravo.avi");
  ASSERT_TRUE(WaitFor([&] { return PlayingEntry(2); }, 8000));
  ASSERT_TRUE(WaitFor([&] { return w->Graph().State() == TMediaGraph::gsUninitialised; }, 8000));
  EXPECT_EQ(Status(), "准备就绪");
  EXPECT_TRUE(Enabled(true, false, false));
  EXPECT_EQ(w->PlayList().Current(), 2);

  // Repeat all: after the last the first.
  Find<QAction>("mnuPlayMode4")->trigger();
  EXPECT_EQ(w->PlayMode(), 4);
  EXPECT_TRUE(Find<QAction>("PopupMenuPlayMode4")->isChecked());
  Find<TPlayListView>("lvPL")->SelectRow(2);
  Act("actPLPlayFile")->trigger();
  ASSERT_TRUE(WaitFor([&] { return PlayingEntry(0); }, 8000));

  // Repeat one: the same entry again.
  Find<QAction>("PopupMenuPlayMode3")->trigger();
  EXPECT_TRUE(Find<QAction>("mnuPlayMode3")->isChecked());
  int ends = 0;
  QObject::connect(&w->Graph(), &TMediaGraph::GraphComplete, w.get(), [&] { ++ends; });
  ASSERT_TRUE(WaitFor([&] { return ends >= 2; }, 10000));
  QTest::qWait(200);
  EXPECT_TRUE(PlayingEntry(0));

  // Random with one entry: it plays again.
  Find<QAction>("mnuPlayMode2")->trigger();
  w->PlayList().Clear();
  w->AddFileToList(m.two, TPlayList::AddAndPlay);
  ends = 0;
  ASSERT_TRUE(WaitFor([&] { return ends >= 1; }, 8000));
  QTest::qWait(200);
  EXPECT_TRUE(PlayingEntry(0));
}

TEST_F(PlayerWindow, PreviousAndNextFollowTheList) {
  WriteIni("[PlayList]\r\nAddSemFile=0\r\n");
  Start();
  const Media &m = media();
  w->AddFilesToList({m.six, m.one, m.two}, TPlayList::AddOnly);
  EXPECT_EQ(w->PlayList().Current(), -1) << "adding only starts nothing";
  Act("actPLNext")->trigger(); // nothing marked or selected: the first
  EXPECT_TRUE(PlayingEntry(0));
  Act("actPLPrev")->trigger(); // first entry: nothing happens
  EXPECT_TRUE(PlayingEntry(0));
  Act("actPLNext")->trigger();
  Act("actPLNext")->trigger();
  EXPECT_TRUE(PlayingEntry(2));
  EXPECT_EQ(w->windowTitle(), "Vidora---bravo.avi");
  Find<QAction>("mnuPlayMode4")->trigger();
  Act("actPLNext")->trigger(); // no wrap in any mode
  EXPECT_TRUE(PlayingEntry(2));
  Act("actPLPrev")->trigger();
  EXPECT_TRUE(PlayingEntry(1));

  // Deleting the playing entry stops and forgets it; another changes nothing.
  auto *lv = Find<TPlayListView>("lvPL");
  lv->SelectRow(0);
  Act("actPLDelFile")->trigger();
  EXPECT_TRUE(PlayingEntry(0));
  lv->SelectRow(0);
  Act("actPLDelFile")->trigger();
  EXPECT_EQ(w->CurrentFile(), "");
  EXPECT_EQ(Status(), "准备就绪");
  EXPECT_EQ(w->PlayList().Count(), 1);
}

TEST_F(PlayerWindow, DropsKeepOrderAndWholeNames) {
  WriteIni("[PlayList]\r\nAddSemFile=0\r\n");
  Start();
  // A path far beyond 255 characters comes through whole.
  QString deep = app.path();
  for (int i = 0; i < 6; ++i)
    deep += "/" + QString(60, QChar('a' + i));
  const QString longFile = deep + "/长名字.avi";
  ASSERT_TRUE(QFile::copy(media().one, longFile) ||
              (QDir().mkpath(deep) && QFile::copy(media().one, longFile)));
  ASSERT_GT(longFile.size(), 300);
  Drop({QUrl::fromLocalFile(media().two), QUrl::fromLocalFile(longFile),
        QUrl::fromLocalFile(media().one)});
  ASSERT_EQ(w->PlayList().Count(), 3);
  EXPECT_EQ(w->PlayList().At(0).Path, media().two);
  EXPECT_EQ(w->PlayList().At(1).Path, longFile);
  EXPECT_EQ(w->PlayList().At(1).Name, "长名字.avi");
  EXPECT_EQ(w->PlayList().At(2).Path, media().one);
  EXPECT_TRUE(PlayingEntry(0)) << "several files: the first plays";

  // A second drop clears the list first (ClearListWhenAddFile).
  Drop({QUrl::fromLocalFile(media().three)});
  EXPECT_EQ(w->PlayList().Count(), 1);
  EXPECT_TRUE(PlayingEntry(0));

  // Reordering by dragging a row.
  w->AddFilesToList({media().one, media().two}, TPlayList::AddOnly);
  emit Find<TPlayListView>("lvPL")->RowDropped(2, 0);
  EXPECT_EQ(w->PlayList().At(0).Path, media().two);
  EXPECT_EQ(w->PlayList().Current(), 1) << "the mark travels with its entry";
  EXPECT_EQ(Find<TPlayListView>("lvPL")->SelectedRow(), 0);
}

// A file whose name is not UTF-8 (GBK made on Windows), dropped as a file
// manager sends it: listed readably, played, and its title readable.
TEST_F(PlayerWindow, DroppedGbkNamedFilePlays) {
  Start();
  const QByteArray raw = QFile::encodeName(app.path()) + "/\xD6\xD0\xCE\xC4.avi";
  ASSERT_EQ(::link(QFile::encodeName(media().one).constData(), raw.constData()), 0);
  Drop({QUrl::fromEncoded(plat::FileUrlFromName(plat::NameFromBytes(raw)))});
  ASSERT_EQ(w->PlayList().Count(), 1);
  EXPECT_EQ(plat::NameToBytes(w->PlayList().At(0).Path), raw);
  EXPECT_TRUE(PlayingEntry(0)) << Status().toStdString();
  EXPECT_EQ(w->windowTitle(), "Vidora---中文.avi");
  EXPECT_EQ(w->PlayList().data(w->PlayList().index(0, TPlayList::ColName)).toString(), "中文.avi");
  ::unlink(raw.constData());
}

TEST(DroppedNames, LocalPathsAndWholeAddresses) {
  QMimeData mime;
  EXPECT_TRUE(DroppedNames(&mime).isEmpty());
  mime.setData("text/uri-list", "file:///media/%E5%BD%B1%20a.avi\r\n"
                                "http://host/x%20y.mp4?a=1&b=2\r\n"
                                "file:///media/b.avi\r\n"
                                "file:///media/%CD%BC%C6%AC.avi\r\n");
  const QStringList names = DroppedNames(&mime);
  EXPECT_EQ(names.mid(0, 3),
            QStringList({"/media/影 a.avi", "http://host/x%20y.mp4?a=1&b=2", "/media/b.avi"}));
  // A GBK name made on Windows keeps its bytes.
  ASSERT_EQ(names.size(), 4);
  EXPECT_EQ(plat::NameToBytes(names[3]), QByteArray("/media/\xCD\xBC\xC6\xAC.avi"));
  EXPECT_TRUE(DroppedNames(nullptr).isEmpty());
}

TEST_F(PlayerWindow, VolumeBarWheelAndStatus) {
  Start();
  auto *vol = Find<TTrackBar>("tbVolume");
  vol->setValue(128);
  EXPECT_EQ(Status(), "音量：50%");
  EXPECT_EQ(vol->toolTip(), "音量：50%");
  vol->setValue(250);
  QWheelEvent up(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, {},
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w.get(), &up);
  EXPECT_EQ(vol->value(), 255);
  EXPECT_EQ(Status(), "音量：100%");
  vol->setValue(5);
  QWheelEvent down(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, -120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w.get(), &down);
  EXPECT_EQ(vol->value(), 0);
  // While the user holds the bar the status shows the volume, then returns.
  w->AddFileToList(media().six, TPlayList::AddAndPlay);
  ASSERT_TRUE(StatusBecomes("播放"));
  QTest::mousePress(vol, Qt::LeftButton, {}, QPoint(vol->width() - 2, vol->height() / 2));
  QTest::mouseRelease(vol, Qt::LeftButton, {}, QPoint(vol->width() - 2, vol->height() / 2));
  EXPECT_EQ(Status(), "播放");
  EXPECT_GT(vol->value(), 0);
}

QString Pactl(const QStringList &args, bool *ok = nullptr) {
  QProcess p;
  p.start("pactl", args);
  const bool done =
      p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (ok)
    *ok = done;
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Raw channel values of a sink as the server's own client reports them.
QList<int> SinkVolumes(const QString &sink) {
  QList<int> values;
  static const QRegularExpression re("(?:front-left|front-right): (\\d+) ");
  for (auto it = re.globalMatch(Pactl({"get-sink-volume", sink})); it.hasNext();)
    values << it.next().captured(1).toInt();
  return values;
}

// The server's raw value of a level written as v * 256 (0xFFFF = 100 %).
int PaValueOf(int level) {
  return int((qint64(level) * 256 * 65536 + 0x7FFF) / 0xFFFF);
}

// The raw channel values of this process's playback streams (the player's),
// as the server's own client lists them, with their application names.
struct TOwnStreams {
  QList<QList<int>> volumes;
  QStringList names;
};
TOwnStreams OwnStreams() {
  TOwnStreams out;
  const QJsonArray all =
      QJsonDocument::fromJson(Pactl({"-f", "json", "list", "sink-inputs"}).toUtf8()).array();
  for (const QJsonValue &v : all) {
    const QJsonObject props = v["properties"].toObject();
    if (props["application.process.id"].toString().toLongLong() != qApp->applicationPid())
      continue;
    QList<int> channels;
    for (const char *channel : {"front-left", "front-right"})
      channels << v["volume"][channel]["value"].toInt();
    out.volumes << channels;
    out.names << props["application.name"].toString();
  }
  return out;
}

// The bar sets the player's own stream, never the sink every program shares;
// the level is kept while nothing plays and the next stream starts with it.
TEST_F(PlayerWindow, VolumeBarSetsThePlayersOwnStream) {
  const QByteArray noServer = qgetenv("PULSE_SERVER");
  const QByteArray fakeSink = qgetenv("VIDORA_AUDIO_SINK");
  qunsetenv("PULSE_SERVER");
  struct Restore {
    QByteArray server, sink;
    ~Restore() {
      qputenv("PULSE_SERVER", server);
      qputenv("VIDORA_AUDIO_SINK", sink);
      qunsetenv("PULSE_SINK");
    }
  } restore{noServer, fakeSink};
  bool ok = false;
  Pactl({"info"}, &ok);
  if (!ok)
    GTEST_SKIP() << "no PulseAudio server (test.sh starts one)";
  // A null sink of this test's own (the default sink is shared), left
  // unbalanced as a user might have it: it must stay so.
  const QString sink = "kxplayer_window_" + instance.right(12);
  const QString module = Pactl({"load-module", "module-null-sink", "sink_name=" + sink}, &ok);
  ASSERT_TRUE(ok);
  struct Unload {
    QString module;
    ~Unload() { Pactl({"unload-module", module}); }
  } unload{module};
  Pactl({"set-sink-volume", sink, "20%", "80%"}, &ok);
  ASSERT_TRUE(ok);
  const QList<int> sinkLevel = SinkVolumes(sink);
  // The desktop's sound output as the player finds it, here our sink.
  qunsetenv("VIDORA_AUDIO_SINK");
  qputenv("PULSE_SINK", sink.toUtf8());

  Start();
  auto *vol = Find<TTrackBar>("tbVolume");
  EXPECT_EQ(vol->value(), 255) << "nothing played nor remembered: a new stream's level";
  vol->setValue(128); // while nothing plays
  EXPECT_EQ(Status(), "音量：50%");
  EXPECT_TRUE(OwnStreams().volumes.isEmpty());

  w->AddFileToList(media().six, TPlayList::AddAndPlay);
  ASSERT_TRUE(StatusBecomes("播放"));
  ASSERT_TRUE(WaitFor([&] { return OwnStreams().volumes.size() == 1; }));
  EXPECT_EQ(OwnStreams().names, QStringList{"Vidora"});
  EXPECT_EQ(OwnStreams().volumes, (QList<QList<int>>{{PaValueOf(128), PaValueOf(128)}}))
      << "the bar's level";
  vol->setValue(255);
  EXPECT_EQ(Status(), "音量：100%");
  EXPECT_EQ(OwnStreams().volumes, (QList<QList<int>>{{PaValueOf(255), PaValueOf(255)}}));
  EXPECT_EQ(SinkVolumes(sink), sinkLevel) << "the output every program shares stays";

  // Stopped, the stream goes; the level set now is the next stream's.
  Act("actPlayStop")->trigger();
  ASSERT_TRUE(WaitFor([&] { return OwnStreams().volumes.isEmpty(); }));
  vol->setValue(64);
  EXPECT_EQ(Status(), "音量：25%");
  Act("actPlayPlay")->trigger();
  ASSERT_TRUE(StatusBecomes("播放"));
  ASSERT_TRUE(WaitFor([&] { return OwnStreams().volumes.size() == 1; }));
  EXPECT_EQ(OwnStreams().volumes, (QList<QList<int>>{{PaValueOf(64), PaValueOf(64)}}));
  EXPECT_EQ(vol->value(), 64);
  EXPECT_EQ(SinkVolumes(sink), sinkLevel);
}

TEST_F(PlayerWindow, SettingsAndDefaultPlayListSurviveARestart) {
  WriteIni("[Form]\r\nTopWindowMode=abc\r\nRemeberFormPos=1\r\n"
           "[PlayList]\r\nAddSemFile=0\r\nOpenListWhenLoadFile=1\r\n");
  Start();
  EXPECT_EQ(w->Settings().TopWindowMode, 1);
  EXPECT_FALSE(w->PlayListOpen()) << "the panel starts closed";
  const QString gone = app.filePath("gone.avi");
  ASSERT_TRUE(QFile::copy(media().one, gone));
  w->AddFilesToList({media().six, media().one, gone}, TPlayList::AddOnly);
  w->setGeometry(100, 120, 700, 520);
  w->close();
  const QString list = app.filePath("DefaultPlayList.xml");
  ASSERT_TRUE(QFile::exists(list));
  EXPECT_EQ(ReadIniValue(app.filePath("System.ini"), "Form", "FormLeft", ""), "100");
  QFile::remove(gone); // dropped at the next load (LoadAvailList)

  Start();
  ASSERT_EQ(w->PlayList().Count(), 2);
  EXPECT_EQ(w->PlayList().At(0).Path, media().six);
  EXPECT_EQ(w->PlayList().At(1).Name, "alpha.avi");
  EXPECT_EQ(w->PlayList().Current(), -1);
  EXPECT_TRUE(w->PlayListOpen()) << "opened because the list has entries";
  auto *sizeBar = w->findChild<QSplitter *>("pnlMain")->handle(1);
  QTest::mouseDClick(sizeBar, Qt::LeftButton);
  EXPECT_FALSE(w->PlayListOpen()) << "the size bar's hot spot collapses the panel";
  Act("actPlayPL")->trigger();
  EXPECT_TRUE(w->PlayListOpen());
  EXPECT_EQ(w->geometry(), QRect(100, 120, 700, 520));
  EXPECT_EQ(w->PlayMode(), 1);
  EXPECT_EQ(Status(), "");

  // Emptied at exit: the default playlist is gone.
  WriteIni("[PlayList]\r\nClearListWhenExit=1\r\n");
  Start();
  EXPECT_EQ(w->PlayList().Count(), 2);
  w->close();
  EXPECT_FALSE(QFile::exists(list));
}

TEST_F(PlayerWindow, ClosingBeforeTheFirstShowKeepsTheDefaultPlayList) {
  const QString list = app.filePath("DefaultPlayList.xml");
  ASSERT_TRUE(SavePlayList(list, {{"a.avi", "/a.avi", "00:00:01"}}));
  TStartOptions o;
  o.AppFolder = app.path() + "/";
  o.InstanceName = instance;
  auto never = std::make_unique<TFrmMain>(o);
  never->close();
  never.reset();
  EXPECT_TRUE(QFile::exists(list));
}

TEST_F(PlayerWindow, FileNamedAtStartPlaysOnceTheLoopRuns) {
  Start({media().six}, false);
  EXPECT_EQ(w->PlayList().Count(), 0) << "handed on through the block, taken from the loop";
  ASSERT_TRUE(WaitFor([&] { return w->windowTitle() == "Vidora---file.avi"; }, 5000));
  EXPECT_TRUE(StatusBecomes("播放"));
  EXPECT_FALSE(w->ActivateRunningCopy()) << "the only copy";
  // A missing file on the command line is ignored; a web address plays as
  // an opened URL does, outside the list.
  w.reset();
  Start({app.filePath("missing.avi")});
  QTest::qWait(300);
  EXPECT_EQ(w->windowTitle(), "Vidora");
  EXPECT_EQ(w->CurrentFile(), "");
  w.reset();
  const QString url = "http://127.0.0.1:9/" + QString(300, 'u') + ".avi";
  Start({url});
  ASSERT_TRUE(WaitFor([&] { return w->CurrentFile() == url; }, 5000)) << "carried whole";
  EXPECT_EQ(w->PlayList().Count(), 0);
}

// The file of the command line starts opening while the window is built;
// the play that follows takes it over and shows what a play always shows.
TEST_F(PlayerWindow, FileNamedAtStartOpensWhileTheWindowIsBuilt) {
  Start({media().six}, false);
  EXPECT_TRUE(w->Graph().Preloading()) << "opened on the side before the loop runs";
  EXPECT_EQ(w->Graph().State(), 0);
  EXPECT_EQ(w->windowTitle(), "Vidora");
  ASSERT_TRUE(WaitFor([&] { return w->windowTitle() == "Vidora---file.avi"; }, 5000));
  ASSERT_TRUE(StatusBecomes("播放"));
  EXPECT_TRUE(Enabled(false, true, true));
  EXPECT_EQ(w->PlayList().Count(), 1);
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPlaying);
  EXPECT_FALSE(w->Graph().Preloading()) << "taken over, nothing left on the side";
  EXPECT_EQ(Find<QLabel>("lblInfoTotalTime")->text(), "00:00:06");

  // Without a file (or with a URL) nothing is opened on the side.
  w.reset();
  Start({"http://127.0.0.1:9/x.avi"});
  EXPECT_FALSE(w->Graph().Preloading());

  // A graph made before the window, already opening a file: the window takes
  // it over with its open, or drops that open for the file it is given.
  for (const bool same : {true, false}) {
    w.reset();
    auto *early = new TMediaGraph;
    ASSERT_TRUE(early->PreloadFile(same ? media().six : media().two));
    TStartOptions o;
    o.AppFolder = app.path() + "/";
    o.InstanceName = instance;
    o.Arguments = {media().six};
    o.Graph = early;
    w = std::make_unique<TFrmMain>(o);
    EXPECT_EQ(&w->Graph(), early);
    EXPECT_TRUE(w->Graph().Preloading());
    w->show();
    ASSERT_TRUE(WaitFor([&] { return w->windowTitle() == "Vidora---file.avi"; }, 5000)) << same;
    EXPECT_TRUE(StatusBecomes("播放"));
    EXPECT_EQ(w->Graph().FileName(), media().six);
    EXPECT_FALSE(w->Graph().Preloading());
  }
}

// A big default playlist loads after the window shows; meanwhile the list's
// commands wait and say so, and what is handed over comes after the list.
TEST_F(PlayerWindow, BigListLoadsAfterTheWindowShowsAndHandOffsWait) {
  WriteIni("[PlayList]\r\nAddSemFile=0\r\nClearListWhenAddFile=0\r\nLoadAvailList=0\r\n"
           "OpenListWhenLoadFile=1\r\n");
  QList<TPlayEntry> entries;
  for (int i = 0; i < 60000; ++i)
    entries.append({QStringLiteral("第%1集.avi").arg(i), QStringLiteral("/视频/第%1集.avi").arg(i),
                    "00:00:00"});
  ASSERT_TRUE(SavePlayList(app.filePath("DefaultPlayList.xml"), entries));
  Start({}, false);
  EXPECT_TRUE(w->isVisible());
  ASSERT_TRUE(w->PlayListLoading());
  EXPECT_EQ(Status(), "正在加载播放列表…");
  for (const char *name : {"actPLSave", "actPLLoad", "actPLClear", "actPLPlayFile", "actPLDelFile"})
    EXPECT_FALSE(Act(name)->isEnabled()) << name;
  EXPECT_FALSE(Find<QWidget>("tbPlControlAdd")->isEnabled());
  Drop({QUrl::fromLocalFile(media().one)});
  EXPECT_LT(w->PlayList().Count(), 60000);
  ASSERT_TRUE(WaitFor([&] { return !w->PlayListLoading(); }));
  ASSERT_EQ(w->PlayList().Count(), 60001) << "loaded first, then the drop";
  EXPECT_EQ(w->PlayList().At(59999), entries.last());
  EXPECT_EQ(w->PlayList().At(60000).Path, media().one);
  EXPECT_TRUE(PlayingEntry(60000));
  EXPECT_TRUE(w->PlayListOpen());
  EXPECT_TRUE(Act("actPLSave")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("tbPlControlAdd")->isEnabled());
}

TEST_F(PlayerWindow, DefaultPlayListIsNeverLostNorWrittenHalf) {
  const QString list = app.filePath("DefaultPlayList.xml");
  const QString bad = list + ".bad";
  auto read = [](const QString &f) { return testsupport::ReadFile(f); };

  // Closed while it loads: the load stops, the file stays as it was.
  QList<TPlayEntry> many;
  for (int i = 0; i < 300000; ++i)
    many.append({"n.avi", QStringLiteral("/m/%1.avi").arg(i), "00:00:00"});
  ASSERT_TRUE(SavePlayList(list, many));
  const QByteArray whole = read(list);
  WriteIni("[PlayList]\r\nLoadAvailList=0\r\n");
  Start({}, false);
  ASSERT_TRUE(w->PlayListLoading());
  w->close();
  EXPECT_EQ(read(list), whole);

  // A list that cannot be read is kept aside before anything replaces it;
  // the newest such file wins.
  for (const QByteArray &garbage : {QByteArray("<PlayLists><PlayFile>"), QByteArray("\x01\x02")}) {
    ASSERT_TRUE(testsupport::WriteFile(list, garbage));
    Start();
    EXPECT_EQ(w->PlayList().Count(), 0);
    w->close();
    EXPECT_EQ(read(bad), garbage);
    EXPECT_FALSE(QFile::exists(list)) << "an empty list leaves no file";
  }
  ASSERT_TRUE(testsupport::WriteFile(list, "<cut"));
  Start();
  w->AddFilesToList({media().one}, TPlayList::AddOnly);
  w->close();
  EXPECT_EQ(read(bad), "<cut");
  QList<TPlayEntry> back;
  ASSERT_TRUE(LoadPlayList(list, false, back));
  EXPECT_EQ(back.value(0).Path, media().one);

  // Never loaded (LoadListWhenStartApp off): not replaced by an empty list.
  WriteIni("[PlayList]\r\nLoadListWhenStartApp=0\r\n");
  const QByteArray kept = read(list);
  Start();
  EXPECT_EQ(w->PlayList().Count(), 0);
  w->close();
  EXPECT_EQ(read(list), kept);
}

// The time column stays whole beside the names, with or without the
// vertical scroll bar.
TEST_F(PlayerWindow, DurationColumnFitsWithAndWithoutTheScrollBar) {
  WriteIni("[PlayList]\r\nAddSemFile=0\r\n");
  Start();
  Act("actPlayPL")->trigger();
  auto *lv = Find<TPlayListView>("lvPL");
  auto fits = [&] {
    QCoreApplication::processEvents();
    const int time = lv->columnViewportPosition(TPlayList::ColDuration) +
                     lv->columnWidth(TPlayList::ColDuration);
    return time <= lv->viewport()->width() && lv->columnWidth(TPlayList::ColDuration) >=
                                                  lv->fontMetrics().horizontalAdvance("00:00:00");
  };
  w->AddFilesToList({media().one}, TPlayList::AddOnly);
  EXPECT_FALSE(lv->verticalScrollBar()->isVisible());
  EXPECT_TRUE(fits());
  QStringList many(200, media().two);
  w->AddFilesToList(many, TPlayList::AddOnly);
  ASSERT_TRUE(WaitFor([&] { return lv->verticalScrollBar()->isVisible(); }));
  EXPECT_TRUE(fits()) << "with the scroll bar";
  w->resize(900, 500);
  EXPECT_TRUE(WaitFor(fits));
  w->PlayList().Clear();
  ASSERT_TRUE(WaitFor([&] { return !lv->verticalScrollBar()->isVisible(); }));
  EXPECT_TRUE(fits());
}

} // namespace
