#include "TTransfer.h"

#include "UFile.h"
#include "UHttp.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TCurlGlobal {
  TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
// Progress events at most this often, and the cancel flag and the bounds
// looked at at least this often: a live gauge, cheap at loopback speeds, and
// a cancel that ends the transfer at once.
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

// One try: the state libcurl's C callbacks reach, and the events they cause.
struct TTry {
  TTry(const TWorkLink &link, const QPointer<TTransfer> &owner, std::function<bool()> stop)
      : Link(link), Owner(owner), Stop(std::move(stop)) {}
  const TWorkLink &Link;
  const QPointer<TTransfer> &Owner;
  std::function<bool()> Stop;
  CURL *Curl = nullptr;
  int Fd = -1;
  int64_t Received = 0;
  int64_t Flushed = 0; // bytes handed to write-back so far
  static constexpr int64_t kFlushStep = 8 << 20;
  int64_t Limit = 0;       // 0 = none
  int64_t Expected = -1;   // the list's size, -1 = not known
  int64_t Offset = 0;      // bytes on disk from earlier tries (a range was asked for the rest)
  QByteArray ContentRange; // of the last answer's headers
  bool RangeChecked = false;
  bool RangeBad = false;  // the rest came, but not from Offset or of another total size
  bool Restarted = false; // asked for the rest, got the whole file (200)
  bool TooLarge = false;
  bool SizeMismatch = false; // the server announced another size than the list
  bool WriteFailed = false;
  bool Answered = false;  // an HTTP answer came (headers or body)
  bool Begun = false;     // transferBegin went out
  QElapsedTimer LastData; // since the last bytes of the answer arrived
  QElapsedTimer Clock;    // since the try began, for the progress events' pace
  int64_t LastEmitMs = -kProgressIntervalMs;

