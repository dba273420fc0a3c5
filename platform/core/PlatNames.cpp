/*
 * Carries file names through QString and back, and builds display text, arguments and file
 * addresses on top. NameFromBytes and NameToBytes are two halves of one mapping and must change
 * together. The address functions work on raw bytes and use the same pair at their ends, so a name
 * survives percent-encoding.
 */
#include "PlatNames.h"

#include <QUrl>

#include "PlatText.h"

namespace plat {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscape(char16_t c) {
  // A byte below 0x80 is valid UTF-8 by itself, so only 0x80 to 0xFF need an escape: 0xCD is held
  // as U+DCCD.
  return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

QString NameFromBytes(QByteArrayView bytes) {
  QString text;
  text.reserve(bytes.size());
  auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const auto *end = p + bytes.size();
  while (p < end) {
    char32_t cp;
    const int len = Utf8SequenceAt(p, end, cp);
    if (len == 0) {
      // One byte is escaped and decoding resumes at the next, so valid text after a stray byte
      // survives: cd 41 gives U+DCCD and then "A".
      text.append(QChar(char16_t(kEscapeBase + *p)));
      ++p;
      continue;
    }
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      text.append(QChar(char16_t(0xD800 + (v >> 10))));
      text.append(QChar(char16_t(0xDC00 + (v & 0x3FF))));
    } else {
      text.append(QChar(char16_t(cp)));
    }
    p += len;
  }
  return text;
}

QByteArray NameToBytes(QStringView text) {
  QByteArray bytes;
  bytes.reserve(text.size() * 3);
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    char32_t cp = c;
    if (IsEscape(c)) {
      bytes.append(char(c - kEscapeBase));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1].isLowSurrogate()) {
      cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1].unicode() - 0xDC00);
      // The low half goes with its high half, or it would be taken for an escape: U+1F480 is D83D
      // DC80, and DC80 alone is written as byte 0x80.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      bytes.append(char(cp));
    } else if (cp < 0x800) {
      bytes.append(char(0xC0 | (cp >> 6)));
      bytes.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      bytes.append(char(0xE0 | (cp >> 12)));
      bytes.append(char(0x80 | ((cp >> 6) & 0x3F)));
      bytes.append(char(0x80 | (cp & 0x3F)));
    } else {
      bytes.append(char(0xF0 | (cp >> 18)));
      bytes.append(char(0x80 | ((cp >> 12) & 0x3F)));
      bytes.append(char(0x80 | ((cp >> 6) & 0x3F)));
      bytes.append(char(0x80 | (cp & 0x3F)));
    }
  }
  return bytes;
}

bool NameHasRawBytes(QStringView text) {
  for (QChar c : text)
    if (IsEscape(c.unicode()))
      return true;
  return false;
}

QString NameForDisplay(QByteArrayView bytes) {
  return NameForDisplay(QStringView(NameFromBytes(bytes)));
}

QString NameForDisplay(QStringView text) {
  const QByteArray bytes = NameToBytes(text);
  QString gbk;
  if (!NameHasRawBytes(text)) {
    // Valid UTF-8 can still be a GBK name ("图片" is cd bc c6 ac).
    if (DetectTextEncoding(bytes) == TTextEncoding::Gbk && GbkToTextStrict(bytes, gbk))
      return gbk;
    return text.toString();
  }
  // Strict reading fails at the first sequence that is not GBK, so a name that is only partly GBK
  // falls through to the "\xNN" form.
  if (GbkToTextStrict(bytes, gbk))
    return gbk;
  QString shown;
  shown.reserve(text.size() + 16);
  for (QChar c : text) {
    if (IsEscape(c.unicode()))
      shown += QStringLiteral("\\x") + QString::number(c.unicode() - kEscapeBase, 16).toUpper();
    else
      shown += c;
  }
  return shown;
}

QStringList ArgumentsFromArgv(int argc, const char *const *argv) {
  QStringList args;
  args.reserve(argc);
  for (int i = 0; i < argc && argv[i]; ++i)
    args.append(NameFromBytes(QByteArrayView(argv[i])));
  return args;
}

QString NameFromFileUrl(QByteArrayView url) {
  QByteArrayView rest;
  if (url.startsWith("file:///"))
    rest = url.sliced(7);
  else if (url.startsWith("file://localhost/"))
    rest = url.sliced(16);
  else
    return {};
  // Query and fragment are no part of a file's name.
  for (qsizetype i = 0; i < rest.size(); ++i)
    if (rest[i] == '?' || rest[i] == '#') {
      // Cut before decoding, so an encoded %23 or %3F stays part of the name.
      rest = rest.first(i);
      break;
    }
  QByteArray path;
  path.reserve(rest.size());
  for (qsizetype i = 0; i < rest.size(); ++i) {
    // Both digits must lie inside the text. A "%" without them is kept as it is: "%4" stays "%4",
    // while "%CD" becomes one byte.
    const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(rest[i + 2]) : -1;
    if (rest[i] == '%' && lo >= 0) {
      path.append(char(hi * 16 + lo));
      i += 2;
    } else {
      path.append(rest[i]);
    }
  }
  return NameFromBytes(path);
}

QString NameFromUrl(const QUrl &url) {
  if (!url.isLocalFile())
    return url.toString(QUrl::FullyEncoded);
  const QString name = NameFromFileUrl(url.toEncoded());
  // A file address naming another host is left to Qt's own reading.
  return name.isEmpty() ? url.toLocalFile() : name;
}

QByteArray FileUrlFromName(QStringView path) {
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray bytes = NameToBytes(path);
  // The third slash comes from path itself, which must start with one for NameFromFileUrl to
  // accept the result.
  QByteArray url("file://");
  url.reserve(7 + bytes.size() * 3);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // "%", "?" and "#" fall outside this set, so NameFromFileUrl neither decodes nor cuts at one
    // that belongs to the name.
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      url.append(char(b));
    } else {
      url.append('%');
      url.append(hex[b >> 4]);
      url.append(hex[b & 0xF]);
    }
  }
  return url;
}

} // namespace plat
