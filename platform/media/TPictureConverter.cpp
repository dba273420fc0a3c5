#include "TPictureConverter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>

namespace {

constexpr int kPool = 4; // frames on their way to the window and the one shown
// The colour matrix's fixed point: 256ths for 8-bit pictures (the usual
// converter's), 65536ths for deeper ones.
constexpr double kUnit8 = 256.0, kUnitDeep = 65536.0;

// The colour matrix as the usual converter applies it to 8-bit pictures, so
// that the picture is the same as the tools' to the last bit: each sample
// centred on 128 and widened to 16 bits by repeating its byte, multiplied by
// coefficients in 256ths keeping the high 16 bits of each product, summed,
// saturated to a byte. (Its luma offset is folded into the centring, which
// leaves limited-range pictures a little darker than exact; the same here.)
// The same matrix serves the accurate conversion of deeper pictures (the
// usual converter works on them at 16 bits and comes within a step of it).
struct TMatrix {
  int yOffset, cOffset;  // the range's offsets, in the samples' own steps
  int y, rv, gu, gv, bu; // in units (of the 8-bit result) per sample step
};

// The conversion of this picture's colours to full-range RGB, or false when
// its matrix has none (RGB, unknown).
bool MatrixOf(const GstVideoInfo &info, double unit, TMatrix &m) {
  gdouble kr = 0, kb = 0;
  if (!gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb))
    return false;
  gint offset[4], scale[4];
  gst_video_color_range_offsets(info.colorimetry.range, info.finfo, offset, scale);
  if (scale[0] <= 0 || scale[1] <= 0)
    return false;
  const double kg = 1.0 - kr - kb;
  const double ys = 255.0 / scale[0], cs = 255.0 / scale[1];
  auto fixed = [unit](double c) { return int(std::rint(c * unit)); };
  m.yOffset = offset[0];
  m.cOffset = offset[1];
  m.y = fixed(ys);
  m.rv = fixed(2.0 * (1.0 - kr) * cs);
  m.bu = fixed(2.0 * (1.0 - kb) * cs);
  m.gu = fixed(-2.0 * kb * (1.0 - kb) / kg * cs);
  m.gv = fixed(-2.0 * kr * (1.0 - kr) / kg * cs);
  return true;
}

// A sample centred on 128, its byte repeated into 16 bits.
inline int Widened(int sample) {
  return (sample - 128) * 256 + (sample ^ 0x80);
}

// The high 16 bits of a product (rounded down).
inline int High(int w, int c) {
  return (w * c) >> 16;
}

// The planes of a YUV picture as the direct conversion reads them; samples
// of more than 8 bits are 16-bit words of this machine's order.
struct TPlanes {
  const guint8 *y, *u, *v;
  int yStride, uStride, vStride;
  int step;           // samples from one chroma sample to the next (2: interleaved)
  int xShift, yShift; // chroma subsampling
  int depth;          // bits of a sample
};

// Whether the layout is read directly: Y, U and V (no alpha) of one depth up
// to 12 bits, none packed with another into one word, each in the low bits
// of its word.
bool Readable(const GstVideoFormatInfo *f) {
  if (!GST_VIDEO_FORMAT_INFO_IS_YUV(f) || GST_VIDEO_FORMAT_INFO_HAS_ALPHA(f) ||
      GST_VIDEO_FORMAT_INFO_N_COMPONENTS(f) != 3 || GST_VIDEO_FORMAT_INFO_HAS_PALETTE(f) ||
      GST_VIDEO_FORMAT_INFO_IS_TILED(f) || (f->flags & GST_VIDEO_FORMAT_FLAG_COMPLEX))
    return false;
  const int depth = GST_VIDEO_FORMAT_INFO_DEPTH(f, 0);
  const int bytes = depth > 8 ? 2 : 1;
  if (depth < 8 || depth > 12 ||
      (bytes == 2 && G_BYTE_ORDER == G_LITTLE_ENDIAN) !=
          (bytes == 2 && GST_VIDEO_FORMAT_INFO_IS_LE(f)))
    return false;
  for (int c = 0; c < 3; ++c)
    if (GST_VIDEO_FORMAT_INFO_DEPTH(f, c) != guint(depth) ||
        GST_VIDEO_FORMAT_INFO_SHIFT(f, c) != 0 ||
        GST_VIDEO_FORMAT_INFO_PSTRIDE(f, c) !=
            bytes * (c == 0 ? 1 : 1 + (f->plane[1] == f->plane[2])))
      return false;
  return GST_VIDEO_FORMAT_INFO_W_SUB(f, 1) == GST_VIDEO_FORMAT_INFO_W_SUB(f, 2) &&
         GST_VIDEO_FORMAT_INFO_H_SUB(f, 1) == GST_VIDEO_FORMAT_INFO_H_SUB(f, 2) &&
         GST_VIDEO_FORMAT_INFO_W_SUB(f, 1) <= 1 && GST_VIDEO_FORMAT_INFO_H_SUB(f, 1) <= 1;
}

