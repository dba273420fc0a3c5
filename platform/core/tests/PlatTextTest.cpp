/*
 * Checks how text without a declared encoding is recognised and decoded, and how GBK decoding
 * treats bad bytes. A table pairs byte sequences with the encoding and the text expected, and each
 * row goes through detection and decoding separately. A small helper supplies GBK bytes from a
 * fixed map, so the expected values do not depend on the decoder being tested.
 */
#include "PlatText.h"

#include <QList>
#include <gtest/gtest.h>
#include <utility>

using namespace plat;

namespace {

// GBK bytes of the few characters the table uses.
QByteArray Gbk(const char *utf8) {
  QByteArray out;
  const QString text = QString::fromUtf8(utf8);
  for (QChar c : text) {
    // ASCII is the same single byte in GBK.
    if (c.unicode() < 0x80) {
      out.append(char(c.unicode()));
      continue;
    }
    static const QList<std::pair<char16_t, const char *>> map{
        {u'图', "\xCD\xBC"}, {u'片', "\xC6\xAC"}, {u'中', "\xD6\xD0"}, {u'文', "\xCE\xC4"},
        {u'你', "\xC4\xE3"}, {u'好', "\xBA\xC3"}, {u'照', "\xD5\xD5"}};
    // A character missing from the map adds no bytes, so a new case must have its characters
    // entered there first.
    for (const auto &m : map)
      if (m.first == c.unicode())
        out.append(m.second);
  }
  return out;
}

} // namespace

TEST(PlatText, UndeclaredTextIsReadTheLikelyWay) {
  struct Case {
    const char *what;
    QByteArray bytes;
    TTextEncoding enc;
    QString text;
  };
  // Rows with zero bytes state their length, because a plain literal would end at the first one.
  // In the lone high half row, da24 is followed by d245, which is no low half: only da24 becomes
  // U+FFFD and d245 is kept. In the last row d83d and de00 join to U+1F600.
  const QList<Case> cases{
      {"ascii", "img01\r\n", TTextEncoding::Utf8, QStringLiteral("img01\r\n")},
      {"utf-8 mark",
       "\xEF\xBB\xBF"
       "\xCD\xBC\xC6\xAC",
       TTextEncoding::Utf8, QString::fromUtf8("\xCD\xBC\xC6\xAC")},
      {"utf-16 LE mark", QByteArray("\xFF\xFE\x2D\x4E", 4), TTextEncoding::Utf16LE,
       QStringLiteral("中")},
      {"utf-16 BE mark", QByteArray("\xFE\xFF\x4E\x2D", 4), TTextEncoding::Utf16BE,
       QStringLiteral("中")},
      // GBK that is valid UTF-8 too: UTF-8 would read "ͼƬ01".
      {"gbk 图片01", Gbk("图片01\r\n"), TTextEncoding::Gbk, QStringLiteral("图片01\r\n")},
      {"gbk lines", Gbk("图片01\r\n图片02\r\n照片\r\n"), TTextEncoding::Gbk,
       QStringLiteral("图片01\r\n图片02\r\n照片\r\n")},
      {"gbk, not utf-8", Gbk("你好"), TTextEncoding::Gbk, QStringLiteral("你好")},
      {"gbk 中文", Gbk("中文"), TTextEncoding::Gbk, QStringLiteral("中文")},
      {"utf-8 图片", "图片01\r\n", TTextEncoding::Utf8, QStringLiteral("图片01\r\n")},
      {"utf-8 中文", "中文", TTextEncoding::Utf8, QStringLiteral("中文")},
      // Valid GBK as well, with GB2312 characters only on that side.
      {"utf-8 café", "café", TTextEncoding::Utf8, QStringLiteral("café")},
      {"utf-8 Müller", "Müller", TTextEncoding::Utf8, QStringLiteral("Müller")},
      {"utf-8 résumé", "naïve résumé", TTextEncoding::Utf8, QStringLiteral("naïve résumé")},
      {"utf-8 Hangul", "한국", TTextEncoding::Utf8, QStringLiteral("한국")},
      {"utf-8 Cyrillic", "Россия", TTextEncoding::Utf8, QStringLiteral("Россия")},
      {"utf-8 Greek", "Ελλάδα", TTextEncoding::Utf8, QStringLiteral("Ελλάδα")},
      {"neither: bad bytes become U+FFFD", "a\xFF", TTextEncoding::Gbk, QStringLiteral("a\uFFFD")},
      // Halves of a pair alone: no lone surrogate reaches the text.
      {"utf-16 BE, lone high half", QByteArray("\xFE\xFF\xDA\x24\xD2\x45\x00\x41", 8),
       TTextEncoding::Utf16BE, QStringLiteral("\uFFFD\uD245A")},
      // After the mark, U+FEFF is text.
      {"utf-8, two marks", "\xEF\xBB\xBF\xEF\xBB\xBFx", TTextEncoding::Utf8, QStringLiteral("\uFEFFx")},
      {"utf-16 BE, two marks", QByteArray("\xFE\xFF\xFE\xFF\x00x", 6), TTextEncoding::Utf16BE,
       QStringLiteral("\uFEFFx")},
      {"utf-16 BE, lone low half", QByteArray("\xFE\xFF\xDC\x00\x00\x41", 6),
       TTextEncoding::Utf16BE, QStringLiteral("\uFFFDA")},
      {"utf-16 LE, pair kept", QByteArray("\xFF\xFE\x3D\xD8\x00\xDE", 6), TTextEncoding::Utf16LE,
       QString::fromUtf8("\xF0\x9F\x98\x80")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DetectTextEncoding(c.bytes), c.enc);
    EXPECT_EQ(DecodeUndeclaredText(c.bytes), c.text);
  }
}

TEST(PlatText, GbkDecodingStrictAndLenient) {
  // A known value, to show that a failed strict call leaves the text alone even though its first
  // pair, d6 d0, is good.
  QString text = QStringLiteral("untouched");
  EXPECT_FALSE(GbkToTextStrict("\xD6\xD0\xFF", text));
  EXPECT_EQ(text, u"untouched");
  // The literal is split because 'a' is a hex digit and would join the escape before it.
  EXPECT_TRUE(GbkToTextStrict("\xD6\xD0"
                              "a",
                              text));
  EXPECT_EQ(text, u"中a");
  // The bad byte costs one U+FFFD and must not take the following ce with it, or 文 would be lost.
  EXPECT_EQ(GbkToText("\xD6\xD0\xFF\xCE\xC4"), QStringLiteral("中\uFFFD文"));
  // A lead byte with nothing after it also becomes one U+FFFD.
  EXPECT_EQ(GbkToText("\xD6"), QStringLiteral("\uFFFD"));
}
