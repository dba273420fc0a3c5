// The ticker's link list and its pane movement.
#include <algorithm>
#include <gtest/gtest.h>

#include "TAdTicker.h"

namespace {

using namespace adticker;

TEST(AdTicker, Lines) {
  QString caption, link;
  // Blanks around the line and between caption and link must all go; a line without an inner blank
  // is caption alone.
  SplitLine(" 广告一  http://a.test/1 ", caption, link);
  EXPECT_EQ(caption, "广告一");
  EXPECT_EQ(link, "http://a.test/1");
  SplitLine("只有标题", caption, link);
  EXPECT_EQ(caption, "只有标题");
  EXPECT_EQ(link, "");
  EXPECT_TRUE(Usable(QStringList(100, "a b")));
  EXPECT_FALSE(Usable(QStringList(101, "a b")));
  EXPECT_TRUE(Usable({}));
}

TEST(AdTicker, OnlyWebLinksOpen) {
  for (const char *ok : {"http://a.test/1", "HTTPS://a.test/x?y=1"})
    EXPECT_TRUE(Openable(ok)) << ok;
  for (const char *bad : {"", "file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm",
                          "a.test/1", "http://", "ftp://a.test/", "-e http://a.test"})
    EXPECT_FALSE(Openable(bad)) << bad;
}

// Gaps between neighbours in screen order (the line wraps around).
QList<int> Gaps(QList<TAdPane> p) {
  // A wrapped pane is last on the screen but keeps its place in the list, so the gaps need screen
  // order.
  std::sort(p.begin(), p.end(), [](const TAdPane &a, const TAdPane &b) { return a.Left < b.Left; });
  QList<int> gaps;
  for (int i = 1; i < p.size(); ++i)
    gaps.append(p[i].Left - (p[i - 1].Left + p[i - 1].Width));
  return gaps;
}

TEST(AdTicker, GapsStayTenAlsoAcrossTheWrap) {
  QList<TAdPane> panes = Place({30, 60, 40}, 100);
  // The first pane starts at the bar's width of 100, the next at 100 + 30 + 10 = 140, the third at
  // 140 + 60 + 10 = 210.
  EXPECT_EQ(panes, (QList<TAdPane>{{100, 30}, {140, 60}, {210, 40}}));
  int wraps = 0;
  for (int t = 0; t < 2000; ++t) {
    const QList<TAdPane> before = panes;
    Tick(panes, 100);
    // Steps go to the left, so a Left that has grown marks a pane put behind the last.
    for (int i = 0; i < 3; ++i)
      wraps += panes[i].Left > before[i].Left;
    EXPECT_EQ(Gaps(panes), (QList<int>{10, 10})) << t;
  }
  EXPECT_GT(wraps, 6) << "every pane wrapped a few times";
}

TEST(AdTicker, AHundredPanes) {
  const QList<TAdPane> panes = Place(QList<int>(100, 20), 500);
  ASSERT_EQ(panes.size(), 100);
  // Each pane takes 20 + 10 pixels, so the last starts at 500 + 2970 = 3470.
  EXPECT_EQ(panes.last().Left, 500 + 99 * 30);
}

} // namespace
