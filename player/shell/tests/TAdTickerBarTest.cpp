// The status bar's link ticker against the local HTTP test server: the
// replies the ad endpoint may give, the panes and their scrolling, pointing
// and leaving, and a host that never answers while the window shows.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TAdTickerBar.h"
#include "TFrmMain.h"
#include "TestSupport.h"
#include "TestWindow.h"

namespace {

using testsupport::WaitFor;

QString Base() {
  return testsupport::TestHttpBase();
}

// Serves body as the ad list of a host of its own and points the fetch there.
void ServeAds(const QByteArray &body) {
  const QString prefix = "/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/";
  const QString cmd = Base() + "/set?path=" + QUrl::toPercentEncoding(prefix + "getad.asp");
  ASSERT_EQ(testsupport::HttpPost(cmd, body), 200);
  qputenv("VIDORA_AD_HOST", (Base() + prefix).toUtf8());
}

// A listener on this machine that takes connections and never answers.
struct TSilentHost {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  TSilentHost() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), n) == 0 && ::listen(fd, 16) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
      port = ntohs(a.sin_port);
  }
  ~TSilentHost() { ::close(fd); }
};

QByteArray Lines(int count, const char *end = "\r\n") {
  QByteArray text;
  for (int i = 0; i < count; ++i)
    text += "link" + QByteArray::number(i) + " http://127.0.0.1/" + QByteArray::number(i) + end;
  return text;
}

struct Bar {
  QStatusBar bar;
  TAdTickerBar ticker{&bar};
  bool loaded = false;
  Bar() {
    bar.resize(400, 20);
    bar.show();
    QObject::connect(&ticker, &TAdTickerBar::Loaded, [this] { loaded = true; });
  }
  // Fetches and waits for the panes; false when nothing came.
  bool Load(int ms = 10000) {
    ticker.LoadAdTicker();
    return WaitFor([&] { return loaded; }, ms);
  }
};

TEST(AdTicker, PanesStandInARowBeyondTheRightEdgeAndScroll) {
  ServeAds("新闻 http://127.0.0.1/news\r\n体育  http://127.0.0.1/sport \r\n天气\r\n");
  Bar b;
  ASSERT_TRUE(b.Load());
  EXPECT_EQ(b.ticker.AdCaptions, QStringList({"新闻", "体育", "天气"}));
  // Trimmed, no "\r" left, a line without a space has no link.
  EXPECT_EQ(b.ticker.AdLinks, QStringList({"http://127.0.0.1/news", "http://127.0.0.1/sport", ""}));
  ASSERT_EQ(b.ticker.AdPanes.size(), 3);
  const auto &p = b.ticker.AdPanes;
  EXPECT_EQ(p[0]->x(), b.bar.width()) << "just outside the visible bar";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p[i]->y(), 1);
    EXPECT_EQ(p[i]->height(), 18);
    EXPECT_EQ(p[i]->width(), p[i]->fontMetrics().horizontalAdvance(p[i]->text()) + 10);
    EXPECT_EQ(p[i]->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(p[i]->cursor().shape(), Qt::PointingHandCursor);
  }
  EXPECT_EQ(p[1]->x(), p[0]->x() + p[0]->width() + 10);
  EXPECT_EQ(p[2]->x(), p[1]->x() + p[1]->width() + 10);
  EXPECT_TRUE(b.ticker.tmrSP.isActive());
  EXPECT_EQ(b.ticker.tmrSP.interval(), 50);

  // Driven by hand: 2 pixels a step; the first pane, once out on the left,
  // goes behind the last with the gap kept.
  b.ticker.tmrSP.stop();
  const int x0 = p[0]->x();
  QMetaObject::invokeMethod(&b.ticker, "tmrSPTimer");
  EXPECT_EQ(p[0]->x(), x0 - 2);
  // The step that takes it out on the left also puts it behind the last.
  for (int last = p[0]->x(), steps = 0; p[0]->x() <= last && steps < 10000; ++steps) {
    last = p[0]->x();
    QMetaObject::invokeMethod(&b.ticker, "tmrSPTimer");
  }
  EXPECT_EQ(p[0]->x(), std::max(p[2]->x() + p[2]->width() + 10, b.bar.width()));
  EXPECT_EQ(p[2]->x(), p[1]->x() + p[1]->width() + 10);
}

TEST(AdTicker, PointingStopsTheLineAndLeavingRestartsIt) {
  ServeAds(Lines(2));
  Bar b;
  ASSERT_TRUE(b.Load());
  QLabel *pane = b.ticker.AdPanes.at(1);
  QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), pane->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(pane, &move);
  EXPECT_FALSE(b.ticker.tmrSP.isActive());
  const int x = pane->x();
  QTest::qWait(200);
  EXPECT_EQ(pane->x(), x) << "all links stand";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(pane, &leave);
  EXPECT_TRUE(b.ticker.tmrSP.isActive());
  EXPECT_TRUE(WaitFor([&] { return pane->x() < x; }, 2000));
}

