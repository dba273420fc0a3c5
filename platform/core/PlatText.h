// The encoding of text that does not declare one (name files, INI files,
// XML without an encoding declaration, names on disk). Copies made on Windows
// write GBK; short GBK texts are often valid UTF-8 as well ("图片" is
// cd bc c6 ac, which UTF-8 reads as "ͼƬ"), so validity alone cannot decide.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace plat {

enum class TTextEncoding { Utf8, Gbk, Utf16LE, Utf16BE };

// A byte-order mark first; then text that is only valid in one of UTF-8 and
// GBK is that one; text valid in both is read the way whose non-ASCII
// characters are less often rare ones (GBK's extension areas on one side,
// scripts outside the common blocks on the other); a tie goes to the
// detector's guess, UTF-8 unless it says GB. bomLength gets the mark's size.
TTextEncoding DetectTextEncoding(QByteArrayView bytes, int *bomLength = nullptr);
// The bytes as text by DetectTextEncoding, the mark dropped; bytes GBK cannot
// decode become U+FFFD.
QString DecodeUndeclaredText(QByteArrayView bytes);
// GBK bytes as text (undecodable sequences become U+FFFD); strict: false and
// text untouched when any sequence is not GBK.
QString GbkToText(QByteArrayView bytes);
bool GbkToTextStrict(QByteArrayView bytes, QString &text);

// Whether bytes are valid UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF).
bool IsValidUtf8(QByteArrayView bytes);
// Length of the valid UTF-8 sequence at p (end excluded) with its code point
// in cp, or 0 when the bytes there are not one (as IsValidUtf8 judges).
int Utf8SequenceAt(const unsigned char *p, const unsigned char *end, char32_t &cp);

} // namespace plat
