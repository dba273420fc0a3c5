// A sequence timer the test fires by hand: it records every interval it was
// started with and calls back only when told.
#pragma once

#include "TPhotoSequencer.h"

#include <QList>
#include <functional>

class TManualSequenceTimer final : public TSequenceTimer {
public:
  void Start(int intervalMs, std::function<void()> due) override {
    intervals << intervalMs;
    m_due = std::move(due);
  }
  void Stop() override { m_due = nullptr; }
  bool Pending() const { return bool(m_due); }
  // What the real timer does when the interval is up (nothing when idle).
  void Fire() {
    const std::function<void()> due = std::move(m_due);
    m_due = nullptr;
    if (due)
      due();
  }
  QList<int> intervals;

private:
  std::function<void()> m_due;
};