TPlanes PlanesOf(const GstVideoFrame &frame) {
  const GstVideoFormatInfo *f = frame.info.finfo;
  const int bytes = GST_VIDEO_FORMAT_INFO_DEPTH(f, 0) > 8 ? 2 : 1;
  TPlanes p{};
  p.y = static_cast<const guint8 *>(GST_VIDEO_FRAME_COMP_DATA(&frame, 0));
  p.u = static_cast<const guint8 *>(GST_VIDEO_FRAME_COMP_DATA(&frame, 1));
  p.v = static_cast<const guint8 *>(GST_VIDEO_FRAME_COMP_DATA(&frame, 2));
  p.yStride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, 0);
  p.uStride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, 1);
  p.vStride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, 2);
  p.step = GST_VIDEO_FORMAT_INFO_PSTRIDE(f, 1) / bytes;
  p.xShift = GST_VIDEO_FORMAT_INFO_W_SUB(f, 1);
  p.yShift = GST_VIDEO_FORMAT_INFO_H_SUB(f, 1);
  p.depth = GST_VIDEO_FORMAT_INFO_DEPTH(f, 0);
  return p;
}

// The colour terms of one chroma line's n samples (the usual converter takes
// the nearest chroma sample, across and down).
// 16-bit terms for 8-bit pictures (the usual converter's arithmetic), int
// terms for deeper ones (exact).
template <int Step, typename T, typename Term>
void ChromaTerms(const T *__restrict u, const T *__restrict v, int n, const TMatrix &m,
                 Term *__restrict r, Term *__restrict g, Term *__restrict b) {
  for (int i = 0; i < n; ++i) {
    if constexpr (std::is_same_v<Term, qint16>) {
      const int cu = Widened(u[i * Step]), cv = Widened(v[i * Step]);
      r[i] = qint16(High(cv, m.rv));
      g[i] = qint16(High(cu, m.gu) + High(cv, m.gv));
      b[i] = qint16(High(cu, m.bu));
    } else {
      const int cu = u[i * Step] - m.cOffset, cv = v[i * Step] - m.cOffset;
      r[i] = m.rv * cv;
      g[i] = m.gu * cu + m.gv * cv;
      b[i] = m.bu * cu;
    }
  }
}

// One chroma line across the picture's full width, as the usual
// converter's general path widens it: a sample sited on its even pixel
// (cosited) gives the odd pixels the mean of two; one sited between two
// pixels gives each three parts of the nearer sample and one of the other.
template <typename T>
void Across(const T *line, const TPlanes &p, int width, bool cosited, guint16 *__restrict out) {
  const int n = (width + (1 << p.xShift) - 1) >> p.xShift;
  auto c = [&](int i) { return int(line[std::clamp(i, 0, n - 1) * p.step]); };
  if (!p.xShift) {
    for (int x = 0; x < width; ++x)
      out[x] = guint16(c(x));
    return;
  }
  for (int x = 0; x < width; ++x) {
    const int k = x >> 1;
    if (cosited)
      out[x] = guint16(x & 1 ? (c(k) + c(k + 1) + 1) >> 1 : c(k));
    else
      out[x] = guint16((3 * c(k) + c(x & 1 ? k + 1 : k - 1) + 2) >> 2);
  }
}

