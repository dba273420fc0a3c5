#include "UTransferSpeed.h"

QString RemainingTimeText(int64_t seconds) {
  if (seconds < 0)
    seconds = 0;
  return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                           static_cast<long long>((seconds / 60) % 60),
                           static_cast<long long>(seconds % 60));
}

QString TTransferSpeed::StatusText(int64_t count, int64_t maximum, int64_t elapsedMs) {
  // The whole elapsed time counts (not its time of day, not 16 bits), so long
  // transfers keep a true speed and a true remaining time.
  const double elapsed = static_cast<double>(elapsedMs) / 1000.0;
  if (elapsed > 0)
    m_speed = static_cast<double>(count) / 1024.0 / elapsed;
  QString remaining;
  if (m_speed > 0 && maximum > 0) {
    const double left = static_cast<double>(maximum - count) / 1024.0 / m_speed;
    remaining = QStringLiteral("剩余时间： ") + RemainingTimeText(static_cast<int64_t>(left));
  }
  return QStringLiteral("下载速度为：") + QString::number(m_speed, 'f', 2) +
         QStringLiteral(" KB/s; ") + remaining;
}
