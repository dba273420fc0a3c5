// Docking and hiding at a screen edge: the snap table, the hide and show
// moves and the property checks, on a host that is only a rectangle.
#include <gtest/gtest.h>

#include "TKxHideForm.h"

namespace {

struct FakeHost : TDockHost {
  QRect bounds{256, 705, 772, 63};
  QPoint cursor{0, 0};
  QRect monitor{0, 0, 1280, 1024};
  bool topMost = false;
  QRect Bounds() const override { return bounds; }
  void MoveTo(QPoint p) override { bounds.moveTo(p); }
  QPoint Cursor() const override { return cursor; }
  QRect Monitor() const override { return monitor; }
  void SetTopMost(bool on) override { topMost = on; }
};

TEST(KxHideForm, Snap) {
  const TEdges form{256, 705, 1028, 768}; // the mini bar's stored layout
  const int W = 1280, H = 1024;
  struct Case {
    const char *what;
    TEdges proposed, formRect;
    TDockKinds kinds;
    TEdges want;
    TDockPos pos;
  } cases[] = {
      {"top, moving up", {100, 2, 300, 52}, {100, 10, 300, 60}, dkTop, {100, 0, 300, 50}, dpTop},
      {"top with bottom only: snaps, not docked",
       {100, 2, 300, 52},
       {100, 10, 300, 60},
       dkBottom,
       {100, 0, 300, 50},
       dpNone},
      {"top, moving down: no snap",
       {100, 2, 300, 52},
       {100, 0, 300, 50},
       dkTop,
       {100, 2, 300, 52},
       dpNone},
      {"left", {1, 200, 201, 300}, {5, 200, 205, 300}, dkLeft, {0, 200, 200, 300}, dpLeft},
      {"left, moving right: no snap",
       {1, 200, 201, 300},
       {0, 200, 200, 300},
       dkLeft,
       {1, 200, 201, 300},
       dpNone},
      {"right",
       {1078, 200, 1278, 300},
       {1000, 200, 1200, 300},
       dkRight,
       {1080, 200, 1280, 300},
       dpRight},
      {"right, moving left: no snap",
       {1078, 200, 1278, 300},
       {1080, 200, 1280, 300},
       dkRight,
       {1078, 200, 1278, 300},
       dpNone},
      {"bottom", {256, 959, 1028, 1022}, form, dkBottom, {256, 961, 1028, 1024}, dpBottom},
      {"bottom, moving up: no snap",
       {256, 959, 1028, 1022},
       {256, 961, 1028, 1024},
       dkBottom,
       {256, 959, 1028, 1022},
       dpNone},
      {"not near an edge",
       {300, 300, 400, 400},
       {290, 300, 390, 400},
       dkTop | dkBottom,
       {300, 300, 400, 400},
       dpNone},
      {"top wins over left",
       {1, 1, 101, 101},
       {10, 10, 110, 110},
       dkTop | dkLeft,
       {1, 0, 101, 100},
       dpTop},
      {"full width at the bottom docks bottom (last match wins)",
       {0, 961, 1280, 1024},
       {0, 900, 1280, 963},
       dkLeft | dkRight | dkBottom,
       {0, 961, 1280, 1024},
       dpBottom},
      {"exactly ValidSpace away: no snap",
       {3, 200, 203, 300},
       {10, 200, 210, 300},
       dkLeft,
       {3, 200, 203, 300},
       dpNone},
  };
  for (const Case &c : cases) {
    TDockPos pos = dpTop;
    const TEdges got = TKxHideForm::Snap(c.proposed, c.formRect, W, H, 3, c.kinds, pos);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(pos, c.pos) << c.what;
  }
}

TEST(KxHideForm, Properties) {
  FakeHost host;
  TKxHideForm f(host);
  EXPECT_EQ(f.EdgeSpace(), 1);
  EXPECT_EQ(f.ValidSpace(), 3);
  EXPECT_EQ(f.DockPos(), dpNone);
  EXPECT_FALSE(f.AutoDock());
  // Out of range is refused with the component's text and changes nothing.
  for (int bad : {0, 51, -1}) {
    const TStatus set = f.SetEdgeSpace(bad);
    EXPECT_EQ(set.Error(), "请填写1-50以内的数字") << bad;
    EXPECT_EQ(f.EdgeSpace(), 1);
  }
  for (int bad : {2, 51}) {
    const TStatus set = f.SetValidSpace(bad);
    EXPECT_EQ(set.Error(), "请填写3-50以内的数字") << bad;
    EXPECT_EQ(f.ValidSpace(), 3);
  }
  for (int good : {1, 50}) {
    EXPECT_TRUE(f.SetEdgeSpace(good).Ok());
    EXPECT_EQ(f.EdgeSpace(), good);
  }
  for (int good : {3, 50}) {
    EXPECT_TRUE(f.SetValidSpace(good).Ok());
    EXPECT_EQ(f.ValidSpace(), good);
  }
  f.SetAlwaysTop(true);
  EXPECT_TRUE(host.topMost);
  EXPECT_EQ(host.bounds, QRect(256, 705, 772, 63)) << "topmost without a move";
}

// The mini bar in full screen: docked at the bottom, one line left when
// hidden, the whole bar when the pointer touches it.
TEST(KxHideForm, HideAndShowAtTheBottom) {
  FakeHost host;
  TKxHideForm f(host);
  f.SetDockType(dkBottom);
  f.SetAutoDock(true);
  EXPECT_EQ(f.FormRect(), (TEdges{256, 705, 1028, 768}));
  host.bounds = QRect(0, 1024 - 63 + 3, 1280, 63); // as shown: full width
  f.SetDockPos(dpBottom);

  host.cursor = QPoint(600, 730); // inside FormRect: stays
  f.SetFormHide();
  EXPECT_FALSE(f.Hidden());
  EXPECT_EQ(host.bounds.top(), 964);

  host.cursor = QPoint(1028, 730); // the right border counts as outside
  f.SetFormHide();
  EXPECT_TRUE(f.Hidden());
  EXPECT_EQ(host.bounds.top(), 1023);

  f.MouseEnter();
  EXPECT_FALSE(f.Hidden());
  EXPECT_EQ(host.bounds.top(), 1024 - 63);
  host.cursor = QPoint(20, 1000);
  f.MouseLeave();
  EXPECT_EQ(host.bounds.top(), 1023);

  // Between two controls: a leave and an enter; inside FormRect no hiding.
  f.MouseEnter();
  host.cursor = QPoint(300, 720);
  f.MouseLeave();
  f.MouseEnter();
  EXPECT_EQ(host.bounds.top(), 1024 - 63);
  EXPECT_EQ(f.FormRect(), (TEdges{256, 705, 1028, 768})) << "program moves keep FormRect";

  // A second monitor below-right: its own geometry and offset count.
  host.monitor = QRect(1280, 0, 1920, 1080);
  host.bounds = QRect(1280, 1080 - 63, 1920, 63);
  host.cursor = QPoint(1400, 500);
  f.SetFormHide();
  EXPECT_EQ(host.bounds.top(), 1079);
}

TEST(KxHideForm, DraggedToAnEdge) {
  FakeHost host;
  host.bounds = QRect(300, 300, 200, 60);
  TKxHideForm f(host);
  f.SetDockType(dkBottom);
  f.SetAutoDock(true);
  int docked = 0;
  f.DockEvent = [&](TDockPos p) {
    EXPECT_EQ(p, dpBottom);
    ++docked;
  };
  // Dragged to the top edge: snaps, but with bottom docking only it never hides.
  EXPECT_EQ(f.Moving(QRect(300, 1, 200, 60)), QRect(300, 0, 200, 60));
  EXPECT_EQ(f.DockPos(), dpNone);
  f.MouseLeave();
  EXPECT_FALSE(f.Hidden());
  EXPECT_EQ(docked, 0);
  // Down to the bottom: docked, the event runs.
  f.Moving(QRect(300, 500, 200, 60));
  EXPECT_EQ(f.Moving(QRect(300, 962, 200, 60)), QRect(300, 964, 200, 60));
  EXPECT_EQ(f.DockPos(), dpBottom);
  EXPECT_EQ(docked, 1);
  int hides = 0;
  f.OnHideForm = [&](TDockPos) { ++hides; };
  host.cursor = QPoint(10, 10);
  host.bounds = QRect(300, 964, 200, 60);
  f.MouseLeave();
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(host.bounds.top(), 964) << "the handler replaces the built-in move";
  f.SetAutoDock(false);
  EXPECT_EQ(f.DockPos(), dpNone);
}

} // namespace