  // The status of the answer so far (0 before its headers).
  long Status() const {
    long code = 0;
    if (Curl)
      curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  static bool Success(long code) { return code >= 200 && code <= 299; }
  // Where this answer's body starts in the file: the rest (206) or all.
  int64_t Base() const { return Offset > 0 && Status() == 206 ? Offset : 0; }

  // The first bytes of an answer to a range request decide how they go on.
  bool CheckRange() {
    RangeChecked = true;
    if (Offset == 0)
      return true;
    if (Status() != 206) {
      // The whole file instead of the rest: start over.
      Restarted = true;
      Offset = 0;
      return ::ftruncate(Fd, 0) == 0 && ::lseek(Fd, 0, SEEK_SET) == 0;
    }
    static const QRegularExpression range(
        QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+)\\s*$"));
    const auto m = range.match(QString::fromLatin1(ContentRange));
    if (!m.hasMatch() || m.captured(1).toLongLong() != Offset ||
        (Expected >= 0 && m.captured(3).toLongLong() != Expected)) {
      RangeBad = true;
      return false;
    }
    return true;
  }

  void Begin() {
    if (Begun)
      return;
    Begun = true;
    curl_off_t length = Received;
    if (Curl)
      curl_easy_getinfo(Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const qint64 max = length > 0 ? qint64(length + Offset) : 0;
    Notify(Link, Owner, [max](TTransfer &t) { emit t.transferBegin(TTransfer::wmRead, max); });
  }

  void Progressed(int64_t now) {
    const int64_t ms = Clock.elapsed();
    if (Begun && ms - LastEmitMs >= kProgressIntervalMs) {
      LastEmitMs = ms;
      const int64_t count = Offset + now;
      Notify(Link, Owner,
             [count](TTransfer &t) { emit t.transferProgress(TTransfer::wmRead, count); });
    }
  }

  static size_t Header(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<TTry *>(user);
    const QByteArray line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/"))
      t->ContentRange.clear(); // a new answer (after a redirect)
    else if (line.toLower().startsWith("content-range:"))
      t->ContentRange = line.mid(14).trimmed();
    t->Answered = true;
    t->LastData.restart();
    return size * count;
  }

  static size_t Write(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<TTry *>(user);
    const size_t n = size * count;
    t->LastData.restart();
    if (!t->RangeChecked && !t->CheckRange())
      return 0; // aborts the transfer
    t->Begin();
    if (t->Limit > 0 && t->Offset + t->Received + int64_t(n) > t->Limit) {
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
    auto *t = static_cast<TTry *>(user);
    // Sizes only count for a successful answer: an error page's length says
    // nothing about the file (its status is the reason to report).
    if (total > 0 && Success(t->Status())) {
      total += t->Base();
      if (t->Expected >= 0 && total != t->Expected) {
        t->SizeMismatch = true; // announced another size than the list's: do not start
        return 1;
      }
      if (t->Limit > 0 && total > t->Limit) {
        t->TooLarge = true; // announced larger than allowed: do not start
        return 1;
      }
    }
    if (t->Stop())
      return 1;
    t->Progressed(now);
    return 0;
  }
};

} // namespace

QString PartialFileOf(const QString &file) {
  const QFileInfo target(file);
  return target.absolutePath() + "/." + target.fileName() + ".partial";
}

QDeadlineTimer TTransferLimits::FileDeadline(int64_t size) const {
  const int64_t perSecond = std::max(FileDeadlineBytes, 1);
  const QDeadlineTimer own(FileDeadlineBaseMs + std::max<int64_t>(size, 0) * 1000 / perSecond);
  return Deadline.isForever() || own.deadline() < Deadline.deadline() ? own : Deadline;
}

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

TTransferRun TTransfer::Run() {
  TTransferRun run;
  run.Limits = m_limits;
  run.m_cancelled = m_cancelled;
  run.m_owner = this;
  return run;
}

TTransferResult TTransferRun::Download(const TWorkLink &link, const QString &url,
                                       const QString &file, int64_t expectedSize) const {
  return Tries(link, url, file, expectedSize, TTransfer::kMaxTries);
}

TTransferResult TTransferRun::DownloadOnce(const TWorkLink &link, const QString &url,
                                           const QString &file, int64_t expectedSize) const {
  return Tries(link, url, file, expectedSize, 1);
}

TTransferResult TTransferRun::Tries(const TWorkLink &link, const QString &url, const QString &file,
                                    int64_t expectedSize, int maxTries) const {
  TTransferResult result;
  if (!Valid()) {
    result.Error = QStringLiteral("没有可用的下载");
    result.Final = true;
    return result;
  }
  const QPointer<TTransfer> owner = m_owner;
  int empty = 0;
  for (int i = 0; i < maxTries; ++i) {
    if (Cancelled(link) || Limits.Deadline.hasExpired()) {
      if (result.Tries == 0) {
        result.Error =
            UrlWithoutCredentials(url) + "：" +
            (Cancelled(link) ? QStringLiteral("已取消") : QStringLiteral("已超过允许的时间"));
        result.Final = true;
      }
      break;
    }
    ++result.Tries;
    const int n = result.Tries;
    if (maxTries > 1)
      Notify(link, owner, [n](TTransfer &t) { emit t.transferTry(n, TTransfer::kMaxTries); });
    bool answered = false;
    result.Ok = Once(link, url, file, expectedSize, result.Error, result.Final, answered);
    if (result.Ok)
      break;
    if (maxTries > 1) {
      const QString why = result.Error;
      Notify(link, owner, [n, why](TTransfer &t) { emit t.transferTryFailed(n, why); });
    }
    if (result.Final)
      break;
    // A server that does not answer at all is not asked eleven times.
    if (!answered && ++empty >= TTransfer::kEmptyTries) {
      result.Error += QStringLiteral("；连续 %1 次没有应答，已放弃").arg(TTransfer::kEmptyTries);
      break;
    }
  }
  Notify(link, owner, [result](TTransfer &t) {
    t.m_last = result;
    t.m_busy = false; // a slot of finished may start the next download
    emit t.finished(result);
  });
  return result;
}

bool TTransferRun::Once(const TWorkLink &link, const QString &url, const QString &file,
                        int64_t expectedSize, QString &error, bool &final, bool &answered) const {
  error.clear();
  final = true; // unless the reason below is one a new try may cure
  answered = false;
  ForceFolder(FolderOf(file));

  // The body goes to a hidden temporary file beside the target; a file of
  // known size to one of a fixed name, so the next try can resume it.
  const QFileInfo target(file);
  const bool resumable = expectedSize > 0;
  QByteArray tmpl;
  int fd = -1;
  int64_t offset = 0;
  if (resumable) {
    tmpl = QFile::encodeName(PartialFileOf(file));
    fd = ::open(tmpl.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    if (fd >= 0) {
      offset = st.st_size < expectedSize ? int64_t(st.st_size) : 0;
      if ((offset == 0 && ::ftruncate(fd, 0) != 0) || ::lseek(fd, offset, SEEK_SET) != offset) {
        ::close(fd);
        fd = -1;
      }
    }
  } else {
    tmpl = QFile::encodeName(target.absolutePath() + "/." + target.fileName() + ".part-XXXXXX");
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    error = QStringLiteral("无法创建临时文件：%1").arg(qt_error_string(errno));
    return false;
  }
  std::unique_ptr<CURL, TEasyFree> easy(curl_easy_init());
  std::unique_ptr<CURLM, TMultiFree> multi(curl_multi_init());
  if (!easy || !multi) {
    ::close(fd);
    ::unlink(tmpl.constData());
    error = QStringLiteral("网络组件（libcurl）无法初始化");
    return false;
  }
  CURL *curl = easy.get();
  const QPointer<TTransfer> owner = m_owner;
  TTry cb(link, owner, [this, &link] { return Cancelled(link); });
  cb.Curl = curl;
  cb.Fd = fd;
  cb.Expected = expectedSize;
  cb.Offset = offset;
  cb.Limit = expectedSize >= 0 ? expectedSize : Limits.MaxBytes;
  cb.Clock.start();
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
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(Limits.ConnectMs));
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L * 1024);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TTry::Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &cb);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TTry::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cb);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TTry::Info);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cb);
  const QByteArray range = QByteArray::number(qlonglong(offset)) + '-';
  if (offset > 0)
    curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());

  Notify(link, owner, [](TTransfer &t) {
    emit t.transferStatus(TTransfer::scConnecting, QStringLiteral("连接中"));
  });
  // The transfer runs in steps of at most kPollMs, so nothing the server
  // does (or fails to do) holds it past a cancel or one of its bounds.
  curl_multi_add_handle(multi.get(), curl);
  cb.LastData.start();
  bool idle = false, late = false, cancelled = false, slow = false;
  CURLcode res = CURLE_OK;
  QElapsedTimer floorClock;
  floorClock.start();
  int64_t floorFrom = 0;
  for (int active = 1;;) {
    curl_multi_perform(multi.get(), &active);
    if (!active)
      break;
    if (Cancelled(link)) {
      cancelled = true;
      break;
    }
    if (cb.LastData.elapsed() >= int64_t(Limits.IdleSeconds) * 1000) {
      idle = true;
      break;
    }
    if (Limits.Deadline.hasExpired()) {
      late = true;
      break;
    }
    if (Limits.LowSpeedSeconds > 0 && floorClock.elapsed() >= Limits.LowSpeedSeconds * 1000LL) {
      if (cb.Received - floorFrom < int64_t(Limits.LowSpeedBytes) * Limits.LowSpeedSeconds) {
        slow = true;
        break;
      }
      floorFrom = cb.Received;
      floorClock.restart();
    }
    curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
  }
  int left = 0;
  while (CURLMsg *msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl)
      res = msg->data.result;
  const long code = cb.Status();
  curl_multi_remove_handle(multi.get(), curl);
  cb.Curl = nullptr;
  answered = cb.Answered;

  bool ok = false;
  if (cancelled || Cancelled(link)) {
    error = QStringLiteral("已取消");
  } else if (late) {
    error = QStringLiteral("已超过允许的时间，传输已停止");
  } else if (idle) {
    error = QStringLiteral("%1 秒内没有收到任何数据").arg(Limits.IdleSeconds);
    final = false;
  } else if (slow) {
    error = QStringLiteral("下载速度过低（%1 秒内只收到 %2 字节）")
                .arg(Limits.LowSpeedSeconds)
                .arg(cb.Received - floorFrom);
    final = false;
  } else if (cb.RangeBad) {
    error = QStringLiteral("服务器续传的内容与已下载的部分不符（%1），已放弃已下载的部分")
                .arg(QString::fromLatin1(cb.ContentRange.left(80)));
  } else if (res == CURLE_HTTP_RETURNED_ERROR) {
    error = QStringLiteral("服务器返回 HTTP 状态 %1").arg(code);
    final = false;
    if (code == 416 && resumable) // the rest cannot be had: the next try starts over
      ::unlink(tmpl.constData());
  } else if (cb.SizeMismatch) {
    error = QStringLiteral("服务器报告的文件大小与更新列表不符（应为 %1 字节）").arg(expectedSize);
  } else if (cb.TooLarge) {
    error = QStringLiteral("服务器发送的数据超过预期大小（最多 %1 字节）").arg(cb.Limit);
  } else if (cb.WriteFailed) {
    error = QStringLiteral("写入失败：%1").arg(qt_error_string(errno));
  } else if (res != CURLE_OK) {
    error = CurlErrorText(res, errbuf);
    final = false;
  } else if (code < 200 || code > 299) {
    error = QStringLiteral("服务器返回 HTTP 状态 %1").arg(code);
    final = false;
  } else if (expectedSize >= 0 && cb.Offset + cb.Received != expectedSize) {
    // A complete answer of another size: asking again gives the same.
    error = QStringLiteral("收到 %1 字节，更新列表中为 %2 字节")
                .arg(cb.Offset + cb.Received)
                .arg(expectedSize);
  } else if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
    error = QStringLiteral("写入失败：%1").arg(qt_error_string(errno));
  } else {
    ok = true;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = QStringLiteral("写入失败：%1").arg(qt_error_string(errno));
  }
  // Only a complete body replaces the target (our own download file).
  if (ok &&
      ::rename(tmpl.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    ok = false;
    error = QStringLiteral("无法保存文件：%1").arg(qt_error_string(errno));
  }
  if (ok)
    final = false;
  // What came of a file of known size waits for the next try, unless it is
  // wrong (then the next try starts over).
  const bool keep = resumable && (!final || cancelled || late);
  if (!ok && !keep)
    ::unlink(tmpl.constData());
  if (!error.isEmpty())
    error = UrlWithoutCredentials(url) + "：" + error;
  if (ok)
    cb.Begin(); // an empty body still has a beginning and an end
  if (cb.Begun) {
    if (ok) {
      const qint64 received = cb.Offset + cb.Received;
      Notify(link, owner,
             [received](TTransfer &t) { emit t.transferProgress(TTransfer::wmRead, received); });
    }
    Notify(link, owner, [](TTransfer &t) { emit t.transferEnd(TTransfer::wmRead); });
  }
  Notify(link, owner, [](TTransfer &t) {
    emit t.transferStatus(TTransfer::scDisconnected, QStringLiteral("已断开"));
  });
  return ok;
}

