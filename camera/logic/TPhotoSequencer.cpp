#include "TPhotoSequencer.h"

#include <QTimer>

namespace {

class TQtSequenceTimer final : public TSequenceTimer {
public:
  TQtSequenceTimer() {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      // The call may start the next wait, which replaces m_due.
      const std::function<void()> due = std::move(m_due);
      if (due)
        due();
    });
  }
  void Start(int intervalMs, std::function<void()> due) override {
    m_due = std::move(due);
    m_timer.start(intervalMs);
  }
  void Stop() override {
    m_timer.stop();
    m_due = nullptr;
  }

private:
  QTimer m_timer;
  std::function<void()> m_due;
};

} // namespace

TPhotoSequencer::TPhotoSequencer(QObject *parent)
    : QObject(parent), m_timer(std::make_unique<TQtSequenceTimer>()) {}

TPhotoSequencer::~TPhotoSequencer() = default;

void TPhotoSequencer::SetTimer(std::unique_ptr<TSequenceTimer> timer) {
  if (m_timer)
    m_timer->Stop();
  m_timer = std::move(timer);
  if (m_state == State::CountingDown || m_state == State::BetweenShots)
    Wait();
}

void TPhotoSequencer::Release() {
  switch (m_state) {
  case State::Shooting:
    ++m_releasesDue;
    return;
  case State::CountingDown:
  case State::BetweenShots:
    Cancel();
    return;
  case State::Idle:
    break;
  }
  if (m_ready && !m_ready())
    return;
  if (m_countdown > 0) {
    SetState(State::CountingDown);
    m_countdownLeft = m_countdown;
    emit CountdownChanged(m_countdownLeft);
    Wait();
    return;
  }
  StartBurst();
}

void TPhotoSequencer::Cancel() {
  const bool counting = m_state == State::CountingDown;
  m_timer->Stop();
  SetState(State::Idle);
  m_countdownLeft = 0;
  m_shotsLeft = 0;
  m_releasesDue = 0;
  if (counting)
    emit CountdownChanged(0);
}

void TPhotoSequencer::ShotDone(bool ok) {
  if (m_state != State::Shooting)
    return;
  // One failure is one message: the rest of the burst would only repeat it.
  if (!ok)
    m_shotsLeft = 0;
  if (m_shotsLeft > 0) {
    SetState(State::BetweenShots);
    Wait();
  } else {
    SetState(State::Idle);
  }
  CountReleasesDue();
}

void TPhotoSequencer::CountReleasesDue() {
  // A release that starts a photo at once may meet the next one here again.
  while (m_releasesDue > 0 && m_state != State::Shooting) {
    --m_releasesDue;
    Release();
  }
}

void TPhotoSequencer::SetState(State state) {
  const bool was = Busy();
  m_state = state;
  if (was != Busy())
    emit BusyChanged(Busy());
}

void TPhotoSequencer::Wait() {
  m_timer->Start(m_intervalMs, [this] { Step(); });
}

void TPhotoSequencer::Step() {
  if (m_state == State::BetweenShots) {
    ShootNext();
    return;
  }
  if (m_state != State::CountingDown)
    return;
  if (--m_countdownLeft > 0) {
    emit CountdownChanged(m_countdownLeft);
    Wait();
    return;
  }
  // Over: the first photo follows at once (a release meanwhile is ignored).
  SetState(State::Shooting);
  emit CountdownChanged(0);
  if (m_state == State::Shooting) // not cancelled by the one told
    StartBurst();
}

void TPhotoSequencer::StartBurst() {
  m_shotsLeft = qMax(1, m_burst);
  ShootNext();
}

void TPhotoSequencer::ShootNext() {
  --m_shotsLeft;
  SetState(State::Shooting);
  // The answer may come before emit returns; nothing may follow it here.
  emit Shoot();
}
