/*
 * Reads the X root window over one xcb connection, opened in the constructor and closed in the
 * destructor. CountMarker polls a sparse grid for a colour; Grab copies the whole screen into an
 * image, which BoundsOf then searches without needing the server. CountMarker and Grab use the
 * connection unchecked and assume four bytes a pixel, so call them only when Ok() is true.
 */
#include "RootScreen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

bool TMarker::Matches(int pr, int pg, int pb) const {
  // The limits are inclusive: 0xc0 (192) with tolerance 40 accepts 152 to 232.
  return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance &&
         std::abs(pb - b) <= tolerance;
}

TRootScreen::TRootScreen() {
  m_conn = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even on failure, and it must still be disconnected; the null
  // then tells Ok() and the destructor.
  if (xcb_connection_has_error(m_conn)) {
    xcb_disconnect(m_conn);
    m_conn = nullptr;
    return;
  }
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
  m_root = screen->root;
  m_width = screen->width_in_pixels;
  m_height = screen->height_in_pixels;
  // 24-bit colour in 32-bit pixels, blue first: what Xvfb -screen WxHx24 gives.
  m_depthOk = screen->root_depth == 24;
}

TRootScreen::~TRootScreen() {
  if (m_conn)
    xcb_disconnect(m_conn);
}

int TRootScreen::CountMarker(const TMarker &marker) {
  std::vector<xcb_get_image_cookie_t> rows;
  // All requests go out before the first reply is awaited, so the rows share about one round trip.
  // A 1280x720 screen gives 45 rows of 160 samples.
  for (int y = 8; y < m_height; y += 16)
    rows.push_back(xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, int16_t(y),
                                 uint16_t(m_width), 1, ~0u));
  int count = 0;
  for (const xcb_get_image_cookie_t &cookie : rows) {
    xcb_get_image_reply_t *reply = xcb_get_image_reply(m_conn, cookie, nullptr);
    if (!reply)
      continue;
    const uint8_t *px = xcb_get_image_data(reply);
    const int n = xcb_get_image_data_length(reply) / 4;
    for (int x = 0; x < n; x += 8)
      if (marker.Matches(px[4 * x + 2], px[4 * x + 1], px[4 * x]))
        ++count;
    free(reply);
  }
  return count;
}

QImage TRootScreen::Grab() {
  QImage out(m_width, m_height, QImage::Format_RGB32);
  // In bands: one request may not exceed the server's request size.
  constexpr int kBand = 64;
  for (int y = 0; y < m_height; y += kBand) {
    // The last band may be shorter: 720 rows make eleven of 64 and one of 16.
    const int h = std::min(kBand, m_height - y);
    xcb_get_image_reply_t *reply =
        xcb_get_image_reply(m_conn,
                            xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, int16_t(y),
                                          uint16_t(m_width), uint16_t(h), ~0u),
                            nullptr);
    if (!reply)
      return {};
    const uint8_t *px = xcb_get_image_data(reply);
    for (int row = 0; row < h; ++row)
      std::memcpy(out.scanLine(y + row), px + size_t(row) * m_width * 4, size_t(m_width) * 4);
    free(reply);
  }
  return out;
}

QRect TRootScreen::BoundsOf(const QImage &screen, const TMarker &marker) {
  // A null QRect united with a pixel's rectangle becomes that rectangle, so the first match needs
  // no special case.
  QRect box;
  for (int y = 0; y < screen.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
    for (int x = 0; x < screen.width(); ++x)
      if (marker.Matches(qRed(line[x]), qGreen(line[x]), qBlue(line[x])))
        box |= QRect(x, y, 1, 1);
  }
  return box;
}
