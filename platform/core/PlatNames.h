// File names and command-line arguments as the kernel holds them: bytes with
// no promised encoding. Names made on Windows copies are often GBK, which is
// not UTF-8, and QString's own conversions turn such bytes into U+FFFD for
// good. These functions carry any byte string through QString and back
// unchanged; every call that hands a path to the system goes through
// NameToBytes, every name read from it through NameFromBytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

class QUrl;

namespace plat {

// Bytes to text without loss: valid UTF-8 decodes as usual; each byte of an
// invalid sequence becomes the lone low surrogate U+DC00 + byte (U+DC80 to
// U+DCFF), which decoding valid UTF-8 never yields.
QString NameFromBytes(QByteArrayView bytes);
// The exact inverse of NameFromBytes. Text that did not come from it encodes
// as UTF-8 (a lone surrogate outside U+DC80..U+DCFF becomes U+FFFD).
QByteArray NameToBytes(QStringView text);
// Whether text holds bytes that are not UTF-8 (NameFromBytes' escapes).
bool NameHasRawBytes(QStringView text);

// The readable form of a name for showing it and for writing it into text
// files: the name read as GBK when it is valid GBK and either not UTF-8 or
// more likely GBK by DetectTextEncoding; otherwise UTF-8, each stray byte
// shown as "\xNN" so that different names never look the same.
QString NameForDisplay(QByteArrayView bytes);
QString NameForDisplay(QStringView text);

// The arguments as main() received them (after QApplication took its own),
// each through NameFromBytes; QCoreApplication::arguments() decodes lossily.
QStringList ArgumentsFromArgv(int argc, const char *const *argv);

// A "file://" address's path (percent-encoded bytes decoded raw) as a name
// text; empty when url is not a local file address.
QString NameFromFileUrl(QByteArrayView url);
// What a dropped or passed address names: a local file's lossless name (from
// its encoded form: QUrl::toLocalFile decodes lossily), any other address as
// it is written.
QString NameFromUrl(const QUrl &url);
// The "file://" address of a path, every byte outside the unreserved set
// percent-encoded, so names that are not UTF-8 keep their bytes.
QByteArray FileUrlFromName(QStringView path);

} // namespace plat
