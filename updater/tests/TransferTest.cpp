// TTransfer against a real nginx (files, sizes, statuses, redirects) and the
// shared hostile HTTP test server (cut connections, hangs, wrong lengths).
#include "TAppSettings.h"
#include "TTransfer.h"
#include "TUpdater.h"
#include "TestSupport.h"
#include "UpdexaTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace updexatest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class UpdexaTransfer : public ::testing::Test {
protected:
  static inline std::unique_ptr<TNginx> Nginx;
  TAppFolder App;
  TTransfer Transfer;

  static void SetUpTestSuite() {
    Nginx = std::make_unique<TNginx>();
    ASSERT_TRUE(Nginx->Start());
    QByteArray big(3 << 20, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
      big[i] = char(i * 7 + i / 4096);
    Nginx->Put("files/big.bin", big);
    Nginx->Put("files/small.txt", "small file\n");
    Nginx->Put("files/empty.txt", "");
  }
  static void TearDownTestSuite() { Nginx.reset(); }

  QString Target(const QString &rel = "Update/deep/folder/file") const {
    return App.Folder() + rel;
  }
  // Nothing but the target (no temporary leftovers) in the target's folder.
  QStringList FolderEntries(const QString &file) const {
    return QDir(QFileInfo(file).absolutePath())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  int RequestsFor(const QString &path) const {
    int n = 0;
    for (const QString &line : Nginx->Requests())
      if (line.endsWith(" " + path))
        ++n;
    return n;
  }
  // The count once nginx has logged at least n requests for path (a request
  // the client broke off may be logged only after the client has returned).
  int RequestsOnceLogged(const QString &path, int n) const {
    testsupport::WaitFor([&] { return RequestsFor(path) >= n; }, 5000);
    return RequestsFor(path);
  }
};

TEST_F(UpdexaTransfer, StreamsIntoCreatedFoldersWithProgressEvents) {
  QSignalSpy begin(&Transfer, &TTransfer::transferBegin);
  QSignalSpy progress(&Transfer, &TTransfer::transferProgress);
  QSignalSpy end(&Transfer, &TTransfer::transferEnd);
  const QByteArray expected = ReadFile(Nginx->Root() + "files/big.bin");
  ASSERT_TRUE(Fetch(Transfer, Nginx->Url() + "files/big.bin", Target(), expected.size()));
  EXPECT_EQ(ReadFile(Target()), expected);
  EXPECT_EQ(FolderEntries(Target()), QStringList{"file"});
  EXPECT_EQ(Transfer.LastTries(), 1);
  ASSERT_EQ(begin.count(), 1);
  EXPECT_EQ(begin[0][1].toLongLong(), expected.size());
  ASSERT_GE(progress.count(), 1);
  EXPECT_EQ(progress.last()[1].toLongLong(), expected.size());
  EXPECT_EQ(end.count(), 1);
  EXPECT_EQ(QFile::permissions(Target()) & QFileDevice::ReadOther, QFileDevice::ReadOther);
}

TEST_F(UpdexaTransfer, RunsOnTheSideWithTheCallersThreadFree) {
  // Start returns at once; the caller's events run while the file arrives,
  // and a second download waits until the first has finished.
  bool fired = false, firedBeforeTheEnd = false;
  QThread *endedOn = nullptr;
  QObject::connect(&Transfer, &TTransfer::finished, [&] {
    firedBeforeTheEnd = fired;
    endedOn = QThread::currentThread();
  });
  QTimer::singleShot(0, [&] { fired = true; });
  ASSERT_TRUE(Transfer.Start(Nginx->Url() + "files/big.bin", Target()));
  EXPECT_TRUE(Transfer.Busy());
  EXPECT_FALSE(fired); // not run inside Start
  EXPECT_FALSE(Transfer.Start(Nginx->Url() + "files/small.txt", Target("other")));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !Transfer.Busy(); }));
  EXPECT_TRUE(firedBeforeTheEnd);
  EXPECT_EQ(endedOn, QThread::currentThread());
  EXPECT_TRUE(Transfer.LastResult().Ok);
  EXPECT_FALSE(QFile::exists(Target("other")));
  ASSERT_TRUE(Fetch(Transfer, Nginx->Url() + "files/empty.txt", Target("empty")));
  EXPECT_TRUE(QFile::exists(Target("empty")));
  EXPECT_EQ(ReadFile(Target("empty")).size(), 0);
}

