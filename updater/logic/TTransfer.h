// One HTTP download into a local file, with retries and progress events.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>

// Downloads over http/https with libcurl. The body streams into a temporary
// file beside the target, which is renamed into place only when the transfer
// is complete (and its size matches the expected one, when given): a failed or
// cut transfer never leaves a partial file and never touches an existing one.
// https is verified against the system certificates; redirects stay on http
// and https (at most 5). The calls return when the transfer is over, but the
// calling (window) thread never waits on the network: the transfer runs in
// small steps with the event loop pumped between them, whether data arrives
// or not, so the window repaints and can be closed (Cancel) at any time.
//
// Bounds, so that a silent or hostile server never holds the caller long:
// a try that receives nothing for its idle time (SetTimeouts) ends; after
// kEmptyTries tries that received no answer at all Download gives up (tries
// that got an answer keep the count of kMaxTries); a deadline (SetDeadline)
// ends every try once it has passed; a complete answer of the wrong size is
// final, not retried.
class TTransfer : public QObject {
  Q_OBJECT
public:
  // Work direction of the progress events; downloads only read.
  enum TWorkMode { wmRead = 0, wmWrite = 1 };
  Q_ENUM(TWorkMode)

  static constexpr int kMaxTries = 11;
  static constexpr int kEmptyTries = 3;

  explicit TTransfer(QObject *parent = nullptr);
  ~TTransfer() override;

  // Up to kMaxTries DownloadOnce in a row; true at the first success. Stops
  // early when cancelled. expectedSize < 0 = not known.
  bool Download(const QString &url, const QString &file, int64_t expectedSize = -1);
  // One GET (see the class comment). Creates the file's folders first.
  bool DownloadOnce(const QString &url, const QString &file, int64_t expectedSize = -1);

  // Ends the running transfer at its next progress step and stops further
  // tries; Download returns false. Safe to call from a slot run by the
  // progress events (e.g. the window's close handler). Reset by ResetCancel.
  void Cancel();
  bool Cancelled() const { return m_cancelled.load(); }
  void ResetCancel() { m_cancelled = false; }

  // Limits: bytes a transfer may receive when no size is expected (0 = no
  // limit), connect time-out, and the idle limit (a try that receives
  // nothing for that many seconds ends). Defaults: no limit, 10000 ms, 10 s.
  void SetMaxBytes(int64_t bytes) { m_maxBytes = bytes; }
  void SetTimeouts(int connectMs, int idleSeconds);
  // No try runs past deadline (default: never); Download then gives up.
  void SetDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }
  bool DeadlinePassed() const { return m_deadline.hasExpired(); }

  // Why the last try failed (for logs; addresses without credentials).
  QString LastError() const { return m_lastError; }
  // Number of tries made by the last Download.
  int LastTries() const { return m_lastTries; }
  // Whether the last try failed for good (wrong size, deadline, cancel,
  // a file that cannot be written): Download does not try again.
  bool LastFailureFinal() const { return m_final; }

signals:
  // Try n of at most maxTries of the running Download starts.
  void transferTry(int n, int maxTries);
  // Try n failed; why as LastError.
  void transferTryFailed(int n, const QString &why);
  // Work begins; countMax is the announced byte count (0 when unknown).
  void transferBegin(TTransfer::TWorkMode mode, qint64 countMax);
  // Work progresses; count = bytes so far of this try. Throttled to a few
  // dozen per second; processEvents runs after each.
  void transferProgress(TTransfer::TWorkMode mode, qint64 count);
  // Work ends (success or not).
  void transferEnd(TTransfer::TWorkMode mode);
  // Client status notifications ("连接中" / "已断开"); the wizard ignores them.
  void transferStatus(int status, const QString &text);

private:
  friend struct TTransferCallbacks;
  bool Progress(int64_t total, int64_t now); // false = abort
  std::atomic<bool> m_cancelled{false};
  int64_t m_maxBytes = 0;
  int m_connectMs = 10000;
  int m_idleSeconds = 10;
  QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
  QString m_lastError;
  int m_lastTries = 0;
  bool m_final = false;
  bool m_answered = false; // the last try got an HTTP answer (headers or body)
  // State of the running try.
  bool m_begun = false;
  int64_t m_lastEmitMs = 0;
};

// Removes the partial bodies (".<name>.part-XXXXXX") that transfers of an
// earlier run left in folder when they were killed; belowToo walks the
// folders below as well. Returns how many were removed.
int RemoveStalePartFiles(const QString &folder, bool belowToo);
