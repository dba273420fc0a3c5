// The one way the suite works on the side: a job runs on a shared pool of
// threads while the window thread stays free, and what it hands back (its
// result, and any notes it posts on the way) arrives on the window thread,
// in the event loop, never on the pool's threads.
//
//   m_job = TSideJob::Run(this,
//       [file](const TSideContext &side) { return ReadList(file, side); },
//       [this](TResult<TList> list) { Show(list); });
//   ...
//   m_job.Cancel(); // at once: Show is never called, ReadList sees Cancelled()
//
// A job's receiver is a QObject of the application's main thread; when it is
// destroyed the job's deliveries are dropped (the work itself should be
// cancelled by its owner, which usually holds the TSideJob as a member).
// As the application object goes, every job is cancelled and the pool waits
// a bounded time for the work to return.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace side_detail {

struct TState {
  std::atomic<bool> Cancelled{false};
  std::mutex Lock;
  std::condition_variable Ended;
  bool Returned = false;
};

// Runs fn on the pool.
void Start(std::function<void()> fn);
// Queues fn for the main thread unless the application is closing; false
// when it was dropped.
bool Deliver(std::function<void()> fn);
bool Closing();

inline void MarkReturned(TState &state) {
  {
    std::lock_guard<std::mutex> hold(state.Lock);
    state.Returned = true;
  }
  state.Ended.notify_all();
}

} // namespace side_detail

// What a job's work sees: whether it should stop, and a way to send notes
// (progress, partial results) to the receiver's thread while it runs.
class TSideContext {
public:
  TSideContext(std::shared_ptr<side_detail::TState> state, QPointer<QObject> receiver)
      : m_state(std::move(state)), m_receiver(std::move(receiver)) {}

  // The owner cancelled the job, or the application is closing.
  bool Cancelled() const {
    return m_state->Cancelled.load(std::memory_order_relaxed) || side_detail::Closing();
  }
  // Runs note on the window thread, unless the job is cancelled or its
  // receiver gone by then. Notes arrive in the order they were posted.
  void Post(std::function<void()> note) const {
    side_detail::Deliver([state = m_state, receiver = m_receiver, note = std::move(note)] {
      if (!state->Cancelled.load() && receiver)
        note();
    });
  }

private:
  std::shared_ptr<side_detail::TState> m_state;
  QPointer<QObject> m_receiver;
};

class TSideJob {
public:
  // No job: Finished, nothing to cancel.
  TSideJob() = default;

  // Runs work(const TSideContext &) on the pool; its return value goes to
  // done on the window thread. Call on the window thread.
  template <class Work, class Done>
  static TSideJob Run(QObject *receiver, Work work, Done done) {
    TSideJob job;
    job.m_state = std::make_shared<side_detail::TState>();
    TSideContext context(job.m_state, QPointer<QObject>(receiver));
    side_detail::Start([state = job.m_state, context, work = std::move(work),
                        done = std::move(done)]() mutable {
      using R = std::invoke_result_t<Work &, const TSideContext &>;
      if constexpr (std::is_void_v<R>) {
        work(context);
        side_detail::MarkReturned(*state);
        context.Post([done = std::move(done)]() mutable { done(); });
      } else {
        auto result = std::make_shared<R>(work(context));
        side_detail::MarkReturned(*state);
        context.Post([done = std::move(done), result]() mutable { done(std::move(*result)); });
      }
    });
    return job;
  }

  // Work whose end nobody waits for (its effect is all).
  template <class Work> static TSideJob Run(Work work) {
    return Run(nullptr, std::move(work), [] {});
  }

  // At once: no more deliveries, and the work sees Cancelled().
  void Cancel() {
    if (m_state)
      m_state->Cancelled = true;
  }
  bool Cancelled() const { return m_state && m_state->Cancelled; }
  // The work has returned (its delivery may still be queued).
  bool Finished() const;
  // Waits for the work to return; false when timeoutMs ran out first.
  bool Wait(int timeoutMs = -1) const;

private:
  std::shared_ptr<side_detail::TState> m_state;
};
