#include "TPlayListLoader.h"

#include <QElapsedTimer>
#include <condition_variable>
#include <deque>
#include <malloc.h>
#include <mutex>
#include <thread>

#include "TPlayList.h"

namespace {

// The window thread takes what has arrived this often, and spends at most
// this long per turn, so it stays responsive whatever the list's size.
constexpr int kTickMs = 10;
constexpr qint64 kSliceNs = 15'000'000;
// Entries the reader hands over at once.
constexpr int kBatch = 4096;

} // namespace

// Shared by the reading thread and the loader; outlives either.
struct TPlayListLoadState {
  std::mutex lock;
  std::condition_variable ended;
  std::deque<TPlayListStore> batches;
  bool done = false;
  TListRead result = TListRead::Missing;
  std::atomic<bool> cancel{false};
};

TPlayListLoader::TPlayListLoader(TPlayList &list, QObject *parent) : QObject(parent), m_list(list) {
  m_timer.setInterval(kTickMs);
  connect(&m_timer, &QTimer::timeout, this, &TPlayListLoader::Drain);
}

TPlayListLoader::~TPlayListLoader() {
  Cancel();
}

bool TPlayListLoader::Start(const QString &file, bool onlyExisting) {
  if (m_state)
    return false;
  auto state = std::make_shared<TPlayListLoadState>();
  m_state = state;
  m_firstRow = m_list.Count();
  m_appended = 0;
  std::thread([state, file, onlyExisting] {
    const TListRead result = ReadPlayList(
        file, onlyExisting,
        [&](TPlayListStore &batch) {
          std::lock_guard guard(state->lock);
          state->batches.push_back(std::move(batch));
        },
        kBatch, &state->cancel);
    // The parser's buffers are gone: give their pages back at once.
    malloc_trim(0);
    std::lock_guard guard(state->lock);
    state->result = result;
    state->done = true;
    state->ended.notify_all();
  }).detach();
  m_timer.start();
  return true;
}

void TPlayListLoader::Cancel() {
  if (!m_state)
    return;
  m_timer.stop();
  m_state->cancel = true;
  {
    // Usually the reader sees the request at its next node; one stuck on a
    // slow mount is left to end on its own (it holds only the shared state).
    std::unique_lock guard(m_state->lock);
    m_state->ended.wait_for(guard, std::chrono::milliseconds(200),
                            [this] { return m_state->done; });
    m_state->batches.clear();
  }
  m_state.reset();
  m_result = TListRead::Cancelled;
}

void TPlayListLoader::Drain() {
  if (!m_state)
    return;
  QElapsedTimer slice;
  slice.start();
  for (;;) {
    TPlayListStore batch;
    bool done = false;
    {
      std::lock_guard guard(m_state->lock);
      if (!m_state->batches.empty()) {
        batch = std::move(m_state->batches.front());
        m_state->batches.pop_front();
      } else {
        done = m_state->done;
      }
    }
    if (!batch.IsEmpty()) {
      m_appended += batch.Count();
      m_list.Append(batch);
      if (slice.nsecsElapsed() > kSliceNs)
        return; // more at the next turn
      continue;
    }
    if (!done)
      return;
    break;
  }
  m_timer.stop();
  const TListRead result = m_state->result;
  m_state.reset();
  if (result == TListRead::Failed) {
    m_list.Truncate(m_firstRow);
    m_appended = 0;
  }
  m_result = result;
  // The batches moved into the list leave freed pages behind.
  malloc_trim(0);
  emit Finished(result);
}
