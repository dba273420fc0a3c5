// Termination requests (SIGTERM, SIGINT, SIGHUP) delivered on the event loop,
// so a program can end its work cleanly (stop a child, remove its temporary
// files) instead of dying in the middle of it.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace plat {

class TTerminationWatch final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTerminationWatch)

public:
  // One watch per process: it takes over the three signals' handlers.
  explicit TTerminationWatch(QObject *parent = nullptr);
  ~TTerminationWatch() override;

signals:
  // Emitted on the event loop once per signal received.
  void Requested(int signal);

private:
  void ReadPending();
  QSocketNotifier *m_notifier = nullptr;
};

} // namespace plat
