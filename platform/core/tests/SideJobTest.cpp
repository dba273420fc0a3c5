/*
 * Checks the contract of side jobs: work runs on a pool thread, while notes and results arrive
 * through the window thread's event loop. The tests therefore pump events until a delivery shows,
 * or hold the work on an atomic flag to fix the order of events. Variables touched only by
 * deliveries are plain, and flags that both threads use while the work runs are atomic.
 */
#include "TResult.h"
#include "TSideJob.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

#include "TestSupport.h"

namespace {

// Runs the event loop until pred holds (the deliveries come through it).
bool Until(const std::function<bool()> &pred) {
  return testsupport::WaitFor(pred, 10000);
}

} // namespace

TEST(SideJob, ResultArrivesOnTheWindowThreadAfterTheWork) {
  QObject receiver;
  QThread *workThread = nullptr;
  QThread *doneThread = nullptr;
  int got = 0;
  TSideJob job = TSideJob::Run(
      &receiver,
      [&workThread](const TSideContext &) {
        workThread = QThread::currentThread();
        return 42;
      },
      [&](int value) {
        doneThread = QThread::currentThread();
        got = value;
      });
  ASSERT_TRUE(Until([&] { return got != 0; }));
  EXPECT_EQ(got, 42);
  // Sure to hold by now, since the job is marked as returned before its result is posted.
  EXPECT_TRUE(job.Finished());
  EXPECT_NE(workThread, QThread::currentThread());
  EXPECT_EQ(doneThread, QThread::currentThread());
}

TEST(SideJob, ResultsOfEveryKindAndNotesInTheirOrder) {
  QObject receiver;
  QStringList seen;
  bool ended = false;
  TSideJob::Run(
      &receiver,
      [](const TSideContext &) -> TResult<QString> { return TFailure{QStringLiteral("无法读取")}; },
      [&](TResult<QString> r) {
        // A failed assertion leaves only this lambda; ended then stays false and the wait below
        // fails the test.
        ASSERT_FALSE(r.Ok());
        seen << r.Error();
        ended = true;
      });
  ASSERT_TRUE(Until([&] { return ended; }));
  EXPECT_EQ(seen, QStringList{QStringLiteral("无法读取")});

  // Notes posted by the work reach the receiver in order, before the result.
  seen.clear();
  bool done = false;
  // The handle is dropped at once, which does not stop the job: the queued work holds its own
  // share of the state.
  TSideJob::Run(
      &receiver,
      [&seen](const TSideContext &side) {
        // The work only posts; seen itself is changed inside the notes, on the window thread, so
        // it needs no lock.
        for (int i = 1; i <= 50; ++i)
          side.Post([&seen, i] { seen << QString::number(i); });
      },
      [&] {
        seen << QStringLiteral("end");
        done = true;
      });
  ASSERT_TRUE(Until([&] { return done; }));
  // 50 notes and the closing "end", which is posted after the work returns and so comes last.
  ASSERT_EQ(seen.size(), 51);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(seen[i], QString::number(i + 1));
  EXPECT_EQ(seen.last(), "end");
}

TEST(SideJob, CancelStopsTheWorkAndDropsItsDeliveries) {
  QObject receiver;
  std::atomic<bool> started{false};
  std::atomic<bool> sawCancel{false};
  bool delivered = false, noted = false;
  TSideJob job = TSideJob::Run(
      &receiver,
      [&](const TSideContext &side) {
        started = true;
        while (!side.Cancelled())
          QThread::msleep(1);
        sawCancel = true;
        // Posted after the cancel on purpose: the note is still queued, and dropped only when its
        // turn comes.
        side.Post([&noted] { noted = true; });
        return 1;
      },
      [&](int) { delivered = true; });
  // Cancelling only after the work has started proves that a running job sees it.
  ASSERT_TRUE(Until([&] { return started.load(); }));
  job.Cancel();
  EXPECT_TRUE(job.Cancelled());
  // The note is queued before the work returns, so it is there for the event loop after this wait.
  // The result is queued only after the return is marked and may come later, but it still finds
  // the job cancelled.
  EXPECT_TRUE(job.Wait(5000));
  EXPECT_TRUE(sawCancel);
  // Whatever was queued is dropped when it comes round.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
  EXPECT_FALSE(noted);
}

TEST(SideJob, AGoneReceiverGetsNothing) {
  auto receiver = std::make_unique<QObject>();
  std::atomic<bool> release{false};
  bool delivered = false;
  TSideJob job = TSideJob::Run(
      receiver.get(),
      [&](const TSideContext &) {
        while (!release)
          QThread::msleep(1);
        return 1;
      },
      [&](int) { delivered = true; });
  // Destroyed while the work is held, so the receiver is surely gone before the result is posted.
  // The job is not cancelled, so only the cleared QPointer can drop the delivery.
  receiver.reset();
  release = true;
  ASSERT_TRUE(job.Wait(5000));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

TEST(SideJob, WaitBoundsAndAnEmptyJob) {
  TSideJob none;
  EXPECT_TRUE(none.Finished());
  EXPECT_TRUE(none.Wait(0));
  std::atomic<bool> release{false};
  TSideJob job = TSideJob::Run([&](const TSideContext &) {
    while (!release)
      QThread::msleep(1);
  });
  // The work cannot return before release is set, so this wait has to run out.
  EXPECT_FALSE(job.Wait(50));
  EXPECT_FALSE(job.Finished());
  release = true;
  // Also keeps release alive until the work, which refers to it, has returned.
  EXPECT_TRUE(job.Wait(5000));
}

// Many jobs at once all finish, whatever the pool's width.
TEST(SideJob, ManyJobsAllEnd) {
  // With 200 jobs on 16 threads, many must queue for a thread. The counter is a plain int because
  // only deliveries on the window thread raise it.
  QObject receiver;
  int ended = 0;
  for (int i = 0; i < 200; ++i)
    TSideJob::Run(
        &receiver, [i](const TSideContext &) { return i; }, [&ended](int) { ++ended; });
  ASSERT_TRUE(Until([&] { return ended == 200; }));
}
