// The web fetch against the local test server, the ad list and the small
// player helpers of UHttp.
#include "UHttp.h"
#include "PlatNames.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString Base() {
  return testsupport::TestHttpBase();
}

// A path no other test uses.
QString Unique(const QString &name) {
  return "/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/" + name;
}

// Stages the reply of GET path through the server's /set route.
void Stage(const QString &path, const QByteArray &body, const QString &extra = {}) {
  const QString cmd = Base() + "/set?path=" + QUrl::toPercentEncoding(path) + extra;
  ASSERT_EQ(testsupport::HttpPost(cmd, body), 200) << cmd.toStdString();
}

int Count(const QString &path) {
  QString text;
  if (!HttpGetText(Base() + "/count?path=" + QUrl::toPercentEncoding(path), text))
    return -1;
  return text.toInt();
}

// A local port with nothing listening on it.
int ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

class EnvGuard {
public:
  EnvGuard(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)) {
    qputenv(name, value);
  }
  ~EnvGuard() {
    if (m_old.isNull())
      qunsetenv(m_name);
    else
      qputenv(m_name, m_old);
  }

private:
  const char *m_name;
  QByteArray m_old;
};

} // namespace

TEST(Http, SuccessOnlyFor2xx) {
  QString text = "stale";
  EXPECT_TRUE(HttpGetText(Base() + "/text?body=%E4%BD%A0%E5%A5%BD", text));
  EXPECT_EQ(text, "你好");
  for (int code : {404, 500, 301, 204}) {
    text = "stale";
    const bool ok = HttpGetText(Base() + "/status/" + QString::number(code), text);
    EXPECT_EQ(ok, code == 204) << code;
    if (!ok) {
      EXPECT_TRUE(text.isEmpty()) << code;
    }
  }
  const QString gbk = Unique("gbk.txt");
  Stage(gbk, "\xD6\xD0\xCE\xC4"); // GBK text is decoded too
  EXPECT_TRUE(HttpGetText(Base() + gbk, text));
  EXPECT_EQ(text, "中文");
  // Declared GB2312: decoded as GBK even where the bytes are valid UTF-8.
  const QString declared = Unique("declared.txt");
  Stage(declared, "\xC3\xA9", "&type=" + QUrl::toPercentEncoding("text/plain; charset=GB2312"));
  EXPECT_TRUE(HttpGetText(Base() + declared, text));
  EXPECT_EQ(text, "茅"); // GBK C3A9; as UTF-8 it would read "é"
}

TEST(Http, RedirectsAreBoundedAndStayOnHttp) {
  QString text;
  const QString target = QUrl::toPercentEncoding(Base() + "/text?body=arrived");
  EXPECT_TRUE(HttpGetText(Base() + "/redirect?code=301&to=" + target, text));
  EXPECT_EQ(text, "arrived");
  // A chain of 8 redirects is more than we follow.
  QString url = Base() + "/text?body=far";
  for (int i = 0; i < 8; ++i)
    url = Base() + "/redirect?to=" + QUrl::toPercentEncoding(url);
  EXPECT_FALSE(HttpGetText(url, text));
  EXPECT_FALSE(HttpGetText(Base() + "/redirect?to=file:///etc/passwd", text));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_FALSE(HttpGetText("file:///etc/passwd", text));
  EXPECT_FALSE(HttpGetText("ftp://127.0.0.1/x", text));
}

TEST(Http, CutBodyFails) {
  QString text;
  EXPECT_FALSE(HttpGetText(Base() + "/cut?size=1000&send=10", text));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_TRUE(HttpGetText(Base() + "/slow?bytes=5&delay_ms=50", text));
  EXPECT_EQ(text, "xxxxx");
}

TEST(Http, DeadHostCostsBoundedTime) {
  QString text;
  QElapsedTimer t;
  t.start();
  const QString dead = QStringLiteral("http://127.0.0.1:%1/x").arg(ClosedPort());
  EXPECT_FALSE(HttpGetTextRetry(dead, text));
  EXPECT_LT(t.elapsed(), 10000);
  // Port 0 cannot be connected to: a failure before any byte, kept on this machine.
  EXPECT_FALSE(HttpGetText("http://127.0.0.1:0/", text));
}

// A fetch its owner cancels stops within about a second, and is not tried again.
TEST(Http, ACancelledFetchStopsPromptly) {
  QString text;
  QElapsedTimer t;
  t.start();
  const auto cancelled = [&] { return t.elapsed() > 300; };
  EXPECT_FALSE(HttpGetText(Base() + "/hang?seconds=20", text, cancelled));
  EXPECT_GE(t.elapsed(), 300);
  EXPECT_LT(t.elapsed(), 2000);
  t.restart();
  EXPECT_FALSE(HttpGetTextRetry(Base() + "/hang?seconds=20", text, cancelled));
  EXPECT_LT(t.elapsed(), 2000) << "no further tries";
  // Not cancelled: the fetch goes on as before.
  EXPECT_TRUE(HttpGetText(Base() + "/text?body=ok", text, [] { return false; }));
  EXPECT_EQ(text, "ok");
}

