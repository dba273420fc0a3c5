// One HTTP download into a local file, with retries and progress events.
#pragma once

#include "TWorkLink.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

class TTransfer;

// What bounds a transfer, taken when it starts.
struct TTransferLimits {
  // Bytes a transfer may receive when no size is expected (0 = no limit).
  int64_t MaxBytes = 0;
  int ConnectMs = 10000;
  // A try that receives nothing for this many seconds ends.
  int IdleSeconds = 10;
  // No try runs past it; Download then gives up.
  QDeadlineTimer Deadline{QDeadlineTimer::Forever};
  // The floor: a try that receives fewer than LowSpeedBytes a second, taken
  // over LowSpeedSeconds, ends ("下载速度过低"); the next one resumes.
  int LowSpeedBytes = 1024;
  int LowSpeedSeconds = 30;
  // A file of the list gets FileDeadlineBaseMs plus its size at
  // FileDeadlineBytes a second for all its tries (FileDeadline).
  int FileDeadlineBaseMs = 60000;
  int FileDeadlineBytes = 1024;
  // The deadline for a file of size bytes, from now (never later than Deadline).
  QDeadlineTimer FileDeadline(int64_t size) const;
};

// How a download (or one try) ended.
struct TTransferResult {
  bool Ok = false;
  QString Error; // why the last try failed (for logs; addresses without credentials)
  int Tries = 0; // tries made
  // The last try failed for good (wrong size, deadline, cancel, a file that
  // cannot be written): trying again would give the same.
  bool Final = false;
  explicit operator bool() const { return Ok; }
};

// A transfer's limits and its way back to its TTransfer, taken on the
// window thread for work that runs on the side (the update check, the
// download step): Download blocks the work's thread, and its events arrive
// as the TTransfer's signals through the work's link.
class TTransferRun {
public:
  TTransferRun() = default; // no transfer: every download fails
  bool Valid() const { return bool(m_cancelled); }

  // Up to TTransfer::kMaxTries tries in a row; stops at the first success,
  // when cancelled or past the deadline. expectedSize < 0 = not known.
  TTransferResult Download(const TWorkLink &link, const QString &url, const QString &file,
                           int64_t expectedSize = -1) const;
  // One GET (see TTransfer). Creates the file's folders first.
  TTransferResult DownloadOnce(const TWorkLink &link, const QString &url, const QString &file,
                               int64_t expectedSize = -1) const;

  TTransferLimits Limits; // may be changed for one run (a list's size cap)

private:
  friend class TTransfer;
  TTransferResult Tries(const TWorkLink &link, const QString &url, const QString &file,
                        int64_t expectedSize, int maxTries) const;
  // One try; final says whether another could cure its failure, answered
  // whether the server answered at all.
  bool Once(const TWorkLink &link, const QString &url, const QString &file, int64_t expectedSize,
            QString &error, bool &final, bool &answered) const;
  bool Cancelled(const TWorkLink &link) const { return m_cancelled->load() || link.Stop(); }
  TCancelToken m_cancelled;
  QPointer<TTransfer> m_owner;
};

// Downloads over http/https with libcurl. The body streams into a temporary
// file beside the target, which is renamed into place only when the transfer
// is complete (and its size matches the expected one, when given): a failed or
// cut transfer never leaves a partial file under the target's name and never
// touches an existing one. When the size is known (a file of the list), the
// bytes of a failed try stay in ".<name>.partial" and the next try asks for
// the rest (Range); a server that answers 200 instead of 206 sends the whole
// file again, and one that gives another total size is refused.
// https is verified against the system certificates; redirects stay on http
// and https (at most 5).
//
// A transfer never runs on the window thread: Start runs it on the side and
// returns at once, and the events come back as signals. So the window's
// pending messages are processed all through a transfer: it repaints, its
// buttons answer, and it can be closed (Cancel) at any time.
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
  // The client's status notifications.
  enum TStatusCode { scConnecting = 1, scDisconnected = 2 };
  Q_ENUM(TStatusCode)

  static constexpr int kMaxTries = 11;
  static constexpr int kEmptyTries = 3;

  explicit TTransfer(QObject *parent = nullptr);
  // Ends a running transfer; none of its events arrive any more.
  ~TTransfer() override;

  // Download (up to kMaxTries tries) on the side; returns at once, the events
  // and then finished follow. One at a time: false while one runs.
  bool Start(const QString &url, const QString &file, int64_t expectedSize = -1);
  // The same with one try.
  bool StartOnce(const QString &url, const QString &file, int64_t expectedSize = -1);
  bool Busy() const { return m_busy; }

  // Ends the running transfer at once (within one step of its loop) and
  // stops further tries; it finishes as failed. Transfers started later are
  // cancelled too, until ResetCancel.
  void Cancel();
  bool Cancelled() const { return m_cancelled->load(); }
  void ResetCancel();

  void SetMaxBytes(int64_t bytes) { m_limits.MaxBytes = bytes; }
  void SetTimeouts(int connectMs, int idleSeconds);
  // The floor (bytes a second over seconds) and a file's deadline's fixed part.
  void SetFloor(int lowSpeedBytes, int lowSpeedSeconds, int fileDeadlineBaseMs);
  void SetDeadline(QDeadlineTimer deadline) { m_limits.Deadline = deadline; }
  bool DeadlinePassed() const { return m_limits.Deadline.hasExpired(); }
  const TTransferLimits &Limits() const { return m_limits; }

  // For work on the side: this transfer's limits and events (see TTransferRun).
  TTransferRun Run();

  // How the last download ended (set when finished arrives).
  const TTransferResult &LastResult() const { return m_last; }
  QString LastError() const { return m_last.Error; }
  int LastTries() const { return m_last.Tries; }
  bool LastFailureFinal() const { return m_last.Final; }

signals:
  // Try n of at most maxTries of the running download starts.
  void transferTry(int n, int maxTries);
  // Try n failed, and why.
  void transferTryFailed(int n, const QString &why);
  // Work begins; countMax is the announced byte count (0 when unknown).
  void transferBegin(TTransfer::TWorkMode mode, qint64 countMax);
  // Work progresses; count = bytes so far of this try. A few dozen a second
  // at most.
  void transferProgress(TTransfer::TWorkMode mode, qint64 count);
  // Work ends (success or not).
  void transferEnd(TTransfer::TWorkMode mode);
  // Client status notifications ("连接中" / "已断开"); the wizard ignores them.
  void transferStatus(int status, const QString &text);
  // A download is over (after its last event); also LastResult.
  void finished(const TTransferResult &result);

private:
  friend class TTransferRun;
  bool StartTries(const QString &url, const QString &file, int64_t expectedSize, int maxTries);
  TTransferLimits m_limits;
  TCancelToken m_cancelled;
  TTransferResult m_last;
  TSideJob m_job;
  bool m_busy = false;
};

// Removes the partial bodies (".<name>.part-XXXXXX") that transfers of an
// earlier run left in folder when they were killed; belowToo walks the
// folders below as well. The resumable ".<name>.partial" of list files stay.
// Returns how many were removed.
int RemoveStalePartFiles(const QString &folder, bool belowToo);
// Where the bytes of an unfinished download of file wait for the next try.
QString PartialFileOf(const QString &file);