TEST(AdTicker, RepliesThatMakeNoPanes) {
  struct Case {
    const char *what;
    QByteArray body;
    int panes;
    bool ticking;
  } cases[] = {
      {"100 lines", Lines(100), 100, true},
      {"100 lines, LF ends", Lines(100, "\n"), 100, true},
      {"101 lines", Lines(101), 0, false},
      {"no links: \"0\"", "0", 0, true},
  };
  for (const Case &c : cases) {
    ServeAds(c.body);
    Bar b;
    b.ticker.LoadAdTicker();
    // No signal for a refused list: wait for the fetch on its own.
    QTest::qWait(500);
    EXPECT_EQ(b.ticker.AdPanes.size(), c.panes) << c.what;
    EXPECT_EQ(b.ticker.tmrSP.isActive(), c.ticking) << c.what;
    if (c.panes == 100) {
      EXPECT_EQ(b.ticker.AdLinks.last(), "http://127.0.0.1/99") << c.what;
    }
  }
}

TEST(AdTicker, CaptionsAndLinksOverOneKilobyteDropTheirLineAlone) {
  // 341 three-byte characters and one byte: 1024, the most a caption holds.
  const QByteArray fits = QString(341, QChar(0x65B0)).toUtf8() + "a";
  ASSERT_EQ(fits.size(), 1024);
  ServeAds("甲 http://127.0.0.1/a\r\n" + fits + "b http://127.0.0.1/long-caption\r\n" + fits +
           " http://127.0.0.1/fits\r\n乙 http://127.0.0.1/" + QByteArray(1024, 'l') + "\r\n" +
           QByteArray(1024 * 1024, 'c') + " http://127.0.0.1/huge\r\n丙\r\n");
  Bar b;
  ASSERT_TRUE(b.Load());
  EXPECT_EQ(b.ticker.AdCaptions, QStringList({"甲", QString::fromUtf8(fits), "丙"}));
  EXPECT_EQ(b.ticker.AdLinks, QStringList({"http://127.0.0.1/a", "http://127.0.0.1/fits", ""}));
  ASSERT_EQ(b.ticker.AdPanes.size(), 3);
  EXPECT_EQ(b.ticker.AdPanes[1]->text(), QString::fromUtf8(fits));
}

TEST(AdTicker, NetworkTextIsNeverMarkup) {
  ServeAds("<b>粗体</b> http://127.0.0.1/<i>x</i>\r\n");
  Bar b;
  ASSERT_TRUE(b.Load());
  QLabel *pane = b.ticker.AdPanes.at(0);
  EXPECT_EQ(pane->textFormat(), Qt::PlainText);
  EXPECT_EQ(pane->text(), "<b>粗体</b>");
  // The hint shows the link's characters themselves.
  EXPECT_TRUE(pane->toolTip().contains("http://127.0.0.1/&lt;i&gt;x&lt;/i&gt;"))
      << pane->toolTip().toStdString();
}

TEST(AdTicker, ADeadHostLeavesTheBarEmpty) {
  // A closed port on this machine: every try is refused at once.
  qputenv("VIDORA_AD_HOST", "http://127.0.0.1:9/");
  Bar b;
  b.ticker.LoadAdTicker();
  QTest::qWait(1500);
  EXPECT_TRUE(b.ticker.AdPanes.isEmpty());
  EXPECT_FALSE(b.ticker.tmrSP.isActive());
}

TEST(AdTicker, TheWindowShowsWhileTheHostNeverAnswersAndClosesDuringTheFetch) {
  TSilentHost silent;
  ASSERT_GT(silent.port, 0);
  qputenv("VIDORA_AD_HOST", QStringLiteral("http://127.0.0.1:%1/").arg(silent.port).toUtf8());
  qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
  TTestWindow win;
  TSideJob fetch;
  {
    QElapsedTimer t;
    t.start();
    TFrmMain &w = win.Start();
    EXPECT_TRUE(w.isVisible());
    EXPECT_LT(t.elapsed(), 5000) << "the start does not wait for the reply";
    QTest::qWait(200);
    EXPECT_TRUE(w.AdTicker()->AdPanes.isEmpty());
    fetch = w.AdTicker()->Fetch();
    EXPECT_FALSE(fetch.Finished());
    win.Stop();
  } // destroyed with the fetch still hanging: nothing waits, nothing comes
  // The fetch is cancelled with its owner and stops promptly (a closing
  // program waits for such work only a bounded time).
  QElapsedTimer stopped;
  stopped.start();
  EXPECT_TRUE(fetch.Wait(2500));
  EXPECT_LT(stopped.elapsed(), 2500);
  QTest::qWait(200);
}

} // namespace