TEST_F(UpdexaTransfer, ErrorStatusTriesElevenTimesAndLeavesTheOldFile) {
  WriteFile(Target(), "old content");
  EXPECT_FALSE(Fetch(Transfer, Nginx->Url() + "files/missing.bin", Target()));
  EXPECT_EQ(Transfer.LastTries(), TTransfer::kMaxTries);
  EXPECT_EQ(RequestsOnceLogged("/files/missing.bin", 11), 11);
  EXPECT_TRUE(Transfer.LastError().contains("404")) << Transfer.LastError().toStdString();
  EXPECT_EQ(ReadFile(Target()), "old content");
  EXPECT_EQ(FolderEntries(Target()), QStringList{"file"});
}

TEST_F(UpdexaTransfer, WrongSizeNeverReplacesTheTarget) {
  WriteFile(Target(), "old content");
  // Smaller and larger than the list says: both refused, nothing left behind.
  EXPECT_FALSE(FetchOnce(Transfer, Nginx->Url() + "files/small.txt", Target(), 5));
  EXPECT_FALSE(FetchOnce(Transfer, Nginx->Url() + "files/small.txt", Target(), 500));
  EXPECT_EQ(ReadFile(Target()), "old content");
  EXPECT_EQ(FolderEntries(Target()), QStringList{"file"});
  // Without an expected size the cap still holds.
  Transfer.SetMaxBytes(1024);
  EXPECT_FALSE(FetchOnce(Transfer, Nginx->Url() + "files/big.bin", Target("capped")));
  EXPECT_FALSE(QFile::exists(Target("capped")));
}

TEST_F(UpdexaTransfer, CancelEndsTheTransferAndTheRetries) {
  // A body that takes minutes (a byte a millisecond): the cancel, made once
  // bytes flow, ends it at once, and no try follows.
  const QString slow = testsupport::TestHttpBase() + "/slow?bytes=200000&delay_ms=1";
  QObject::connect(&Transfer, &TTransfer::transferProgress, &Transfer, [&] { Transfer.Cancel(); });
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(Fetch(Transfer, slow, Target(), 200000));
  EXPECT_LT(t.elapsed(), 30000); // not the whole body
  EXPECT_EQ(Transfer.LastTries(), 1);
  EXPECT_TRUE(Transfer.Cancelled());
  EXPECT_TRUE(Transfer.LastError().contains(QStringLiteral("已取消")));
  EXPECT_FALSE(QFile::exists(Target()));
  EXPECT_TRUE(FolderEntries(Target()).isEmpty());
  EXPECT_FALSE(Fetch(Transfer, Nginx->Url() + "files/small.txt", Target())); // still cancelled
  Transfer.ResetCancel();
  QObject::disconnect(&Transfer, &TTransfer::transferProgress, nullptr, nullptr);
  EXPECT_TRUE(Fetch(Transfer, Nginx->Url() + "files/small.txt", Target()));
}

TEST_F(UpdexaTransfer, DestroyedWhileRunningEndsItAndLeavesNothing) {
  // The window goes while a file still arrives: the transfer ends on its
  // side, removes its partial body, and nothing of it reaches anyone.
  const QString slow = testsupport::TestHttpBase() + "/slow?bytes=200000&delay_ms=1";
  auto transfer = std::make_unique<TTransfer>();
  int progress = 0;
  QObject::connect(transfer.get(), &TTransfer::transferProgress, [&] { ++progress; });
  ASSERT_TRUE(transfer->Start(slow, Target(), 200000));
  ASSERT_TRUE(testsupport::WaitFor([&] { return progress > 0; }));
  EXPECT_EQ(FolderEntries(Target()).size(), 1); // the partial body, hidden
  transfer.reset();
  EXPECT_TRUE(testsupport::WaitFor([&] { return FolderEntries(Target()).isEmpty(); }, 5000));
  EXPECT_FALSE(QFile::exists(Target()));
}

