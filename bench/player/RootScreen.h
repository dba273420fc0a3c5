// What the X screen shows, read from the root window: both sides of a
// benchmark are seen the same way, whatever they report themselves.
#pragma once

#include <QImage>
#include <QRect>
#include <xcb/xcb.h>

// A colour and how far a shown pixel may be from it (per channel), for a
// marker that a picture carries.
struct TMarker {
  int r, g, b;
  int tolerance = 40;
  bool Matches(int pr, int pg, int pb) const;
};

class TRootScreen {
public:
  TRootScreen();
  ~TRootScreen();
  TRootScreen(const TRootScreen &) = delete;
  TRootScreen &operator=(const TRootScreen &) = delete;

  bool Ok() const { return m_conn && m_depthOk; }
  // Samples of the marker on a sparse grid (every 8th pixel of every 16th
  // row; rows fetched in one batch), so a poll costs little.
  int CountMarker(const TMarker &marker);
  // The whole screen (RGB32).
  QImage Grab();
  // The bounding box of the pixels that match marker; empty when none.
  static QRect BoundsOf(const QImage &screen, const TMarker &marker);

private:
  xcb_connection_t *m_conn = nullptr;
  xcb_window_t m_root = 0;
  int m_width = 0, m_height = 0;
  bool m_depthOk = false;
};
