// How work of the updater reports back and learns that it should stop,
// wherever it runs: on the side (its notes go through the side job and
// arrive on the window thread), or on the thread that wants its notes (they
// run at once; for tests and for work that has no window to keep free).
#pragma once

#include "TSideJob.h"

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Set to stop the work that holds it; each run gets a fresh one.
using TCancelToken = std::shared_ptr<std::atomic<bool>>;
inline TCancelToken NewCancelToken() {
  return std::make_shared<std::atomic<bool>>(false);
}

class TWorkLink {
public:
  // Work on the side: notes go through side; it stops when token is set or
  // the job is cancelled (or the application is closing).
  TWorkLink(const TSideContext &side, TCancelToken token)
      : m_side(side), m_token(std::move(token)) {}
  // Work on the thread that takes its notes: they run at once.
  explicit TWorkLink(TCancelToken token = NewCancelToken()) : m_token(std::move(token)) {}

  void Post(std::function<void()> note) const {
    if (m_side)
      m_side->Post(std::move(note));
    else
      note();
  }
  bool Stop() const { return m_token->load() || (m_side && m_side->Cancelled()); }

private:
  std::optional<TSideContext> m_side;
  TCancelToken m_token;
};

// Runs emitIt(*owner) on owner's thread through link (at once for a direct
// link), unless owner is gone by then: how work emits its owner's signals.
template <class T, class Emit>
void Notify(const TWorkLink &link, const QPointer<T> &owner, Emit emitIt) {
  link.Post([owner, emitIt] {
    if (owner)
      emitIt(*owner);
  });
}
