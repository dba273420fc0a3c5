/*
 * Turns the current index, the selection or play mode and the list length into the index to play,
 * or -1 for none. Nothing is stored between calls.
 */
#include "PlayModes.h"

QString PlayModeCaption(int mode) {
  switch (mode) {
  case pmSequential:
    return QStringLiteral("顺序播放");
  case pmRandom:
    return QStringLiteral("随机播放");
  case pmRepeatOne:
    return QStringLiteral("单个循环");
  case pmRepeatAll:
    return QStringLiteral("全部循环");
  }
  return {};
}

int NextIndexByMode(int mode, int current, int count, const TRandomFn &random) {
  if (count <= 0 || current < 0 || current >= count)
    return -1;
  const int last = count - 1;
  switch (mode) {
  case pmSequential:
    return current == last ? -1 : current + 1;
  case pmRandom:
    // Without a draw function the current entry repeats; a draw may also return that same entry.
    return random ? random(0, last) : current;
  case pmRepeatOne:
    return current;
  case pmRepeatAll:
    return current == last ? 0 : current + 1;
  }
  return -1;
}

int PrevIndex(int current, int selected, int count) {
  if (count <= 0)
    return -1;
  int cur = current;
  // The fallback 1 yields index 0 below, so with nothing marked or selected, previous plays the
  // first entry.
  if (cur < 0)
    cur = selected >= 0 ? selected : 1;
  return cur > 0 && cur - 1 < count ? cur - 1 : -1;
}

int NextIndex(int current, int selected, int count) {
  if (count <= 0)
    return -1;
  int cur = current >= 0 ? current : selected;
  if (cur < -1)
    cur = -1;
  return cur < count - 1 ? cur + 1 : -1;
}