TTransfer::TTransfer(QObject *parent) : QObject(parent), m_cancelled(NewCancelToken()) {
  static TCurlGlobal global;
}

TTransfer::~TTransfer() {
  m_cancelled->store(true);
  m_job.Cancel();
}

void TTransfer::Cancel() {
  m_cancelled->store(true);
}

void TTransfer::ResetCancel() {
  // A fresh token: a cancelled transfer still winding down stays cancelled.
  if (m_cancelled->load())
    m_cancelled = NewCancelToken();
}

void TTransfer::SetFloor(int lowSpeedBytes, int lowSpeedSeconds, int fileDeadlineBaseMs) {
  m_limits.LowSpeedBytes = lowSpeedBytes;
  m_limits.LowSpeedSeconds = lowSpeedSeconds;
  m_limits.FileDeadlineBaseMs = fileDeadlineBaseMs;
}

void TTransfer::SetTimeouts(int connectMs, int idleSeconds) {
  m_limits.ConnectMs = connectMs;
  m_limits.IdleSeconds = idleSeconds;
}

bool TTransfer::Start(const QString &url, const QString &file, int64_t expectedSize) {
  return StartTries(url, file, expectedSize, kMaxTries);
}

bool TTransfer::StartOnce(const QString &url, const QString &file, int64_t expectedSize) {
  return StartTries(url, file, expectedSize, 1);
}

bool TTransfer::StartTries(const QString &url, const QString &file, int64_t expectedSize,
                           int maxTries) {
  if (m_busy)
    return false;
  m_busy = true;
  const TTransferRun run = Run();
  const TCancelToken token = m_cancelled;
  m_job = TSideJob::Run(
      this,
      [run, token, url, file, expectedSize, maxTries](const TSideContext &side) {
        const TWorkLink link(side, token);
        return run.Tries(link, url, file, expectedSize, maxTries);
      },
      // Its last note (finished) has ended it already.
      [](TTransferResult) {});
  return true;
}