TEST(Http, SilentServerEndsByTheLowSpeedLimit) {
  // A server that accepts and then says nothing; the limit is shortened here.
  EnvGuard g("VIDORA_HTTP_LOW_SPEED_TIME", "1");
  QString text;
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(HttpGetText(Base() + "/hang?seconds=30", text));
  EXPECT_LT(t.elapsed(), 8000);
  EXPECT_GE(t.elapsed(), 900);
}

TEST(Http, RetryTriesElevenTimes) {
  const QString flaky = Unique("flaky");
  Stage(flaky, "finally", "&fail=10");
  QString text;
  EXPECT_TRUE(HttpGetTextRetry(Base() + flaky, text));
  EXPECT_EQ(text, "finally");
  EXPECT_EQ(Count(flaky), 11);
  const QString broken = Unique("broken");
  Stage(broken, "never", "&fail=11");
  EXPECT_FALSE(HttpGetTextRetry(Base() + broken, text));
  EXPECT_EQ(Count(broken), 11);
  // A body over the cap would come again as it was: fetched once.
  const QString huge = Unique("huge");
  Stage(huge, QByteArray((qsizetype(64) << 20) + 1, 'x'));
  EXPECT_FALSE(HttpGetTextRetry(Base() + huge, text));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(Count(huge), 1);
}

TEST(Ads, FetchAdList) {
  const QString prefix = Unique("");
  EnvGuard g("VIDORA_AD_HOST", (Base() + prefix).toUtf8());
  EXPECT_EQ(AdHost(), Base() + prefix);
  QStringList list = {"old"};
  Stage(prefix + "getad.asp", "新闻 http://a/1\r\n体育 http://a/2\r\n");
  EXPECT_TRUE(FetchAdList(100, list));
  EXPECT_EQ(list, QStringList({"新闻 http://a/1", "体育 http://a/2"}));
  Stage(prefix + "getad.asp", "0");
  EXPECT_TRUE(FetchAdList(100, list));
  EXPECT_EQ(list.size(), 2); // "0": no ads, the list stays
  QStringList empty;
  EXPECT_TRUE(FetchAdList(100, empty));
  EXPECT_TRUE(empty.isEmpty());
  Stage(prefix + "getad.asp", "gone", "&status=404");
  EXPECT_FALSE(FetchAdList(100, list));
  EXPECT_EQ(list.size(), 2);
}

TEST(Ads, TheServersOwnAdRouteAndTheQuery) {
  EnvGuard g("VIDORA_AD_HOST", Base().toUtf8()); // no trailing "/": one is added
  QStringList list;
  EXPECT_TRUE(FetchAdList(4, list));
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[3], "广告4 http://ads.test/4");
}

TEST(Helpers, DurationText) {
  struct Case {
    int64_t t;
    const char *want;
    int secs;
  } cases[] = {{0, "00:00:00", 0},
               {36000000000LL, "01:00:00", 3600},
               {9999, "00:00:00", 0},
               {25LL * 36000000000LL, "01:00:00", 3600},
               {12345678900000LL, "06:56:07", 24967},
               {-5, "00:00:00", 0},
               {(3600LL * 23 + 59 * 60 + 59) * 10000000LL + 9999999, "23:59:59", 86399}};
  for (const Case &c : cases) {
    EXPECT_EQ(DurationText(c.t), c.want) << c.t;
    EXPECT_EQ(DurationSeconds(c.t), c.secs) << c.t;
  }
}

TEST(Helpers, RandomIndexUrl) {
  EXPECT_EQ(RandomBetween(5, 5), 5);
  bool seen[4] = {};
  for (int i = 0; i < 400; ++i) {
    const int v = RandomBetween(2, 5);
    ASSERT_GE(v, 2);
    ASSERT_LE(v, 5);
    seen[v - 2] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);

  EXPECT_EQ(IndexOfText("b.AVI", {"a", "B.avi", "b.avi"}), 1);
  EXPECT_EQ(IndexOfText("z", {"a"}), -1);
  EXPECT_EQ(IndexOfText("a", {}), -1);

  for (const char *yes : {"http://x/y", "mms://host/s", "rtsp://h:554/a", "HTTPS://A"})
    EXPECT_TRUE(IsUrl(yes)) << yes;
  for (const char *no : {"", "/home/u//a.avi", "C:\\Movies\\a.avi", "a//b", "://x", "1http://x"})
    EXPECT_FALSE(IsUrl(no)) << no;
  EXPECT_EQ(UrlWithoutCredentials("http://user:pw@host/a?b"), "http://host/a?b");
  EXPECT_EQ(UrlWithoutCredentials("http://host/a"), "http://host/a");

  // Addresses QUrl refuses, and text holding a name's raw bytes (which no
  // regular expression matches), keep no user part either.
  const QString raw = plat::NameFromBytes("http://user:secret@12\xe3\xe3.rm");
  EXPECT_TRUE(IsUrl(raw));
  EXPECT_EQ(UrlWithoutCredentials(raw), plat::NameFromBytes("http://12\xe3\xe3.rm"));
  EXPECT_EQ(UrlWithoutCredentials("http://u:p@[bad/x@y"), "http://[bad/x@y");
  EXPECT_EQ(UrlWithoutCredentials("http://a@b@[bad?q@r"), "http://[bad?q@r");
  EXPECT_EQ(UrlWithoutCredentials("http://[bad/x"), "http://[bad/x");
}
