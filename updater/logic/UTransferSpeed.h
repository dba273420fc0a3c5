// The speed and remaining-time texts of the wizard's status line during a
// transfer. Pure arithmetic, kept apart from the window so it can be tested.
#pragma once

#include <QString>
#include <cstdint>

// Remembers the last speed between calls and files, as the status line does:
// a call with no elapsed time shows the speed measured before.
class TTransferSpeed {
public:
  // count bytes of maximum arrived elapsedMs after the transfer began. Returns
  // "下载速度为：<speed> KB/s; <remaining>", remaining being
  // "剩余时间： HH:MM:SS" or empty while the speed or the size is unknown.
  QString StatusText(int64_t count, int64_t maximum, int64_t elapsedMs);
  double Speed() const { return m_speed; } // kilobytes per second

private:
  double m_speed = 0;
};

// "HH:MM:SS" with two digits each; hours keep counting past a day.
QString RemainingTimeText(int64_t seconds);
