// One HTTP download into a local file, with retries and progress events.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>

// Downloads over http/https with libcurl. The body streams into a temporary
// file beside the target, which is renamed into place only when the transfer
// is complete (and its size matches the expected one, when given): a failed or
// cut transfer never leaves a partial file and never touches an existing one.
// https is verified against the system certificates; redirects stay on http
// and https (at most 5). Blocking, on the calling thread; the progress events
// run QCoreApplication::processEvents so the window stays live.
class TTransfer : public QObject {
  Q_OBJECT
public:
  // Work direction of the progress events; downloads only read.
  enum TWorkMode { wmRead = 0, wmWrite = 1 };
  Q_ENUM(TWorkMode)

  static constexpr int MaxTries = 11;

  explicit TTransfer(QObject *parent = nullptr);
  ~TTransfer() override;

  // Up to MaxTries DownloadOnce in a row; true at the first success. Stops
  // early when cancelled. expectedSize < 0 = not known.
  bool Download(const QString &url, const QString &file, int64_t expectedSize = -1);
  // One GET (see the class comment). Creates the file's folders first.
  bool DownloadOnce(const QString &url, const QString &file, int64_t expectedSize = -1);

  // Ends the running transfer at its next progress step and stops further
  // tries; Download returns false. Safe to call from a slot run by the
  // progress events (e.g. the window's close handler). Reset by ResetCancel.
  void Cancel();
  bool Cancelled() const { return FCancelled.load(); }
  void ResetCancel() { FCancelled = false; }

  // Limits: bytes a transfer may receive when no size is expected (0 = no
  // limit), connect time-out, and the low-speed abort (below 1 byte/s for
  // that many seconds). Defaults: no limit, 15000 ms, 30 s.
  void SetMaxBytes(int64_t bytes) { FMaxBytes = bytes; }
  void SetTimeouts(int connectMs, int lowSpeedSeconds);

  // Why the last try failed (for logs; addresses without credentials).
  QString LastError() const { return FLastError; }
  // Number of tries made by the last Download (tests).
  int LastTries() const { return FLastTries; }

signals:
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
  std::atomic<bool> FCancelled{false};
  int64_t FMaxBytes = 0;
  int FConnectMs = 15000;
  int FLowSpeedSeconds = 30;
  QString FLastError;
  int FLastTries = 0;
  // State of the running try.
  bool FBegun = false;
  int64_t FLastEmitMs = 0;
};
