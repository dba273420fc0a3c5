#include "UHttp.h"

#include "UPublic.h"

#include <QRandomGenerator>
#include <QUrl>
// The declarations only: the library itself is opened on the first fetch
// (below), so a program start does not pay the loader for it and its
// dependencies.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

namespace {

// Bodies larger than this are no text resource of ours; refusing them keeps a
// runaway reply from eating the memory.
constexpr qsizetype kMaxBody = qsizetype(64) << 20;

long EnvOr(const char *name, long fallback) {
  bool ok = false;
  const long v = qEnvironmentVariable(name).toLong(&ok);
  return ok && v > 0 ? v : fallback;
}

struct TBody {
  QByteArray Bytes;
  bool TooLarge = false;
};

size_t Collect(char *data, size_t size, size_t count, void *user) {
  auto *body = static_cast<TBody *>(user);
  const size_t n = size * count;
  if (body->Bytes.size() + qsizetype(n) > kMaxBody) {
    body->TooLarge = true;
    return 0; // makes curl fail the transfer
  }
  body->Bytes.append(data, qsizetype(n));
  return n;
}

enum class TGet { Ok, Failed, TooLarge };

// The part of libcurl a fetch uses, opened once on the first fetch (a side
// job's); all null when the library is not there, and every fetch fails.
struct TCurlApi {
  CURLcode (*GlobalInit)(long) = nullptr;
  CURL *(*Init)() = nullptr;
  CURLcode (*SetOpt)(CURL *, CURLoption, ...) = nullptr;
  CURLcode (*Perform)(CURL *) = nullptr;
  CURLcode (*GetInfo)(CURL *, CURLINFO, ...) = nullptr;
  void (*Cleanup)(CURL *) = nullptr;
  bool Ok() const { return GlobalInit && Init && SetOpt && Perform && GetInfo && Cleanup; }
};

template <typename F> void Bind(void *lib, const char *name, F &fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
}

const TCurlApi &Curl() {
  static const TCurlApi api = [] {
    TCurlApi a;
    // Kept open for the process's life: curl's global state lives in it.
    void *lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
      return a;
    Bind(lib, "curl_global_init", a.GlobalInit);
    Bind(lib, "curl_easy_init", a.Init);
    Bind(lib, "curl_easy_setopt", a.SetOpt);
    Bind(lib, "curl_easy_perform", a.Perform);
    Bind(lib, "curl_easy_getinfo", a.GetInfo);
    Bind(lib, "curl_easy_cleanup", a.Cleanup);
    if (a.Ok())
      a.GlobalInit(CURL_GLOBAL_DEFAULT);
    else
      a = TCurlApi{};
    return a;
  }();
  return api;
}

TGet GetText(const QString &url, QString &text, const THttpCancel &cancelled);

// curl's progress callback: a non-zero answer ends the transfer.
int AskCancel(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const THttpCancel *>(user))() ? 1 : 0;
}

} // namespace

bool HttpGetText(const QString &url, QString &text, const THttpCancel &cancelled) {
  return GetText(url, text, cancelled) == TGet::Ok;
}

