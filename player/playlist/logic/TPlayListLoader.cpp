#include "TPlayListLoader.h"

#include <QElapsedTimer>
#include <deque>
#include <malloc.h>
#include <mutex>

#include "TPlayList.h"

namespace {

// The window thread takes what has arrived this often, and spends at most
// this long per turn, so it stays responsive whatever the list's size.
constexpr int kTickMs = 10;
constexpr qint64 kSliceNs = 15'000'000;
// Entries the reader hands over at once.
constexpr int kBatch = 4096;

} // namespace

// Shared by the reading work and the loader; outlives either.
struct TPlayListLoadState {
  std::mutex lock;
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
  // The end is seen by the drain; the job itself hands nothing back.
  m_job = TSideJob::Run(
      this,
      [state, file, onlyExisting](const TSideContext &side) {
        const TListRead result = ReadPlayList(
            file, onlyExisting,
            [&](TPlayListStore &batch) {
              // A closing application stops the reading too.
              if (side.Cancelled())
                state->cancel = true;
              std::lock_guard guard(state->lock);
              state->batches.push_back(std::move(batch));
            },
            kBatch, &state->cancel);
        // The parser's buffers are gone: give their pages back at once.
        malloc_trim(0);
        std::lock_guard guard(state->lock);
        state->result = result;
        state->done = true;
      },
      [] {});
  m_timer.start();
  return true;
}

void TPlayListLoader::Cancel() {
  if (!m_state)
    return;
  m_timer.stop();
  // The reading sees it at its next entry; one stuck on a slow mount ends
  // on its own (it holds only the shared state).
  m_job.Cancel();
  m_state->cancel = true;
  {
    std::lock_guard guard(m_state->lock);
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
