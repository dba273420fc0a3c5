/*
 * Turns graph states into enabled actions and status texts, and converts between pixels, bar
 * positions, media times and volume levels. All functions are stateless. A click passes through
 * ClickPosition and then SeekTarget to become a time, while HoverTime goes from pixel to time
 * directly; both pixel functions measure against width - 4, so they must change together.
 */
#include "PlaybackRules.h"

#include <algorithm>
#include <cmath>

#include "PlatNames.h"
#include "UFile.h"
#include "UHttp.h"

TPlayActions StartActions() {
  return {};
}

// The braces fill Play, Pause, Stop in that order.
TPlayActions ActionsForState(int graphState) {
  switch (graphState) {
  case gsPlaying:
    return {false, true, true};
  case gsPaused:
    return {true, false, true};
  default:
    return {true, false, false};
  }
}

std::optional<QString> StatusForState(int graphState) {
  switch (graphState) {
  case gsStopped:
    return StatusReady();
  case gsPaused:
    return StatusPaused();
  case gsPlaying:
    return StatusPlaying();
  }
  return std::nullopt;
}

QString StatusPlaying() {
  return QStringLiteral("播放");
}
QString StatusPaused() {
  return QStringLiteral("暂停");
}
QString StatusReady() {
  return QStringLiteral("准备就绪");
}
QString StatusNoFile() {
  return QStringLiteral("文件不存在");
}
QString StatusLoadingList() {
  return QStringLiteral("正在加载播放列表…");
}
bool IsWebAddress(const QString &text) {
  return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString WebAddress(const QString &address) {
  const QString a = address.trimmed();
  if (a.isEmpty() || IsUrl(a))
    return a;
  return QStringLiteral("https://") + a;
}
QString StatusPlayError() {
  return QStringLiteral("播放文件出错，可能是不支持此格式");
}

QString PlayTitle(const QString &currentFile) {
  return QStringLiteral("Vidora---") + ShownName(currentFile);
}

QString ShownName(const QString &currentFile) {
  // A password in an address is never put on screen.
  return IsUrl(currentFile) ? UrlWithoutCredentials(currentFile)
                            : plat::NameForDisplay(QStringView(FileNameOf(currentFile)));
}

int TrackTickStep(int maximum) {
  return std::max(1, maximum / 30);
}

std::optional<int64_t> SeekTarget(int position, int maximum, int64_t duration) {
  if (maximum <= 0)
    return std::nullopt;
  // Dividing first in floating point avoids an integer overflow of position * duration. Position
  // 250 of 1000 in a duration of 10000 gives 2500.
  const double target = double(position) / double(maximum) * double(duration);
  return int64_t(std::llround(target));
}

std::optional<int> ClickPosition(int x, int width, int maximum) {
  const int usable = width - 4;
  if (usable <= 0)
    return std::nullopt;
  x = std::clamp(x, 0, usable);
  // The product is formed in 64 bits. With width 104, x 50 and maximum 1000 it is 50000 / 100 =
  // 500.
  const double pos = double(int64_t(x) * maximum) / double(usable);
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
  return std::clamp(int(std::lround(pos)), 0, std::max(0, maximum));
}

std::optional<int64_t> HoverTime(int x, int width, int64_t duration) {
  const int usable = width - 4;
  if (usable <= 0)
    return std::nullopt;
  x = std::clamp(x, 0, usable);
  // 64-bit product with truncation; a media time fits it for any real bar.
  return int64_t(x) * duration / usable;
}

int WheelVolume(int position, int delta) {
  // The test comes before the addition, so 244 steps to 254 and 245 lands on 255.
  if (delta >= 0)
    return position > 244 ? 255 : position + 10;
  return position <= 10 ? 0 : position - 10;
}

QString VolumeText(int level) {
  // Level 128 gives 50.2 and shows as 50.
  const long percent = std::lround(double(level) * 100.0 / 255.0);
  return QStringLiteral("音量：%1%").arg(percent);
}
