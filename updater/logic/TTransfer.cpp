#include "TTransfer.h"

#include "UFile.h"
#include "UHttp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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
  static constexpr int64_t kFlushStep = 8 << 20;
  int64_t Limit = 0;     // 0 = none
  int64_t Expected = -1; // the list's size, -1 = not known
  bool TooLarge = false;
  bool SizeMismatch = false; // the server announced another size than the list
  bool WriteFailed = false;
  QElapsedTimer LastData; // since the last bytes of the answer arrived

  // The status of the answer so far (0 before its headers).
  long Status() const {
    long code = 0;
    if (Curl)
      curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  static bool Success(long code) { return code >= 200 && code <= 299; }

  void Begin() {
    if (Self->m_begun)
      return;
    Self->m_begun = true;
    curl_off_t length = Received;
    if (Curl)
      curl_easy_getinfo(Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    emit Self->transferBegin(TTransfer::wmRead, length > 0 ? qint64(length) : 0);
  }

  static size_t Header(char *, size_t size, size_t count, void *user) {
    auto *t = static_cast<TTransferCallbacks *>(user);
    t->Self->m_answered = true;
    t->LastData.restart();
    return size * count;
  }

  static size_t Write(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<TTransferCallbacks *>(user);
    const size_t n = size * count;
    t->LastData.restart();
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
    if (t->Received - t->Flushed >= kFlushStep) {
      ::sync_file_range(t->Fd, t->Flushed, t->Received - t->Flushed, SYNC_FILE_RANGE_WRITE);
      t->Flushed = t->Received;
    }
    return n;
  }

  static int Info(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto *t = static_cast<TTransferCallbacks *>(user);
    // Sizes only count for a successful answer: an error page's length says
    // nothing about the file (its status is the reason to report).
    if (total > 0 && Success(t->Status())) {
      if (t->Expected >= 0 && total != t->Expected) {
        t->SizeMismatch = true; // announced another size than the list's: do not start
        return 1;
      }
      if (t->Limit > 0 && total > t->Limit) {
        t->TooLarge = true; // announced larger than allowed: do not start
        return 1;
      }
    }
    return t->Self->Progress(total, now) ? 0 : 1;
  }
};

namespace {
struct TCurlGlobal {
  TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
// Progress events at most this often, and the event loop pumped at least this
// often: enough for a live window, cheap enough for loopback speeds.
constexpr int64_t kProgressIntervalMs = 30;
constexpr int kPollMs = 20;

struct TMultiFree {
  void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
struct TEasyFree {
  void operator()(CURL *c) const { curl_easy_cleanup(c); }
};

// The user's words for libcurl's failures; curl's own text follows in
// parentheses for whoever reads the log closer.
QString CurlErrorText(CURLcode res, const char *detail) {
  QString text;
  switch (res) {
  case CURLE_UNSUPPORTED_PROTOCOL:
    text = QStringLiteral("不支持的地址类型（只允许 http 和 https）");
    break;
  case CURLE_URL_MALFORMAT:
    text = QStringLiteral("服务器地址格式错误");
    break;
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_RESOLVE_HOST:
    text = QStringLiteral("无法解析服务器地址");
    break;
  case CURLE_COULDNT_CONNECT:
    text = QStringLiteral("无法连接到服务器");
    break;
  case CURLE_OPERATION_TIMEDOUT:
    text = QStringLiteral("连接服务器超时");
    break;
  case CURLE_TOO_MANY_REDIRECTS:
    text = QStringLiteral("服务器重定向次数过多");
    break;
  case CURLE_GOT_NOTHING:
    text = QStringLiteral("服务器没有返回任何数据");
    break;
  case CURLE_PARTIAL_FILE:
  case CURLE_RECV_ERROR:
  case CURLE_SEND_ERROR:
    text = QStringLiteral("连接中断，数据不完整");
    break;
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
    text = QStringLiteral("服务器证书无法验证");
    break;
  case CURLE_SSL_CONNECT_ERROR:
    text = QStringLiteral("安全连接（https）失败");
    break;
  case CURLE_WEIRD_SERVER_REPLY:
    text = QStringLiteral("服务器的应答无法识别");
    break;
  case CURLE_BAD_CONTENT_ENCODING:
    text = QStringLiteral("服务器发送的数据编码无法识别");
    break;
  default:
    text = QStringLiteral("网络传输失败");
    break;
  }
  const QString english = QString::fromUtf8(detail && *detail ? detail : curl_easy_strerror(res));
  return text + QStringLiteral("（") + english.trimmed() + QStringLiteral("）");
}

// A file name of ours for a transfer's partial body: ".<name>.part-XXXXXX".
bool IsPartName(const QString &name) {
  static const QRegularExpression part(QStringLiteral("^\\..+\\.part-[A-Za-z0-9]{6}$"));
  return part.match(name).hasMatch();
}
} // namespace

int RemoveStalePartFiles(const QString &folder, bool belowToo) {
  int removed = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  belowToo ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (IsPartName(info.fileName()) && !info.isSymLink() && QFile::remove(info.filePath()))
      ++removed;
  }
  return removed;
}

TTransfer::TTransfer(QObject *parent) : QObject(parent) {
  static TCurlGlobal global;
}

TTransfer::~TTransfer() = default;

void TTransfer::Cancel() {
  m_cancelled = true;
}

void TTransfer::SetTimeouts(int connectMs, int idleSeconds) {
  m_connectMs = connectMs;
  m_idleSeconds = idleSeconds;
}

bool TTransfer::Progress(int64_t, int64_t now) {
  if (m_cancelled)
    return false;
  static QElapsedTimer clock;
  if (!clock.isValid())
    clock.start();
  const int64_t ms = clock.elapsed();
  if (m_begun && ms - m_lastEmitMs >= kProgressIntervalMs) {
    m_lastEmitMs = ms;
    emit transferProgress(wmRead, now);
  }
  return !m_cancelled;
}

bool TTransfer::Download(const QString &url, const QString &file, int64_t expectedSize) {
  m_lastTries = 0;
  int empty = 0;
  for (int i = 0; i < kMaxTries && !m_cancelled && !m_deadline.hasExpired(); ++i) {
    ++m_lastTries;
    emit transferTry(m_lastTries, kMaxTries);
    if (DownloadOnce(url, file, expectedSize))
      return true;
    emit transferTryFailed(m_lastTries, m_lastError);
    if (m_final)
      break;
    // A server that does not answer at all is not asked eleven times.
    if (!m_answered && ++empty >= kEmptyTries) {
      m_lastError += QStringLiteral("；连续 %1 次没有应答，已放弃").arg(kEmptyTries);
      break;
    }
  }
  return false;
}

bool TTransfer::DownloadOnce(const QString &url, const QString &file, int64_t expectedSize) {
  static bool running = false; // the event loop runs inside a transfer: no nesting
  m_lastError.clear();
  m_final = false;
  m_answered = false;
  if (running) {
    m_lastError = QStringLiteral("另一个下载正在进行");
    m_final = true;
    return false;
  }
  if (m_cancelled || m_deadline.hasExpired()) {
    m_lastError = m_cancelled ? QStringLiteral("已取消") : QStringLiteral("已超过允许的时间");
    m_final = true;
    return false;
  }
  ForceFolder(FolderOf(file));

  // The body goes to a hidden temporary file beside the target.
  const QFileInfo target(file);
  QByteArray tmpl =
      QFile::encodeName(target.absolutePath() + "/." + target.fileName() + ".part-XXXXXX");
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    m_lastError = QStringLiteral("无法创建临时文件：%1").arg(qt_error_string(errno));
    m_final = true;
    return false;
  }
  std::unique_ptr<CURL, TEasyFree> easy(curl_easy_init());
  std::unique_ptr<CURLM, TMultiFree> multi(curl_multi_init());
  if (!easy || !multi) {
    ::close(fd);
    ::unlink(tmpl.constData());
    m_lastError = QStringLiteral("网络组件（libcurl）无法初始化");
    m_final = true;
    return false;
  }
  CURL *curl = easy.get();
  running = true;
  TTransferCallbacks cb;
  cb.Self = this;
  cb.Curl = curl;
  cb.Fd = fd;
  cb.Expected = expectedSize;
  cb.Limit = expectedSize >= 0 ? expectedSize : m_maxBytes;
  m_begun = false;
  m_lastEmitMs = -kProgressIntervalMs;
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
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectMs));
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L * 1024);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TTransferCallbacks::Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &cb);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TTransferCallbacks::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cb);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TTransferCallbacks::Info);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cb);

  emit transferStatus(1, QStringLiteral("连接中"));
  // The transfer runs in steps of at most kPollMs; between them the window's
  // events are handled, so nothing the server does (or fails to do) holds it.
  curl_multi_add_handle(multi.get(), curl);
  cb.LastData.start();
  QElapsedTimer pumped; // invalid: the first step pumps at once
  bool idle = false, late = false;
  CURLcode res = CURLE_OK;
  for (int active = 1;;) {
    curl_multi_perform(multi.get(), &active);
    if (!active)
      break;
    if (m_cancelled)
      break;
    if (cb.LastData.elapsed() >= int64_t(m_idleSeconds) * 1000) {
      idle = true;
      break;
    }
    if (m_deadline.hasExpired()) {
      late = true;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    if (!pumped.isValid() || pumped.elapsed() >= kPollMs) {
      QCoreApplication::processEvents();
      pumped.start();
    }
  }
  int left = 0;
  while (CURLMsg *msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl)
      res = msg->data.result;
  const long code = cb.Status();
  curl_multi_remove_handle(multi.get(), curl);
  cb.Curl = nullptr;

  bool ok = false;
  m_final = true; // unless the reason below is one a new try may cure
  if (m_cancelled) {
    m_lastError = QStringLiteral("已取消");
  } else if (late) {
    m_lastError = QStringLiteral("已超过允许的时间，传输已停止");
  } else if (idle) {
    m_lastError = QStringLiteral("%1 秒内没有收到任何数据").arg(m_idleSeconds);
    m_final = false;
  } else if (res == CURLE_HTTP_RETURNED_ERROR) {
    m_lastError = QStringLiteral("服务器返回 HTTP 状态 %1").arg(code);
    m_final = false;
  } else if (cb.SizeMismatch) {
    m_lastError =
        QStringLiteral("服务器报告的文件大小与更新列表不符（应为 %1 字节）").arg(expectedSize);
  } else if (cb.TooLarge) {
    m_lastError = QStringLiteral("服务器发送的数据超过预期大小（最多 %1 字节）").arg(cb.Limit);
  } else if (cb.WriteFailed) {
    m_lastError = QStringLiteral("写入失败：%1").arg(qt_error_string(errno));
  } else if (res != CURLE_OK) {
    m_lastError = CurlErrorText(res, errbuf);
    m_final = false;
  } else if (code < 200 || code > 299) {
    m_lastError = QStringLiteral("服务器返回 HTTP 状态 %1").arg(code);
    m_final = false;
  } else if (expectedSize >= 0 && cb.Received != expectedSize) {
    // A complete answer of another size: asking again gives the same.
    m_lastError =
        QStringLiteral("收到 %1 字节，更新列表中为 %2 字节").arg(cb.Received).arg(expectedSize);
  } else if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
    m_lastError = QStringLiteral("写入失败：%1").arg(qt_error_string(errno));
  } else {
    ok = true;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    m_lastError = QStringLiteral("写入失败：%1").arg(qt_error_string(errno));
  }
  // Only a complete body replaces the target (our own download file).
  if (ok &&
      ::rename(tmpl.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    ok = false;
    m_lastError = QStringLiteral("无法保存文件：%1").arg(qt_error_string(errno));
  }
  if (ok)
    m_final = false;
  if (!ok)
    ::unlink(tmpl.constData());
  if (!m_lastError.isEmpty())
    m_lastError = UrlWithoutCredentials(url) + "：" + m_lastError;
  if (ok)
    cb.Begin(); // an empty body still has a beginning and an end
  if (m_begun) {
    if (ok)
      emit transferProgress(wmRead, cb.Received);
    emit transferEnd(wmRead);
  }
  emit transferStatus(2, QStringLiteral("已断开"));
  running = false;
  return ok;
}