TEST_F(UpdexaTransfer, RefusesOtherSchemesAndHostileServers) {
  const QString hostile = testsupport::TestHttpBase();
  Transfer.SetTimeouts(2000, 1);
  struct TCase {
    QString Url;
    int64_t Size;
  };
  const TCase cases[] = {
      {"file:///etc/passwd", -1},
      {"ftp://127.0.0.1/x", -1},
      {hostile + "/redirect?to=file:///etc/passwd", -1},
      {hostile + "/redirect?to=ftp://127.0.0.1/x", -1},
      {hostile + "/status/500", -1},
      {hostile + "/status/302", -1},
      {hostile + "/redirect?to=" + hostile + "/redirect%3Fto%3D" + hostile + "/status/500", -1},
      {hostile + "/cut?size=100000&send=40000", -1},
      {hostile + "/cut?size=100000&send=40000", 100000},
      {hostile + "/slow?bytes=20&delay_ms=1", 10}, // more than the list says
      {hostile + "/hang?seconds=10", -1},
  };
  for (const TCase &c : cases) {
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(FetchOnce(Transfer, c.Url, Target(), c.Size)) << c.Url.toStdString();
    EXPECT_LT(t.elapsed(), 15000) << c.Url.toStdString();
    EXPECT_FALSE(QFile::exists(Target())) << c.Url.toStdString();
  }
  EXPECT_TRUE(App.Outside().isEmpty());
  // Sanity: the hostile server does serve plain redirects to http.
  EXPECT_TRUE(FetchOnce(Transfer, hostile + "/redirect?to=" + Nginx->Url() + "files/small.txt",
                        Target(), 11));
}

TEST_F(UpdexaTransfer, SilentServerEndsAfterThreeEmptyTriesWithTheLoopLive) {
  // A listener that accepts and never answers: each try ends when nothing
  // came for the idle limit, and the third such try ends the download. The
  // caller's event loop keeps running all the while.
  const QString hang = testsupport::TestHttpBase() + "/hang?seconds=30";
  Transfer.SetTimeouts(2000, 1);
  QSignalSpy tries(&Transfer, &TTransfer::transferTry);
  QElapsedTimer gap;
  qint64 worstGap = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { worstGap = std::max(worstGap, gap.restart()); });
  gap.start();
  tick.start(20);
  EXPECT_FALSE(Fetch(Transfer, hang, Target()));
  tick.stop();
  EXPECT_EQ(Transfer.LastTries(), TTransfer::kEmptyTries);
  ASSERT_EQ(tries.count(), TTransfer::kEmptyTries);
  EXPECT_EQ(tries.last()[0].toInt(), TTransfer::kEmptyTries);
  EXPECT_EQ(tries.last()[1].toInt(), TTransfer::kMaxTries);
  EXPECT_TRUE(Transfer.LastError().contains(QStringLiteral("1 秒内没有收到任何数据")))
      << Transfer.LastError().toStdString();
  EXPECT_TRUE(Transfer.LastError().contains(QStringLiteral("没有应答")));
  EXPECT_LT(worstGap, 1000); // responsiveness, not speed
  EXPECT_TRUE(FolderEntries(Target()).isEmpty());

  // The deadline ends a try that is still waiting, and no try follows.
  Transfer.SetTimeouts(2000, 20);
  Transfer.SetDeadline(QDeadlineTimer(700));
  EXPECT_FALSE(Fetch(Transfer, hang, Target()));
  EXPECT_EQ(Transfer.LastTries(), 1);
  EXPECT_TRUE(Transfer.LastError().contains(QStringLiteral("超过允许的时间")));
  EXPECT_TRUE(Transfer.DeadlinePassed());
}

TEST_F(UpdexaTransfer, FailuresAreReportedHonestlyInChinese) {
  // An error page longer than the expected size is reported by its status;
  // a complete answer one byte off is final (one request, not eleven).
  EXPECT_FALSE(Fetch(Transfer, Nginx->Url() + "files/gone.bin", Target(), 5));
  EXPECT_TRUE(Transfer.LastError().contains(QStringLiteral("HTTP 状态 404")))
      << Transfer.LastError().toStdString();
  EXPECT_FALSE(Transfer.LastError().contains(QStringLiteral("超过预期大小")));
  for (const int64_t size : {int64_t(10), int64_t(12)}) {
    const QString path = QStringLiteral("/files/small.txt?size=%1").arg(size);
    EXPECT_FALSE(Fetch(Transfer, Nginx->Url() + path.mid(1), Target(), size));
    EXPECT_EQ(Transfer.LastTries(), 1);
    EXPECT_TRUE(Transfer.LastFailureFinal());
    EXPECT_EQ(RequestsOnceLogged(path, 1), 1);
    EXPECT_TRUE(Transfer.LastError().contains(QStringLiteral("更新列表"))) << size;
  }
  // A closed port: the user's words, curl's detail in parentheses, and three
  // unanswered tries are enough.
  int closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closedPort = probe.serverPort();
  }
  EXPECT_FALSE(Fetch(Transfer, QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), Target()));
  EXPECT_TRUE(Transfer.LastError().contains(QStringLiteral("无法连接到服务器（")))
      << Transfer.LastError().toStdString();
  EXPECT_EQ(Transfer.LastTries(), TTransfer::kEmptyTries);
}

