// A playback graph for tests without media: it does what it is told at
// once, answers opens when the test says so (or at once) and records the
// calls that matter.
#pragma once

#include <QStringList>

#include "TPlaybackGraph.h"

constexpr TMediaTime kSecond = 10'000'000;

class FakeGraph final : public TPlaybackGraph {
public:
  bool Active() const override { return active; }
  void SetActive(bool on) override {
    if (!on)
      ClearGraph();
    active = on;
  }
  void ClearGraph() override {
    pending.clear();
    open.clear();
    state = gsStopped;
    position = 0;
  }
  void Open(const QString &file) override {
    active = true;
    opens << file;
    pending = file;
    if (answerAtOnce)
      Answer(!failing.contains(file));
  }
  // The result of the pending open.
  void Answer(bool ok) {
    const QString file = pending;
    pending.clear();
    if (ok)
      open = file;
    emit Opened(ok);
  }
  bool Play() override {
    if (open.isEmpty())
      return false;
    state = gsPlaying;
    return true;
  }
  bool Pause() override {
    if (open.isEmpty())
      return false;
    state = gsPaused;
    return true;
  }
  bool Stop() override { return Pause(); }
  int State() override {
    if (!active)
      return gsUninitialised;
    if (!pending.isEmpty())
      return gsPlaying; // the state asked for while the open runs
    return state;
  }
  TMediaTime Duration() override { return open.isEmpty() ? 0 : duration; }
  TMediaTime CurrentPosition() override { return position; }
  TMediaTime StopPosition() override { return duration; }
  bool SetPositions(TMediaTime current, TMediaTime) override {
    seeks << current;
    position = current;
    return true;
  }
  QString LastError() const override { return {}; }
  bool Seeking() const override { return seeking; }
  void SetTimeouts(const TGraphTimeouts &t) override { timeouts = t; }
  QList<TMediaTrack> Tracks(TTrackKind kind) override { return tracks[int(kind)]; }
  int CurrentTrack(TTrackKind kind) override { return current[int(kind)]; }
  void SetRate(double r) override { rate = r; }
  double Rate() const override { return rate; }
  void SetSyncOffsets(TMediaTime a, TMediaTime s) override {
    audioOffset = a;
    subtitleOffset = s;
  }
  void SetPicture(TPictureAspect a, int turns) override {
    aspect = a;
    quarterTurns = turns;
  }

  bool active = false;
  bool answerAtOnce = true;
  bool seeking = false; // a seek the graph takes long to do
  QStringList failing;  // files whose open fails
  QString pending, open;
  int state = gsStopped;
  TMediaTime duration = 6 * kSecond;
  TMediaTime position = 0;
  QStringList opens;
  QList<TMediaTime> seeks;
  TGraphTimeouts timeouts;
  QList<TMediaTrack> tracks[2];
  int current[2] = {-1, -1};
  double rate = 1.0;
  TMediaTime audioOffset = 0, subtitleOffset = 0;
  TPictureAspect aspect = TPictureAspect::Own;
  int quarterTurns = 0;
};
