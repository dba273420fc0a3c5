#include "TTransfer.h"

#include "UFile.h"
#include "UHttp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The state of one try, reached from libcurl's C callbacks.
struct TTransferCallbacks {
  TTransfer *Self = nullptr;
  CURL *Curl = nullptr;
  int Fd = -1;
  int64_t Received = 0;
  int64_t Flushed = 0; // bytes handed to write-back so far
  static constexpr int64_t FlushStep = 8 << 20;
  int64_t Limit = 0; // 0 = none
  bool TooLarge = false;
  bool WriteFailed = false;
  QElapsedTimer Clock;

  void Begin() {
    if (Self->FBegun)
      return;
    Self->FBegun = true;
    curl_off_t length = Received;
    if (Curl)
      curl_easy_getinfo(Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    emit Self->transferBegin(TTransfer::wmRead, length > 0 ? qint64(length) : 0);
  }

  static size_t Write(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<TTransferCallbacks *>(user);
    const size_t n = size * count;
    t->Begin();
    if (t->Limit > 0 && t->Received + int64_t(n) > t->Limit) {
      t->TooLarge = true;
      return 0; // aborts the transfer
    }
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(t->Fd, data + done, n - done);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        t->WriteFailed = true;
        return 0;
      }
      done += size_t(w);
    }
    t->Received += int64_t(n);
    // Start writing back completed stretches while the transfer runs, so the
    // final fsync does not wait for the whole file at once.
    if (t->Received - t->Flushed >= FlushStep) {
      ::sync_file_range(t->Fd, t->Flushed, t->Received - t->Flushed, SYNC_FILE_RANGE_WRITE);
      t->Flushed = t->Received;
    }
    return n;
  }

  static int Info(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto *t = static_cast<TTransferCallbacks *>(user);
    if (t->Limit > 0 && total > t->Limit) {
      t->TooLarge = true; // announced larger than allowed: do not start
      return 1;
    }
    return t->Self->Progress(total, now) ? 0 : 1;
  }
};

namespace {
struct TCurlGlobal {
  TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
// Progress events (and the event loop run after each) at most this often:
// enough for a live window, cheap enough for loopback speeds.
constexpr int64_t ProgressIntervalMs = 30;
} // namespace

TTransfer::TTransfer(QObject *parent) : QObject(parent) {
  static TCurlGlobal global;
}

TTransfer::~TTransfer() = default;

void TTransfer::Cancel() {
  FCancelled = true;
}

void TTransfer::SetTimeouts(int connectMs, int lowSpeedSeconds) {
  FConnectMs = connectMs;
  FLowSpeedSeconds = lowSpeedSeconds;
}

bool TTransfer::Progress(int64_t, int64_t now) {
  if (FCancelled)
    return false;
  static QElapsedTimer clock;
  if (!clock.isValid())
    clock.start();
  const int64_t ms = clock.elapsed();
  if (FBegun && ms - FLastEmitMs >= ProgressIntervalMs) {
    FLastEmitMs = ms;
    emit transferProgress(wmRead, now);
    QCoreApplication::processEvents();
  }
  return !FCancelled;
}

bool TTransfer::Download(const QString &url, const QString &file, int64_t expectedSize) {
  FLastTries = 0;
  for (int i = 0; i < MaxTries && !FCancelled; ++i) {
    ++FLastTries;
    if (DownloadOnce(url, file, expectedSize))
      return true;
  }
  return false;
}

bool TTransfer::DownloadOnce(const QString &url, const QString &file, int64_t expectedSize) {
  static bool running = false; // the event loop runs inside a transfer: no nesting
  FLastError.clear();
  if (running) {
    FLastError = QStringLiteral("另一个下载正在进行");
    return false;
  }
  if (FCancelled) {
    FLastError = QStringLiteral("已取消");
    return false;
  }
  ForceFolder(FolderOf(file));

  // The body goes to a hidden temporary file beside the target.
  const QFileInfo target(file);
  QByteArray tmpl =
      QFile::encodeName(target.absolutePath() + "/." + target.fileName() + ".part-XXXXXX");
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    FLastError = QStringLiteral("无法创建临时文件: %1").arg(qt_error_string(errno));
    return false;
  }
  CURL *curl = curl_easy_init();
  if (!curl) {
    ::close(fd);
    ::unlink(tmpl.constData());
    FLastError = QStringLiteral("libcurl 初始化失败");
    return false;
  }
  running = true;
  TTransferCallbacks cb;
  cb.Self = this;
  cb.Curl = curl;
  cb.Fd = fd;
  cb.Limit = expectedSize >= 0 ? expectedSize : FMaxBytes;
  FBegun = false;
  FLastEmitMs = -ProgressIntervalMs;
  char errbuf[CURL_ERROR_SIZE] = {};
  const QByteArray urlBytes = url.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(FConnectMs));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(FLowSpeedSeconds));
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L * 1024);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TTransferCallbacks::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cb);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TTransferCallbacks::Info);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cb);

  emit transferStatus(1, QStringLiteral("连接中"));
  const CURLcode res = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  cb.Curl = nullptr;

  bool ok = false;
  if (FCancelled)
    FLastError = QStringLiteral("已取消");
  else if (cb.TooLarge)
    FLastError = QStringLiteral("服务器发送的数据超过预期大小");
  else if (cb.WriteFailed)
    FLastError = QStringLiteral("写入失败: %1").arg(qt_error_string(errno));
  else if (res != CURLE_OK)
    FLastError = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(res));
  else if (code < 200 || code > 299)
    FLastError = QStringLiteral("HTTP 状态 %1").arg(code);
  else if (expectedSize >= 0 && cb.Received != expectedSize)
    FLastError = QStringLiteral("收到 %1 字节，应为 %2 字节").arg(cb.Received).arg(expectedSize);
  else if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
    FLastError = QStringLiteral("写入失败: %1").arg(qt_error_string(errno));
  else
    ok = true;
  if (::close(fd) != 0 && ok) {
    ok = false;
    FLastError = QStringLiteral("写入失败: %1").arg(qt_error_string(errno));
  }
  // Only a complete body replaces the target (our own download file).
  if (ok &&
      ::rename(tmpl.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    ok = false;
    FLastError = QStringLiteral("无法保存文件: %1").arg(qt_error_string(errno));
  }
  if (!ok)
    ::unlink(tmpl.constData());
  if (!FLastError.isEmpty())
    FLastError = UrlWithoutCredentials(url) + ": " + FLastError;
  if (ok)
    cb.Begin(); // an empty body still has a beginning and an end
  if (FBegun) {
    if (ok)
      emit transferProgress(wmRead, cb.Received);
    emit transferEnd(wmRead);
  }
  emit transferStatus(2, QStringLiteral("已断开"));
  running = false;
  return ok;
}
