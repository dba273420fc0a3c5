#include "TSideJob.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThreadPool>
#include <chrono>

namespace side_detail {
namespace {

// Jobs mostly wait (on a server, a disk, a child), so the pool is wider than
// the machine's cores: a slow transfer never holds up a list load.
constexpr int kPoolThreads = 16;
// How long the closing application waits for cancelled work to return.
constexpr int kCloseWaitMs = 3000;

std::atomic<bool> g_closing{false};
std::mutex g_deliverLock; // closing and delivering exclude each other
QThreadPool *g_pool = nullptr;
std::once_flag g_poolOnce;

void CloseDown() {
  {
    std::lock_guard<std::mutex> hold(g_deliverLock);
    g_closing = true;
  }
  if (g_pool)
    g_pool->waitForDone(kCloseWaitMs);
}

QThreadPool &Pool() {
  std::call_once(g_poolOnce, [] {
    // Never deleted: work that outlives the bounded wait at close must not
    // be waited for without end by a destructor.
    g_pool = new QThreadPool;
    g_pool->setMaxThreadCount(kPoolThreads);
    qAddPostRoutine(CloseDown);
  });
  return *g_pool;
}

} // namespace

void Start(std::function<void()> fn) {
  Pool().start(QRunnable::create(std::move(fn)));
}

bool Deliver(std::function<void()> fn) {
  std::lock_guard<std::mutex> hold(g_deliverLock);
  QCoreApplication *app = QCoreApplication::instance();
  if (g_closing || !app)
    return false;
  return QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool Closing() {
  return g_closing.load(std::memory_order_relaxed);
}

} // namespace side_detail

bool TSideJob::Finished() const {
  if (!m_state)
    return true;
  std::lock_guard<std::mutex> hold(m_state->Lock);
  return m_state->Returned;
}

bool TSideJob::Wait(int timeoutMs) const {
  if (!m_state)
    return true;
  std::unique_lock<std::mutex> hold(m_state->Lock);
  if (timeoutMs < 0) {
    m_state->Ended.wait(hold, [this] { return m_state->Returned; });
    return true;
  }
  return m_state->Ended.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [this] { return m_state->Returned; });
}