namespace {

TGet GetText(const QString &url, QString &text, const THttpCancel &cancelled) {
  text.clear();
  const TCurlApi &api = Curl();
  CURL *curl = api.Ok() ? api.Init() : nullptr;
  if (!curl)
    return TGet::Failed;
  TBody body;
  const QByteArray address = url.toUtf8();
  api.SetOpt(curl, CURLOPT_URL, address.constData());
  api.SetOpt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  api.SetOpt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.SetOpt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api.SetOpt(curl, CURLOPT_MAXREDIRS, 5L);
  api.SetOpt(curl, CURLOPT_NOSIGNAL, 1L);
  // A dead or silent host costs bounded time; the variables let tests shorten
  // the waits.
  api.SetOpt(curl, CURLOPT_CONNECTTIMEOUT_MS, EnvOr("VIDORA_HTTP_CONNECT_TIMEOUT_MS", 5000));
  api.SetOpt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.SetOpt(curl, CURLOPT_LOW_SPEED_TIME, EnvOr("VIDORA_HTTP_LOW_SPEED_TIME", 10));
  api.SetOpt(curl, CURLOPT_WRITEFUNCTION, Collect);
  api.SetOpt(curl, CURLOPT_WRITEDATA, &body);
  if (cancelled) {
    api.SetOpt(curl, CURLOPT_XFERINFOFUNCTION, AskCancel);
    api.SetOpt(curl, CURLOPT_XFERINFODATA, &cancelled);
    api.SetOpt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode rc = api.Perform(curl);
  long status = 0;
  api.GetInfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const char *type = nullptr;
  api.GetInfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // A declared Chinese charset wins; otherwise DecodeText decides.
  const bool gbk = type && QByteArray(type).toLower().contains("charset=gb");
  api.Cleanup(curl); // type belongs to curl: read it before this
  if (body.TooLarge)
    return TGet::TooLarge;
  if (rc != CURLE_OK || status < 200 || status > 299)
    return TGet::Failed;
  text = gbk ? DecodeGbk(body.Bytes) : DecodeText(body.Bytes);
  return TGet::Ok;
}

} // namespace

bool HttpGetTextRetry(const QString &url, QString &text, const THttpCancel &cancelled) {
  for (int i = 0; i < 11 && !(cancelled && cancelled()); ++i) {
    const TGet got = GetText(url, text, cancelled);
    if (got == TGet::Ok)
      return true;
    // The same answer would come again: one over the cap is final.
    if (got == TGet::TooLarge)
      return false;
  }
  return false;
}

QString AdHost() {
  QString host = qEnvironmentVariable("VIDORA_AD_HOST");
  if (host.isEmpty())
    host = QStringLiteral(VIDORA_AD_HOST);
  if (!host.endsWith(u'/'))
    host += u'/';
  return host;
}

bool FetchAdList(int count, QStringList &list, const THttpCancel &cancelled) {
  QString text;
  if (!HttpGetTextRetry(AdHost() + QStringLiteral("getad.asp?Num=") + QString::number(count), text,
                        cancelled))
    return false;
  if (text != u"0")
    list = AdReplyLines(text);
  return true;
}

QStringList AdReplyLines(const QString &text) {
  // Line breaks as a text list reads them: a last break adds no empty line.
  QStringList lines = text.split(u'\n');
  for (QString &l : lines)
    if (l.endsWith(u'\r'))
      l.chop(1);
  if (!lines.isEmpty() && lines.last().isEmpty() && text.endsWith(u'\n'))
    lines.removeLast();
  if (text.isEmpty())
    lines.clear();
  return lines;
}

namespace {

int64_t MillisOfDay(int64_t time100ns) {
  if (time100ns <= 0)
    return 0;
  return (time100ns / 10000) % 86400000;
}

} // namespace

QString DurationText(int64_t time100ns) {
  const int64_t secs = MillisOfDay(time100ns) / 1000;
  return QString::asprintf("%.2d:%.2d:%.2d", int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
}

int DurationSeconds(int64_t time100ns) {
  return int(MillisOfDay(time100ns) / 1000);
}

int RandomBetween(int low, int high) {
  if (high <= low)
    return low;
  return int(QRandomGenerator::global()->bounded(qint64(low), qint64(high) + 1));
}

int IndexOfText(const QString &text, const QStringList &list) {
  const QString wanted = AsciiUpper(text);
  for (qsizetype i = 0; i < list.size(); ++i)
    if (AsciiUpper(list[i]) == wanted)
      return int(i);
  return -1;
}

bool IsUrl(const QString &text) {
  // By hand: a regular expression matches nothing in text holding the raw
  // bytes of a name (lone surrogates are not valid UTF-16).
  const auto alpha = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  };
  if (text.isEmpty() || !alpha(text[0].unicode()))
    return false;
  for (qsizetype i = 1; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u':')
      return QStringView(text).sliced(i).startsWith(u"://");
    if (!alpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-')
      return false;
  }
  return false;
}

QString UrlWithoutCredentials(const QString &url) {
  QUrl u(url);
  if (u.isValid()) {
    if (u.userName().isEmpty() && u.password().isEmpty())
      return url;
    u.setUserInfo(QString());
    return u.toString();
  }
  // An address QUrl refuses (a bad host, say) may still carry a password:
  // the user part of its authority is cut by hand.
  const qsizetype scheme = url.indexOf(QLatin1String("://"));
  if (scheme < 0)
    return url;
  const qsizetype from = scheme + 3;
  qsizetype end = from;
  while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#')
    ++end;
  const qsizetype at = end > from ? url.lastIndexOf(u'@', end - 1) : -1;
  return at < from ? url : url.left(from) + url.mid(at + 1);
}