TEST_F(UpdexaTransfer, StalePartialFilesOfKilledRunsAreRemoved) {
  // What a transfer killed mid-way leaves: hidden ".<name>.part-XXXXXX".
  WriteFile(App.Folder() + ".UpdateFileList.xml.part-a1B2c3", "cut");
  WriteFile(App.Folder() + "Update/.KxPlayer.part-Zz9yX8", "cut");
  WriteFile(App.Folder() + "Update/deep/.lib.so.part-000000", "cut");
  WriteFile(App.Folder() + "Update/KxPlayer", "kept");
  WriteFile(App.Folder() + "Update/.config.part-toolongname", "kept");
  WriteFile(App.Folder() + "notes.part-a1B2c3", "kept");
  EXPECT_EQ(RemoveStalePartFiles(App.Folder(), false), 1);
  EXPECT_EQ(RemoveStalePartFiles(App.Folder() + "Update/", true), 2);
  EXPECT_FALSE(QFile::exists(App.Folder() + "Update/.KxPlayer.part-Zz9yX8"));
  EXPECT_TRUE(QFile::exists(App.Folder() + "Update/KxPlayer"));
  EXPECT_TRUE(QFile::exists(App.Folder() + "Update/.config.part-toolongname"));
  EXPECT_TRUE(QFile::exists(App.Folder() + "notes.part-a1B2c3"));
}

TEST_F(UpdexaTransfer, LogsAddressesWithoutCredentials) {
  EXPECT_FALSE(FetchOnce(
      Transfer, QStringLiteral("http://user:secret@127.0.0.1:%1/files/none").arg(Nginx->Port()),
      Target()));
  EXPECT_FALSE(Transfer.LastError().contains("secret"));
  EXPECT_FALSE(Transfer.LastError().contains("user"));
  EXPECT_TRUE(Transfer.LastError().contains("127.0.0.1"));
}

TEST(UpdexaTransferTls, HttpsIsVerifiedAgainstTheSystemCertificates) {
  TNginx tls;
  ASSERT_TRUE(tls.Start(true));
  ASSERT_TRUE(tls.Put("files/a.txt", "secret update"));
  TAppFolder app;
  // The server works: curl trusting its certificate explicitly gets the file.
  QProcess curl;
  curl.start("curl", {"-sf", "--cacert", tls.CertFile(), "-o", app.Folder() + "by-curl",
                      tls.Url() + "files/a.txt"});
  ASSERT_TRUE(curl.waitForFinished(30000));
  ASSERT_EQ(curl.exitCode(), 0);
  TTransfer transfer;
  EXPECT_FALSE(FetchOnce(transfer, tls.Url() + "files/a.txt", app.Folder() + "a.txt"));
  EXPECT_FALSE(QFile::exists(app.Folder() + "a.txt"));
  EXPECT_TRUE(transfer.LastError().contains("certificate", Qt::CaseInsensitive))
      << transfer.LastError().toStdString();
}

} // namespace