// The chroma of one picture line, widened across and then down the same way.
template <typename T>
void InterpolatedChroma(const guint8 *plane, int stride, const TPlanes &p, int row, int width,
                        int height, GstVideoChromaSite site, guint16 *__restrict a,
                        guint16 *__restrict b, guint16 *__restrict out) {
  const int lines = (height + (1 << p.yShift) - 1) >> p.yShift;
  const int line = row >> p.yShift;
  const bool hCosited = site & GST_VIDEO_CHROMA_SITE_H_COSITED;
  const bool vCosited = site & GST_VIDEO_CHROMA_SITE_V_COSITED;
  auto lineAt = [&](int l) {
    return reinterpret_cast<const T *>(plane + ptrdiff_t(std::clamp(l, 0, lines - 1)) * stride);
  };
  if (!p.yShift) {
    Across(lineAt(line), p, width, hCosited, out);
    return;
  }
  if (vCosited && !(row & 1)) {
    Across(lineAt(line), p, width, hCosited, out);
    return;
  }
  Across(lineAt(line), p, width, hCosited, a);
  if (vCosited) {
    Across(lineAt(line + 1), p, width, hCosited, b);
    for (int x = 0; x < width; ++x)
      out[x] = guint16((a[x] + b[x] + 1) >> 1);
  } else {
    Across(lineAt(row & 1 ? line + 1 : line - 1), p, width, hCosited, b);
    for (int x = 0; x < width; ++x)
      out[x] = guint16((3 * a[x] + b[x] + 2) >> 2);
  }
}

// Each of the n terms of a subsampled line for both pixels it covers, from
// the back (the terms sit at the front of the same array).
template <typename T> void Spread(T *terms, int n) {
  for (int i = n - 1; i >= 0; --i)
    terms[2 * i] = terms[2 * i + 1] = terms[i];
}

// One line of pixels from its luma and its chroma line's terms.
__attribute__((target_clones("avx2", "default"))) void
Line(const guint8 *__restrict luma, const qint16 *__restrict cr, const qint16 *__restrict cg,
     const qint16 *__restrict cb, int width, int ym, quint32 *__restrict out) {
  for (int x = 0; x < width; ++x) {
    const int y = High(Widened(luma[x]), ym);
    const quint32 r = quint32(std::clamp(y + cr[x], -128, 127) + 128);
    const quint32 g = quint32(std::clamp(y + cg[x], -128, 127) + 128);
    const quint32 b = quint32(std::clamp(y + cb[x], -128, 127) + 128);
    out[x] = 0xff000000u | r << 16 | g << 8 | b;
  }
}

__attribute__((target_clones("avx2", "default"))) void
DeepLine(const guint16 *__restrict luma, const int *__restrict cr, const int *__restrict cg,
         const int *__restrict cb, int width, const TMatrix &m, quint32 *__restrict out) {
  const int yOffset = m.yOffset, ym = m.y;
  for (int x = 0; x < width; ++x) {
    const int y = (luma[x] - yOffset) * ym + (1 << 15);
    const quint32 r = quint32(std::clamp((y + cr[x]) >> 16, 0, 255));
    const quint32 g = quint32(std::clamp((y + cg[x]) >> 16, 0, 255));
    const quint32 b = quint32(std::clamp((y + cb[x]) >> 16, 0, 255));
    out[x] = 0xff000000u | r << 16 | g << 8 | b;
  }
}

} // namespace

TPictureConverter::~TPictureConverter() {
  Reset();
}

void TPictureConverter::Reset() {
  m_pool.clear();
  m_full = QImage();
  if (m_general)
    gst_video_converter_free(m_general);
  m_general = nullptr;
  if (m_hScale)
    gst_video_scaler_free(m_hScale);
  if (m_vScale)
    gst_video_scaler_free(m_vScale);
  m_hScale = m_vScale = nullptr;
  m_scaleFrom = m_scaleTo = QSize();
}

bool TPictureConverter::Direct(const GstVideoInfo &info) {
  if (GST_VIDEO_INFO_IS_INTERLACED(&info) || GST_VIDEO_INFO_WIDTH(&info) <= 0 ||
      GST_VIDEO_INFO_HEIGHT(&info) <= 0 || !Readable(info.finfo))
    return false;
  TMatrix m;
  return MatrixOf(info, kUnit8, m);
}

