#include "PlatText.h"

#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>
#include <uchardet/uchardet.h>

namespace plat {

namespace {

// GBK to UTF-8 by iconv; with strict, false at the first sequence that is not
// GBK, otherwise such a sequence becomes U+FFFD.
bool GbkToUtf8(QByteArrayView in, bool strict, QByteArray &out) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == iconv_t(-1))
    return false;
  out.resize(in.size() * 2 + 4);
  char *src = const_cast<char *>(in.data());
  size_t left = size_t(in.size());
  char *dst = out.data();
  size_t room = size_t(out.size());
  bool ok = true;
  while (left > 0) {
    if (iconv(cd, &src, &left, &dst, &room) != size_t(-1))
      continue;
    if (strict || errno == E2BIG) {
      ok = false;
      break;
    }
    // EILSEQ or EINVAL: one bad byte; a replacement needs 3 bytes, 2 are
    // reserved per input byte and the byte is consumed.
    const qsizetype used = dst - out.data();
    out.resize(out.size() + 4);
    dst = out.data() + used;
    room += 4;
    *dst++ = '\xEF', *dst++ = '\xBF', *dst++ = '\xBD';
    room -= 3;
    ++src, --left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  out.truncate(dst - out.data());
  return ok;
}

bool IsAscii(QByteArrayView bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

struct TRarity {
  qint64 rare = 0, all = 0; // non-ASCII characters
};

// Read as GBK: characters outside GB2312's symbol rows and Han area are what
// UTF-8 bytes turn into; real GBK text rarely holds them.
TRarity GbkRarity(QByteArrayView bytes) {
  TRarity r;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80)
      continue;
    ++r.all;
    const auto trail = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const bool common = ((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7)) &&
                        trail >= 0xA1 && trail <= 0xFE;
    r.rare += !common;
    ++i;
  }
  return r;
}

bool IsCommonCodePoint(char32_t c) {
  return (c >= 0xC0 && c <= 0x17F) ||    // Latin-1 letters, Latin Extended-A
         (c >= 0x391 && c <= 0x3C9) ||   // Greek
         (c >= 0x401 && c <= 0x45F) ||   // Cyrillic
         (c >= 0x2010 && c <= 0x206F) || // punctuation
         (c >= 0x3000 && c <= 0x30FF) || // CJK symbols, kana
         (c >= 0x4E00 && c <= 0x9FFF) || // CJK ideographs
         (c >= 0xAC00 && c <= 0xD7A3) || // Hangul
         (c >= 0xFF01 && c <= 0xFF5E) || // full-width forms
         c == 0xA0 || c == 0xA9 || c == 0xAE || c == 0xB0 || c == 0xB7 || c == 0xD7;
}

// Read as UTF-8 (valid): characters outside the blocks real names and texts
// use are what GBK bytes turn into.
TRarity Utf8Rarity(QByteArrayView bytes) {
  TRarity r;
  const QString text = QString::fromUtf8(bytes);
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (c < 0x80)
      continue;
    if (text[i].isHighSurrogate() && i + 1 < text.size()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    ++r.all;
    r.rare += !IsCommonCodePoint(c);
  }
  return r;
}

bool DetectorSaysGb(QByteArrayView bytes) {
  uchardet_t detector = uchardet_new();
  if (!detector)
    return false;
  bool gb = false;
  if (uchardet_handle_data(detector, bytes.data(), size_t(bytes.size())) == 0) {
    uchardet_data_end(detector);
    const QByteArray name = QByteArray(uchardet_get_charset(detector)).toUpper();
    gb = name.startsWith("GB") || name == "HZ-GB-2312";
  }
  uchardet_delete(detector);
  return gb;
}

} // namespace

TTextEncoding DetectTextEncoding(QByteArrayView bytes, int *bomLength) {
  int bom = 0;
  TTextEncoding enc = TTextEncoding::Utf8;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    bom = 3;
  } else if (bytes.startsWith("\xFF\xFE")) {
    bom = 2, enc = TTextEncoding::Utf16LE;
  } else if (bytes.startsWith("\xFE\xFF")) {
    bom = 2, enc = TTextEncoding::Utf16BE;
  } else if (!IsAscii(bytes)) {
    QByteArray unused;
    const bool utf8 = IsValidUtf8(bytes);
    const bool gbk = GbkToUtf8(bytes, true, unused);
    if (!utf8) {
      enc = TTextEncoding::Gbk;
    } else if (gbk) {
      const TRarity u = Utf8Rarity(bytes), g = GbkRarity(bytes);
      // Fractions compared without division: g.rare/g.all against u.rare/u.all.
      const qint64 gbkSide = g.rare * u.all, utf8Side = u.rare * g.all;
      if (gbkSide < utf8Side || (gbkSide == utf8Side && DetectorSaysGb(bytes)))
        enc = TTextEncoding::Gbk;
    }
  }
  if (bomLength)
    *bomLength = bom;
  return enc;
}

// Qt's UTF-16 decoder passes lone surrogates through; as the other decoders
// do, they become U+FFFD, so the text can be written out again as it reads.
static QString ValidUtf16(QString text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
      ++i;
    else if (c.isSurrogate())
      text[i] = QChar(0xFFFD);
  }
  return text;
}

QString DecodeUndeclaredText(QByteArrayView bytes) {
  int bom = 0;
  const TTextEncoding enc = DetectTextEncoding(bytes, &bom);
  const QByteArrayView body = bytes.sliced(bom);
  switch (enc) {
  // The mark is gone already; a second one is text (U+FEFF), which Qt's
  // decoders would drop as well.
  case TTextEncoding::Utf8:
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)
        .decode(body);
  case TTextEncoding::Gbk:
    return GbkToText(body);
  case TTextEncoding::Utf16LE:
    return ValidUtf16(
        QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::ConvertInitialBom)
            .decode(body));
  case TTextEncoding::Utf16BE:
    return ValidUtf16(
        QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::ConvertInitialBom)
            .decode(body));
  }
  return {};
}

QString GbkToText(QByteArrayView bytes) {
  QByteArray out;
  GbkToUtf8(bytes, false, out);
  return QString::fromUtf8(out);
}

bool GbkToTextStrict(QByteArrayView bytes, QString &text) {
  QByteArray out;
  if (!GbkToUtf8(bytes, true, out))
    return false;
  text = QString::fromUtf8(out);
  return true;
}

int Utf8SequenceAt(const unsigned char *p, const unsigned char *end, char32_t &cp) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  int len;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (end - p < len)
    return 0;
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool IsValidUtf8(QByteArrayView bytes) {
  auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const auto *end = p + bytes.size();
  char32_t cp;
  while (p < end) {
    const int len = Utf8SequenceAt(p, end, cp);
    if (len == 0)
      return false;
    p += len;
  }
  return true;
}

} // namespace plat
