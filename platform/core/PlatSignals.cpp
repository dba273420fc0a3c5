/*
 * Turns termination signals into Qt signals through a pipe: the handler writes the signal number
 * as one byte, the notifier wakes the event loop, and ReadPending emits Requested for each byte.
 * Handlers are installed only once the pipe exists, and the destructor restores the default
 * actions.
 */
#include "PlatSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace plat {
namespace {

int gPipe[2] = {-1, -1};

// Async-signal-safe: only write(2) the signal number into the pipe.
void OnSignal(int sig) {
  // The interrupted code may still need its errno.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

TTerminationWatch::TTerminationWatch(QObject *parent) : QObject(parent) {
  // A later watch reuses the pipe. Non-blocking, so a full pipe cannot stall the handler and
  // ReadPending stops once it is empty.
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  m_notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &TTerminationWatch::ReadPending);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  ::sigemptyset(&sa.sa_mask);
  for (const int sig : kSignals)
    ::sigaction(sig, &sa, nullptr);
}

TTerminationWatch::~TTerminationWatch() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  ::sigemptyset(&sa.sa_mask);
  for (const int sig : kSignals)
    ::sigaction(sig, &sa, nullptr);
}

void TTerminationWatch::ReadPending() {
  unsigned char bytes[16];
  ssize_t n;
  while ((n = ::read(gPipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i)
      emit Requested(bytes[i]);
  }
}

} // namespace plat