namespace {

// Poor and hostile servers: a try that gets too little, or is cut, or
// stalls, ends; the next asks for the rest (Range). A 200 in place of a 206
// starts over, a 206 from elsewhere is refused.
TEST(UpdexaTransferFloor, ATryBelowTheFloorOrCutEndsAndTheNextResumes) {
  THostileServer server;
  ASSERT_TRUE(server.Start());
  struct TCase {
    const char *Path;
    int Size;
    bool Ok;
    const char *FirstTrySays; // why the first try failed
    int Tries;                // -1: not looked at (depends on timing)
    const char *SecondRange;  // the Range of the second request
  };
  const TCase cases[] = {
      // 500 bytes a second against a floor of 1 KiB/s over 1 s.
      {"trickle/2600?bytes=100&ms=200", 2600, true, "下载速度过低", -1, "bytes="},
      {"stall/5000?after=2000", 5000, true, "秒内没有收到任何数据", 3, "bytes=2000-"},
      {"cut/5000?after=2000", 5000, true, "连接中断", 3, "bytes=2000-"},
      {"norange/5000?after=2000", 5000, true, "连接中断", 2, "bytes=2000-"},
      {"badrange/5000?after=2000", 5000, false, "连接中断", 2, "bytes=2000-"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Path);
    TAppFolder app;
    TTransfer transfer;
    transfer.SetTimeouts(5000, 1);
    transfer.SetFloor(1024, 1, 60000);
    QStringList failures;
    QObject::connect(&transfer, &TTransfer::transferTryFailed,
                     [&](int, const QString &why) { failures << why; });
    const QString file = app.Folder() + "Update/file.bin";
    const TTransferResult r = Fetch(transfer, server.Url() + c.Path, file, c.Size);
    EXPECT_EQ(r.Ok, c.Ok) << r.Error.toStdString();
    ASSERT_FALSE(failures.isEmpty());
    EXPECT_TRUE(failures[0].contains(QString::fromUtf8(c.FirstTrySays)))
        << failures[0].toStdString();
    if (c.Tries > 0) {
      EXPECT_EQ(r.Tries, c.Tries);
    }
    const QString path = '/' + QString(c.Path).section('?', 0, 0);
    const QStringList requests = server.Requests().filter(QRegularExpression("^" + path + " "));
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[0], path + " -");
    EXPECT_TRUE(requests[1].startsWith(path + " " + c.SecondRange)) << requests[1].toStdString();
    if (c.Ok) {
      EXPECT_EQ(ReadFile(file), THostileServer::Pattern(c.Size));
    } else {
      EXPECT_TRUE(r.Final);
      // Its length or its range gives it away: refused for good either way.
      EXPECT_TRUE(r.Error.contains(QStringLiteral("不符"))) << r.Error.toStdString();
      EXPECT_FALSE(QFile::exists(file));
    }
    // Nothing but the file itself is left beside it.
    EXPECT_EQ(QDir(app.Folder() + "Update")
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              c.Ok ? QStringList{"file.bin"} : QStringList{});
  }
}

// nginx's limit_rate: 64 KiB at full speed, then 1 KiB/s. Each try ends at
// the floor and the next resumes where it stopped, until the file is whole.
TEST(UpdexaTransferFloor, ResumesAgainstARateLimitedNginx) {
  TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  const QByteArray content = THostileServer::Pattern(200 * 1024);
  nginx.Put("limited/big.bin", content);
  TAppFolder app;
  TTransfer transfer;
  transfer.SetTimeouts(5000, 5);
  transfer.SetFloor(4096, 1, 60000);
  const QString file = app.Folder() + "Update/big.bin";
  const TTransferResult r = Fetch(transfer, nginx.Url() + "limited/big.bin", file, content.size());
  ASSERT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(ReadFile(file), content);
  EXPECT_GE(r.Tries, 3);
  const QStringList requests = nginx.LimitedRequests();
  ASSERT_EQ(requests.size(), r.Tries);
  EXPECT_TRUE(requests[0].endsWith(" -"));
  for (qsizetype i = 1; i < requests.size(); ++i)
    EXPECT_TRUE(requests[i].startsWith("206 /limited/big.bin bytes=")) << requests[i].toStdString();
}

// Every file of a download step gets a deadline from its size: a fixed part
// and the floor speed over its size, for all its tries.
TEST(UpdexaTransferFloor, AFileEndsAtItsDeadline) {
  THostileServer server;
  ASSERT_TRUE(server.Start());
  TAppFolder app;
  app.WriteIni(server.Url());
  TUpdater updater(TAppSettings::Load(app.Folder()));
  // No floor: only the deadline, 300 ms + 2600 bytes at 1 KiB/s, under 3 s;
  // the file takes 5 s at 500 bytes a second.
  updater.Transfer()->SetFloor(1024, 0, 300);
  auto rows = std::make_shared<TUpdateList>();
  auto e = std::make_unique<TUpdateFile>();
  e->FileName = "slow.bin";
  e->BaseFolder = app.Folder();
  e->SetDestFile("slow.bin");
  e->SourceURL = server.Url() + "trickle/2600?bytes=100&ms=200";
  e->FileSize = 2600;
  rows->push_back(std::move(e));
  QStringList log;
  QObject::connect(&updater, &TUpdater::logLine, [&](const QString &l) { log << l; });
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(Download(updater, rows).All);
  EXPECT_TRUE(log.join('\n').contains(QStringLiteral("已超过允许的时间")))
      << log.join('\n').toStdString();
  RecordProperty("deadline_ms", int(clock.elapsed()));
}

} // namespace
