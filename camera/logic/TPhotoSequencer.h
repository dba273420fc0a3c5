// The pacing of one release of Camora's shutter: an optional countdown, then a
// burst of photos one interval apart. The window takes each photo when told
// (Shoot) and answers with ShotDone; the next step waits for that answer, so
// a photo that takes a while (a screen copy) never overlaps the next one.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

// Waits one interval, then calls back once. The sequencer starts it again for
// every step; a QTimer by default, a test sets one it fires by hand.
class TSequenceTimer {
public:
  virtual ~TSequenceTimer() = default;
  // Replaces a wait still pending.
  virtual void Start(int intervalMs, std::function<void()> due) = 0;
  virtual void Stop() = 0;
};

class TPhotoSequencer final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPhotoSequencer)

public:
  static constexpr int kDefaultIntervalMs = 1000;

  explicit TPhotoSequencer(QObject *parent = nullptr);
  ~TPhotoSequencer() override;

  // Seconds of countdown before the first photo (0: none) and photos per
  // release (at least 1). Read when a release starts and when its countdown
  // ends, as the choices stand then.
  void SetCountdown(int seconds) { m_countdown = seconds; }
  void SetBurst(int photos) { m_burst = photos; }
  // The step between countdown numbers and between the photos of a burst.
  void SetInterval(int ms) { m_intervalMs = ms; }
  int Interval() const { return m_intervalMs; }
  void SetTimer(std::unique_ptr<TSequenceTimer> timer);

  // Whether there is something to take, asked when a release starts a
  // sequence (always, unless set).
  void SetReady(std::function<bool()> ready) { m_ready = std::move(ready); }
  // The shutter: a release while counting down or between the photos of a
  // burst stops the sequence; otherwise, when ready, the sequence starts. One
  // while a photo is being taken counts once that photo is done, as a click
  // then would.
  void Release();
  // Stops at once; releases still to count are dropped, and an answer still
  // due for a photo is then ignored.
  void Cancel();
  // The answer to Shoot: a photo that failed (not taken or not saved) ends
  // the burst.
  void ShotDone(bool ok);

  bool CountingDown() const { return m_state == State::CountingDown; }
  bool Shooting() const { return m_state == State::Shooting; }
  // Anything but idle: counting down, taking a photo or waiting for the next.
  bool Busy() const { return m_state != State::Idle; }

signals:
  // The countdown's number to show; 0 when it is to be hidden.
  void CountdownChanged(int secondsLeft);
  // Take one photo now and answer with ShotDone (at once or later).
  void Shoot();
  // The sequence started (a release now would stop it) or ended.
  void BusyChanged(bool busy);

private:
  enum class State { Idle, CountingDown, Shooting, BetweenShots };

  void SetState(State state);
  void Wait();
  void Step();
  void StartBurst();
  void ShootNext();
  void CountReleasesDue();

  std::unique_ptr<TSequenceTimer> m_timer;
  std::function<bool()> m_ready;
  State m_state = State::Idle;
  int m_countdown = 0;
  int m_burst = 1;
  int m_intervalMs = kDefaultIntervalMs;
  int m_countdownLeft = 0;
  int m_shotsLeft = 0;
  int m_releasesDue = 0;
};