void TPictureConverter::DirectToBgrx(const GstVideoFrame &frame, uchar *dest, int stride) {
  const TPlanes p = PlanesOf(frame);
  const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
  const bool deep = p.depth > 8;
  TMatrix m{}, dm{};
  MatrixOf(frame.info, kUnit8, m);
  MatrixOf(frame.info, kUnitDeep, dm);
  // Room for the pixel after an odd width's last.
  const size_t n = size_t(width) + 1;
  const int samples = (width + (1 << p.xShift) - 1) >> p.xShift;
  m_terms.resize(n * 3);
  m_deepTerms.resize(deep ? n * 3 : 0);
  qint16 *r = m_terms.data(), *g = r + n, *b = g + n;
  int *dr = m_deepTerms.data(), *dg = dr + n, *db = dg + n;
  // The tools' own fast path for the usual 4:2:0 planes takes the nearest
  // chroma sample; their general path, for every other subsampled layout,
  // interpolates it.
  const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&frame);
  const bool interpolated =
      (p.xShift || p.yShift) && format != GST_VIDEO_FORMAT_I420 && format != GST_VIDEO_FORMAT_YV12;
  if (interpolated)
    m_chroma.resize(n * 4);
  guint16 *one = m_chroma.data(), *two = one + n, *cu = two + n, *cv = cu + n;
  int termsOf = -1; // the chroma line the terms are of
  for (int row = 0; row < height; ++row) {
    const int line = row >> p.yShift;
    const guint8 *u = p.u + ptrdiff_t(line) * p.uStride, *v = p.v + ptrdiff_t(line) * p.vStride;
    const guint8 *luma = p.y + ptrdiff_t(row) * p.yStride;
    auto *out = reinterpret_cast<quint32 *>(dest + ptrdiff_t(row) * stride);
    if (interpolated) {
      const GstVideoChromaSite site = GST_VIDEO_INFO_CHROMA_SITE(&frame.info);
      if (deep) {
        InterpolatedChroma<guint16>(p.u, p.uStride, p, row, width, height, site, one, two, cu);
        InterpolatedChroma<guint16>(p.v, p.vStride, p, row, width, height, site, one, two, cv);
        ChromaTerms<1>(cu, cv, width, dm, dr, dg, db);
      } else {
        InterpolatedChroma<guint8>(p.u, p.uStride, p, row, width, height, site, one, two, cu);
        InterpolatedChroma<guint8>(p.v, p.vStride, p, row, width, height, site, one, two, cv);
        ChromaTerms<1>(cu, cv, width, m, r, g, b);
      }
    } else if (line != termsOf) {
      auto lineTerms = [&](const auto *cu, const auto *cv, const TMatrix &mm, auto *tr, auto *tg,
                           auto *tb) {
        if (p.step == 1)
          ChromaTerms<1>(cu, cv, samples, mm, tr, tg, tb);
        else
          ChromaTerms<2>(cu, cv, samples, mm, tr, tg, tb);
        if (p.xShift)
          for (auto *t : {tr, tg, tb})
            Spread(t, samples);
      };
      if (deep)
        lineTerms(reinterpret_cast<const guint16 *>(u), reinterpret_cast<const guint16 *>(v), dm,
                  dr, dg, db);
      else
        lineTerms(u, v, m, r, g, b);
      termsOf = line;
    }
    if (deep)
      DeepLine(reinterpret_cast<const guint16 *>(luma), dr, dg, db, width, dm, out);
    else
      Line(luma, r, g, b, width, m.y, out);
  }
}

