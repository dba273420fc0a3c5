// The single-copy block and the hand-off between real processes.
#include "PlatNames.h"
#include "TMapFile.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testsupport::WaitFor;

namespace {

// A block name no other test (or player) uses; unlinked at the end.
class UniqueBlock {
public:
  UniqueBlock() {
    static std::atomic<int> n{0};
    base = QStringLiteral("VidoraMapTest_%1_%2").arg(getpid()).arg(++n);
  }
  ~UniqueBlock() {
    TMapFile probe(base);
    shm_unlink(probe.BlockName().toUtf8().constData());
    unlink(QFile::encodeName(probe.LockPath()).constData());
  }
  QString base;
};

// One helper process and the lines it has printed.
class Helper {
public:
  explicit Helper(const QStringList &args) {
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start(QStringLiteral(MAPFILE_HELPER), args);
  }
  ~Helper() {
    if (proc.state() != QProcess::NotRunning) {
      proc.kill();
      proc.waitForFinished(5000);
    }
  }
  // Waits until a line equal to (or, with prefix, starting with) text appears.
  bool WaitLine(const QString &text, int ms = 10000) {
    return WaitFor(
        [&] {
          lines += plat::NameFromBytes(proc.readAllStandardOutput());
          return lines.split(QLatin1Char('\n')).contains(text);
        },
        ms);
  }
  QStringList Finish(int ms = 10000) {
    proc.waitForFinished(ms);
    lines += plat::NameFromBytes(proc.readAllStandardOutput());
    return lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QProcess proc;
  QString lines;
};

mode_t ModeOf(const QString &path) {
  struct stat st {};
  if (stat(QFile::encodeName(path).constData(), &st) != 0)
    return 0;
  return st.st_mode & 0777;
}

TEST(MapFileTest, BlockLayoutAndSharing) {
  UniqueBlock u;
  TMapFile a(u.base);
  QString error;
  ASSERT_TRUE(a.Open(&error)) << error.toStdString();
  const QString shmPath = "/dev/shm" + a.BlockName();
  EXPECT_EQ(QFileInfo(shmPath).size(), TMapFile::kBlockSize);
  EXPECT_EQ(ModeOf(shmPath), 0600u);
  EXPECT_TRUE(a.BlockName().contains(QString::number(getuid())));
  EXPECT_EQ(a.GetWindowHandle(), 0) << "a new block is zero";
  EXPECT_EQ(a.GetFileName(), QString());

  a.SetWindowHandle(0x01020304);
  ASSERT_TRUE(a.SetFileName(QStringLiteral("/tmp/中文.avi")));
  const QByteArray raw = testsupport::ReadFile(shmPath);
  ASSERT_EQ(raw.size(), TMapFile::kBlockSize);
  const QByteArray name = QStringLiteral("/tmp/中文.avi").toUtf8();
  EXPECT_EQ(uchar(raw.at(0)), name.size());
  EXPECT_EQ(raw.mid(1, name.size()), name);
  EXPECT_EQ(raw.mid(256, 4), QByteArray("\x04\x03\x02\x01", 4)) << "process id at offset 256";

  // Another object (as another copy would) sees the same block.
  TMapFile b(u.base);
  ASSERT_TRUE(b.Open());
  EXPECT_EQ(b.GetWindowHandle(), 0x01020304);
  EXPECT_EQ(b.GetFileName(), QStringLiteral("/tmp/中文.avi"));

  // 254 bytes fit; one more would have to be cut, and a cut path may name a
  // different file: refused, the block keeps the old name.
  const QString fits = "/" + QString(253, QLatin1Char('a'));
  EXPECT_TRUE(a.SetFileName(fits));
  EXPECT_EQ(b.GetFileName(), fits);
  EXPECT_FALSE(a.SetFileName(fits + "b"));
  EXPECT_EQ(b.GetFileName(), fits);
  EXPECT_FALSE(a.SetFileName("/" + QString(90, QChar(0x4E2D)))) << "271 bytes in UTF-8";
  EXPECT_TRUE(a.SetFileName(QString()));
  EXPECT_EQ(b.GetFileName(), QString());
}

// One block per graphical session: the runtime folder and the display name
// it (the screen number does not).
TEST(MapFileTest, OneBlockPerSession) {
  struct Case {
    const char *runtime, *display, *wayland;
    int group; // equal groups share a block
  } cases[] = {
      {"/run/user/1000", ":0", "", 0},          {"/run/user/1000", ":0.0", "", 0},
      {"/run/user/1000", " :0.0 ", "", 0},      {"/run/user/1000", ":1", "", 1},
      {"/run/user/1000", "host:0", "", 2},      {"/run/user/1001", ":0", "", 3},
      {"/run/user/1000", "", "wayland-0", 4},   {"/run/user/1000", "", "wayland-1", 5},
      {"/run/user/1000", ":0", "wayland-0", 0},
  };
  for (const Case &a : cases)
    for (const Case &b : cases)
      EXPECT_EQ(TMapFile::SessionScope(a.runtime, a.display, a.wayland) ==
                    TMapFile::SessionScope(b.runtime, b.display, b.wayland),
                a.group == b.group)
          << a.display << a.wayland << " / " << b.display << b.wayland;

  // Real blocks: a copy registered on one display is not seen from another.
  const QByteArray display = qgetenv("DISPLAY");
  UniqueBlock name;
  qputenv("DISPLAY", ":7.0");
  TMapFile first(name.base);
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(first.RegisterSelf());
  qputenv("DISPLAY", ":7");
  {
    TMapFile same(name.base);
    ASSERT_TRUE(same.Open());
    EXPECT_EQ(same.GetWindowHandle(), getpid()) << ":7 is :7.0";
  }
  qputenv("DISPLAY", ":8");
  TMapFile other(name.base);
  ASSERT_TRUE(other.Open());
  EXPECT_EQ(other.GetWindowHandle(), 0);
  shm_unlink(other.BlockName().toUtf8().constData());
  unlink(QFile::encodeName(other.LockPath()).constData());
  if (display.isNull())
    qunsetenv("DISPLAY");
  else
    qputenv("DISPLAY", display);
}

// A block under our name that someone else owns, or that others may read, is
// not used: it could feed us file names.
TEST(MapFileTest, RefusesBlocksThatAreNotPrivate) {
  for (const bool foreign : {false, true}) {
    UniqueBlock u;
    TMapFile probe(u.base);
    const QByteArray name = probe.BlockName().toUtf8();
    const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    if (foreign) {
      if (getuid() != 0) {
        close(fd);
        continue; // only root can give an object away
      }
      ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    } else {
      ASSERT_EQ(fchmod(fd, 0644), 0);
    }
    close(fd);
    TMapFile map(u.base);
    QString error;
    EXPECT_FALSE(map.Open(&error)) << (foreign ? "foreign owner" : "mode 0644");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(map.RegisterSelf());
  }
}

TEST(MapFileTest, LiveCopyMeansSameProgramSameUser) {
  EXPECT_TRUE(TMapFile::IsLiveCopy(getpid()));
  EXPECT_FALSE(TMapFile::IsLiveCopy(0));
  EXPECT_FALSE(TMapFile::IsLiveCopy(-5));
  EXPECT_FALSE(TMapFile::IsLiveCopy(1)) << "another program";
  QProcess other;
  other.start(QStringLiteral("sleep"), {"5"});
  ASSERT_TRUE(other.waitForStarted());
  EXPECT_FALSE(TMapFile::IsLiveCopy(other.processId()));
  other.kill();
  other.waitForFinished();
  EXPECT_FALSE(TMapFile::IsLiveCopy(other.processId())) << "ended";
}

// The first copy started with a file posts the wake-up to itself; it is
// handled from the event loop, and the name is taken once.
TEST(MapFileTest, FirstCopyHandsOffToItself) {
  UniqueBlock u;
  TMapFile map(u.base);
  ASSERT_TRUE(map.Open());
  ASSERT_TRUE(map.RegisterSelf());
  EXPECT_TRUE(map.IsFirstInstance());
  EXPECT_EQ(map.GetWindowHandle(), getpid());
  EXPECT_EQ(ModeOf(map.LockPath()), 0600u);
  EXPECT_EQ(ModeOf(map.ServerName()) & 077, 0u) << "socket for this user only";
  QSignalSpy wake(&map, &TMapFile::WakeUp);
  ASSERT_TRUE(map.HandOff(QStringLiteral("/tmp/a.avi")));
  EXPECT_EQ(wake.count(), 0) << "delivered by the event loop, not inside HandOff";
  ASSERT_TRUE(WaitFor([&] { return wake.count() == 1; }, 2000));
  EXPECT_EQ(map.TakePath(), QStringLiteral("/tmp/a.avi"));
  EXPECT_EQ(map.TakePath(), QString()) << "taking clears the name";
  EXPECT_FALSE(map.RequestActivate()) << "no other copy to ask";
}

// Two real processes: the later copy hands its file to the running one and
// asks it to come to the front.
TEST(MapFileTest, SecondCopyHandsOffAndActivates) {
  UniqueBlock u;
  Helper first({"first", u.base, "30"});
  ASSERT_TRUE(first.WaitLine("registered 1"));

  const QString longName = "/tmp/" + QString(120, QChar(0x4E2D)) + ".avi"; // > 254 bytes
  // Names made on Windows (GBK, not UTF-8), in the block and over the socket.
  const QByteArray gbk = "/tmp/\xD6\xD0\xCE\xC4.avi";
  const QByteArray longGbk = "/tmp/" + QByteArray(260, '\xD6') + ".avi";
  const struct {
    QString path;
    bool handOff;
    QByteArray raw; // given by its bytes
  } cases[] = {{"/tmp/other.mp4", true, {}},
               {longName, true, {}},
               {plat::NameFromBytes(gbk), true, gbk},
               {plat::NameFromBytes(longGbk), true, longGbk},
               {QString(), false, {}}};
  for (const auto &c : cases) {
    QStringList args = {"second", u.base};
    if (c.handOff)
      args << (c.raw.isEmpty() ? c.path : "hex:" + QString::fromLatin1(c.raw.toHex()));
    Helper second(args);
    const QStringList out = second.Finish();
    EXPECT_EQ(second.proc.exitCode(), 0);
    QStringList expected = {"first 0"};
    if (c.handOff)
      expected << "handoff 1";
    expected << "activate 1";
    EXPECT_EQ(out, expected);
    if (c.handOff) {
      EXPECT_TRUE(first.WaitLine("path " + c.path)) << "the whole name arrives";
    }
    EXPECT_TRUE(first.WaitLine("activate"));
    first.lines.clear();
  }
}

// A runtime folder too deep for a socket path: the wake-up still works.
TEST(MapFileTest, DeepRuntimeFolderStillWakes) {
  QTemporaryDir tmp;
  const QString deep = tmp.path() + "/" + QString(120, QLatin1Char('d'));
  ASSERT_TRUE(QDir().mkpath(deep));
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
  {
    UniqueBlock u;
    Helper first({"first", u.base, "30"});
    ASSERT_TRUE(first.WaitLine("registered 1"));
    Helper second({"second", u.base, "/tmp/deep.avi"});
    EXPECT_EQ(second.Finish(), QStringList({"first 0", "handoff 1", "activate 1"}));
    EXPECT_TRUE(first.WaitLine("path /tmp/deep.avi"));
    EXPECT_TRUE(TMapFile(u.base).LockPath().startsWith(deep)) << "the lock stays private";
  }
  if (saved.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", saved);
}

// A copy that ends clears its id; one that crashed leaves it behind, and the
// block then names no live copy: the next one registers itself.
TEST(MapFileTest, EndedAndCrashedCopiesAreReplaced) {
  UniqueBlock u;
  TMapFile map(u.base);
  ASSERT_TRUE(map.Open());
  {
    Helper ended({"first", u.base, "0"});
    ASSERT_TRUE(ended.WaitLine("registered 1"));
    ended.Finish();
    EXPECT_EQ(ended.proc.exitCode(), 0);
  }
  EXPECT_EQ(map.GetWindowHandle(), 0);
  qint64 crashedPid = 0;
  {
    Helper crashed({"first", u.base, "30"});
    ASSERT_TRUE(crashed.WaitLine("registered 1"));
    crashedPid = crashed.proc.processId();
    crashed.proc.kill();
    crashed.Finish();
  }
  EXPECT_EQ(map.GetWindowHandle(), crashedPid);
  EXPECT_FALSE(map.HandOff(QStringLiteral("/tmp/x.avi"), 500)) << "nobody to wake";
  Helper next({"first", u.base, "5"});
  EXPECT_TRUE(next.WaitLine("registered 1"));
  EXPECT_EQ(map.GetWindowHandle(), next.proc.processId());
}

// Copies started at the same instant: the lock lets exactly one register.
TEST(MapFileTest, SimultaneousStartsGiveExactlyOneFirst) {
  for (int round = 0; round < 5; ++round) {
    UniqueBlock u;
    const QString at = QString::number(QDateTime::currentMSecsSinceEpoch() + 400);
    std::vector<std::unique_ptr<Helper>> racers;
    for (int i = 0; i < 4; ++i)
      racers.push_back(std::make_unique<Helper>(QStringList{"race", u.base, at}));
    int firsts = 0, others = 0;
    for (auto &r : racers) {
      const QStringList out = r->Finish();
      firsts += out.count("first 1");
      others += out.count("first 0");
    }
    EXPECT_EQ(firsts, 1) << "round " << round;
    EXPECT_EQ(others, 3) << "round " << round;
  }
}

} // namespace

namespace {

// A connection to the registered copy's socket, made by hand.
int RawConnect(const QString &path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray bytes = QFile::encodeName(path);
  std::memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the other end has closed the connection.
bool ClosedByPeer(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

} // namespace

// Which copy runs is decided on the socket: an id written into the block by
// someone else neither makes a second copy nor takes the names.
TEST(MapFileTest, AForeignIdInTheBlockChangesNothing) {
  UniqueBlock u;
  Helper first({"first", u.base, "30"});
  ASSERT_TRUE(first.WaitLine("registered 1"));
  TMapFile foreign(u.base);
  ASSERT_TRUE(foreign.Open());
  for (const qint64 pid : {qint64(1), qint64(0), qint64(getpid())}) {
    foreign.SetWindowHandle(pid);
    Helper second({"second", u.base, "/tmp/b.avi"});
    EXPECT_EQ(second.Finish(), QStringList({"first 0", "handoff 1", "activate 1"})) << pid;
    EXPECT_TRUE(first.WaitLine("path /tmp/b.avi")) << pid;
    first.lines.clear();
  }
  // Nor does a socket file that no copy listens on keep a new copy out.
  first.proc.kill();
  first.Finish();
  Helper next({"first", u.base, "5"});
  EXPECT_TRUE(next.WaitLine("registered 1"));
}

// Copies started many at once each hand their names over whole and in their
// order: none is lost or mixed with another copy's.
TEST(MapFileTest, ParallelHandOffsArriveWhole) {
  UniqueBlock u;
  Helper first({"first", u.base, "120"});
  ASSERT_TRUE(first.WaitLine("registered 1"));
  constexpr int kCopies = 200, kAtOnce = 25;
  QStringList expected;
  for (int start = 0; start < kCopies; start += kAtOnce) {
    std::vector<std::unique_ptr<Helper>> wave;
    for (int i = start; i < start + kAtOnce; ++i) {
      const QStringList names = {QStringLiteral("/m/%1-a.avi").arg(i),
                                 QStringLiteral("/m/%1-b.mp3").arg(i)};
      expected << "path " + names.join(u'|');
      wave.push_back(std::make_unique<Helper>(QStringList{"hand", u.base} + names));
    }
    for (auto &h : wave)
      EXPECT_EQ(h->Finish(30000), QStringList{"handoff 1"});
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        first.lines += plat::NameFromBytes(first.proc.readAllStandardOutput());
        return first.lines.count(QStringLiteral("path ")) >= kCopies;
      },
      20000));
  QStringList got = first.lines.split(u'\n', Qt::SkipEmptyParts);
  got.removeAll(QStringLiteral("registered 1"));
  EXPECT_EQ(got.size(), kCopies);
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

// At most kMaxConnections are served at once; idle ones are dropped after
// their time, and a hand-off then still gets through.
TEST(MapFileTest, IdleConnectionsAreBoundedAndDropped) {
  UniqueBlock u;
  Helper first({"first", u.base, "60", "400"});
  ASSERT_TRUE(first.WaitLine("registered 1"));
  const QString socket = TMapFile(u.base).ServerName();
  std::vector<int> idle;
  for (int i = 0; i < TMapFile::kMaxConnections + 36; ++i) {
    int fd = -1;
    // The listen queue is shorter than that: the copy takes what waits.
    ASSERT_TRUE(WaitFor([&] { return (fd = RawConnect(socket)) >= 0; }, 5000)) << i;
    idle.push_back(fd);
  }
  // Those beyond the bound are closed as they are taken.
  ASSERT_TRUE(
      WaitFor([&] { return std::count_if(idle.begin(), idle.end(), ClosedByPeer) >= 36; }, 5000));
  // The rest, silent, go after their idle time.
  EXPECT_TRUE(WaitFor([&] { return std::all_of(idle.begin(), idle.end(), ClosedByPeer); }, 5000));
  Helper second({"hand", u.base, "/tmp/after.avi"});
  EXPECT_EQ(second.Finish(), QStringList{"handoff 1"});
  EXPECT_TRUE(first.WaitLine("path /tmp/after.avi"));
  for (const int fd : idle)
    ::close(fd);
}

// A registered copy that takes no connection for a while (busy, or its
// queue filled by others) is still the registered copy: a later one neither
// takes over nor removes its socket.
TEST(MapFileTest, ABusyCopyIsNotReplaced) {
  UniqueBlock u;
  Helper deaf({"deaf", u.base, "8"});
  ASSERT_TRUE(deaf.WaitLine("registered 1"));
  TMapFile map(u.base);
  ASSERT_TRUE(map.Open());
  std::vector<int> queued;
  for (int fd; (fd = RawConnect(map.ServerName())) >= 0 && queued.size() < 4096;)
    queued.push_back(fd);
  ASSERT_LT(queued.size(), 4096u) << "the queue never filled";
  EXPECT_EQ(map.RunningCopy(), -1);
  EXPECT_FALSE(map.RegisterSelf());
  EXPECT_TRUE(QFileInfo::exists(map.ServerName()));
  for (const int fd : queued)
    ::close(fd);
}
