// Which medium or pipeline a notification belongs to.
#pragma once

#include <QtGlobal>
#include <atomic>

// A notification is stamped with Current() where it is posted (any thread)
// and counts only if it is still current where it arrives (the owner's
// thread); Next() makes everything stamped before it stale. The owner calls
// Next() once the old pipeline's threads have ended (READY or NULL).
class TGstGeneration final {
public:
  using TStamp = quint64;

  TStamp Current() const { return m_value.load(std::memory_order_acquire); }
  bool IsCurrent(TStamp stamp) const { return stamp == Current(); }
  TStamp Next() { return m_value.fetch_add(1, std::memory_order_acq_rel) + 1; }

private:
  std::atomic<TStamp> m_value{0};
};