bool TPictureConverter::ToBgrx(const GstVideoFrame &frame, uchar *dest, int stride) {
  if (Direct(frame.info)) {
    DirectToBgrx(frame, dest, stride);
    return true;
  }
  const GstVideoInfo &in = frame.info;
  if (!m_general || !gst_video_info_is_equal(&m_generalIn, &in)) {
    if (m_general)
      gst_video_converter_free(m_general);
    GstVideoInfo out;
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, GST_VIDEO_INFO_WIDTH(&in),
                              GST_VIDEO_INFO_HEIGHT(&in));
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_PAR_N(&out) = GST_VIDEO_INFO_PAR_N(&in);
    GST_VIDEO_INFO_PAR_D(&out) = GST_VIDEO_INFO_PAR_D(&in);
    // The converter changes the layout only: an interlaced picture stays so.
    GST_VIDEO_INFO_INTERLACE_MODE(&out) = GST_VIDEO_INFO_INTERLACE_MODE(&in);
    GST_VIDEO_INFO_FIELD_ORDER(&out) = GST_VIDEO_INFO_FIELD_ORDER(&in);
    m_general = gst_video_converter_new(const_cast<GstVideoInfo *>(&in), &out, nullptr);
    m_generalIn = in;
    m_generalOut = out;
    if (!m_general)
      return false;
  }
  // The converter writes through a frame: one over dest.
  GstVideoFrame to{};
  to.info = m_generalOut;
  to.data[0] = dest;
  GST_VIDEO_INFO_PLANE_STRIDE(&to.info, 0) = stride;
  GST_VIDEO_INFO_PLANE_OFFSET(&to.info, 0) = 0;
  gst_video_converter_frame(m_general, &frame, &to);
  return true;
}

QImage *TPictureConverter::Slot(const QSize &size) {
  // Only a picture nobody else holds is drawn over.
  for (QImage &image : m_pool)
    if (image.size() == size && image.isDetached()) {
      // The last holder's reads of it come before the writes that follow.
      std::atomic_thread_fence(std::memory_order_acquire);
      return &image;
    }
  QImage fresh(size, QImage::Format_RGB32);
  if (fresh.isNull())
    return nullptr;
  // All held (a window that keeps frames): the oldest stays with its
  // holders and the pool takes a new one in its place.
  if (int(m_pool.size()) >= kPool)
    m_pool.erase(m_pool.begin());
  m_pool.push_back(std::move(fresh));
  return &m_pool.back();
}

void TPictureConverter::Scale(const uchar *src, const QSize &from, int srcStride, bool fields,
                              QImage &to) {
  if (from != m_scaleFrom || to.size() != m_scaleTo || fields != m_scaleFields) {
    if (m_hScale)
      gst_video_scaler_free(m_hScale);
    if (m_vScale)
      gst_video_scaler_free(m_vScale);
    // The scaler and settings of the usual scaling element: bilinear, two
    // taps also when shrinking.
    m_hScale = gst_video_scaler_new(GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_SCALER_FLAG_NONE,
                                    2, guint(from.width()), guint(to.width()), nullptr);
    m_vScale = gst_video_scaler_new(GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_SCALER_FLAG_NONE,
                                    2, guint(from.height()), guint(to.height()), nullptr);
    m_scaleFrom = from;
    m_scaleTo = to.size();
    m_scaleFields = fields;
  }
  gst_video_scaler_2d(m_hScale, m_vScale, GST_VIDEO_FORMAT_BGRx, const_cast<uchar *>(src),
                      srcStride, to.bits(), int(to.bytesPerLine()), 0, 0, guint(to.width()),
                      guint(to.height()));
}

QImage TPictureConverter::Convert(const GstVideoFrame &frame, const QSize &out) {
  const QSize own(GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame));
  if (own.isEmpty() || out.isEmpty())
    return {};
  // Written through the pool's own copy, the only one: nothing detaches.
  QImage *slot = Slot(out);
  if (!slot)
    return {};
  if (own == out)
    return ToBgrx(frame, slot->bits(), int(slot->bytesPerLine())) ? *slot : QImage();
  if (m_full.size() != own) {
    m_full = QImage(own, QImage::Format_RGB32);
    if (m_full.isNull())
      return {};
  }
  if (!ToBgrx(frame, m_full.bits(), int(m_full.bytesPerLine())))
    return {};
  // Both fields in this frame, line by line (a mixed stream marks each
  // frame; a stream of one field per buffer has none to keep apart).
  const bool fields =
      GST_VIDEO_FRAME_IS_INTERLACED(&frame) &&
      GST_VIDEO_INFO_INTERLACE_MODE(&frame.info) != GST_VIDEO_INTERLACE_MODE_ALTERNATE;
  Scale(m_full.constBits(), own, int(m_full.bytesPerLine()), fields, *slot);
  return *slot;
}
