// Children left to run on their own: reaped once they end, with no thread
// waiting for any of them, through a pidfd or (as on kernels without one)
// the poll; and the end of a watched child told on the application's thread.
#include "PlatProcess.h"
#include "TSideJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>

#include "TestSupport.h"

namespace {

int ThreadCount() {
  return int(
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A reaped child leaves no /proc entry (a zombie keeps one).
bool Reaped(pid_t pid) {
  return !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

class ChildReaper : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    plat::SetChildPidfds(GetParam());
    plat::SetChildPollInterval(20);
  }
  void TearDown() override {
    plat::SetChildPidfds(true);
    plat::SetChildPollInterval(250);
  }
};

TEST_P(ChildReaper, ManyChildrenAreReapedWithoutAThreadEach) {
  const int before = ThreadCount();
  QList<pid_t> pids;
  for (int i = 0; i < 30; ++i) {
    const pid_t pid = plat::SpawnProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("0.2")});
    ASSERT_GT(pid, 0);
    plat::ReapInBackground(pid);
    pids << pid;
  }
  EXPECT_LE(ThreadCount(), before + 1) << "a thread per child";
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return std::all_of(pids.begin(), pids.end(), Reaped); }, 10000));
}

TEST_P(ChildReaper, WatchedChildTellsItsStatusOnTheApplicationThread) {
  QObject receiver;
  const struct {
    QStringList args;
    std::function<bool(int)> expected;
  } cases[] = {
      {{"-c", "exit 3"}, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 3; }},
      {{"-c", "exit 0"}, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
      {{"-c", "kill -9 $$"}, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGKILL; }},
  };
  for (const auto &c : cases) {
    const pid_t pid = plat::SpawnProcess(QStringLiteral("/bin/sh"), c.args);
    ASSERT_GT(pid, 0);
    int status = -2;
    QThread *thread = nullptr;
    plat::WatchChild(pid, &receiver, [&](int s) {
      status = s;
      thread = QThread::currentThread();
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return status != -2; }))
        << c.args.join(' ').toStdString();
    EXPECT_TRUE(c.expected(status)) << c.args.join(' ').toStdString() << " gave " << status;
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(Reaped(pid));
  }
}

TEST_P(ChildReaper, GoneReceiverHearsNothingButTheChildIsReaped) {
  auto receiver = std::make_unique<QObject>();
  const pid_t pid = plat::SpawnProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("0.1")});
  ASSERT_GT(pid, 0);
  bool told = false;
  plat::WatchChild(pid, receiver.get(), [&](int) { told = true; });
  receiver.reset();
  EXPECT_TRUE(testsupport::WaitFor([&] { return Reaped(pid); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(told);
}

// Started from work on the side (a pool thread runs no event loop): the
// children are reaped all the same, and the long-lived ones hold no thread
// while they run.
TEST_P(ChildReaper, ChildrenStartedOnTheSideAndLongLivedOnes) {
  TSideJob::Run([](const TSideContext &) {}).Wait(10000); // the pool's thread exists
  const int before = ThreadCount();
  QList<pid_t> longLived;
  pid_t shortLived = -1;
  TSideJob job = TSideJob::Run([&](const TSideContext &) {
    for (int i = 0; i < 5; ++i) {
      longLived << plat::SpawnProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
      plat::ReapInBackground(longLived.last());
    }
    shortLived = plat::SpawnProcess(QStringLiteral("/bin/true"), {});
    plat::ReapInBackground(shortLived);
  });
  ASSERT_TRUE(job.Wait(10000));
  ASSERT_EQ(longLived.size(), 5);
  EXPECT_TRUE(testsupport::WaitFor([&] { return Reaped(shortLived); }));
  EXPECT_LE(ThreadCount(), before + 1) << "threads wait for the children";
  for (pid_t pid : longLived) {
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(Reaped(pid));
    ::kill(pid, SIGKILL);
  }
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return std::all_of(longLived.begin(), longLived.end(), Reaped); }));
}

INSTANTIATE_TEST_SUITE_P(Watch, ChildReaper, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "Pidfd" : "Poll";
                         });

} // namespace
