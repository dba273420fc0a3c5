// Shared routines of every program: strings, INI values, version information
// and processes. Stateless free functions; text is UTF-8 in QString.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>

#include "TResult.h"

// The ten version strings of an executable, in their fixed order.
struct TVersion {
  QString CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
      OriginalFilename, ProductName, ProductVersion, Comments;
};

// ASCII-only upper-casing: a-z become A-Z, every other character stays.
QString AsciiUpper(const QString &text);

// INI files: sections and keys compared without case (ASCII), CRLF lines,
// written as UTF-8 and replaced atomically; a file that is not UTF-8 is read
// as GBK (DecodeText decides). Reads never fail (the default); a write that
// cannot replace the file says why ("无法写入 FILE: reason").
TStatus WriteIniValue(const QString &iniFile, const QString &section, const QString &key,
                      const QString &value);
QString ReadIniValue(const QString &iniFile, const QString &section, const QString &key,
                     const QString &defaultValue);

// A run of writes to one INI file that stops at the first one that fails;
// the keys written before it stay.
class TIniWrites {
public:
  explicit TIniWrites(QString iniFile) : m_file(std::move(iniFile)) {}
  void Put(const QString &section, const QString &key, const QString &value) {
    if (m_status)
      m_status = WriteIniValue(m_file, section, key, value);
  }
  const TStatus &Status() const { return m_status; }

private:
  QString m_file;
  TStatus m_status;
};

// Text of a file or reply that declares no encoding: a byte-order mark
// decides; else UTF-8 or GBK (files from older copies), whichever reads as
// more likely text when the bytes are valid in both (plat::DetectTextEncoding).
QString DecodeText(const QByteArray &bytes);
// UTF-8 bytes of text that DecodeText reads back as the same text: a
// byte-order mark first only when the bytes alone would read otherwise (text
// that looks more like GBK, such as U+FFFD runs from undecodable bytes).
QByteArray EncodeText(const QString &text);
// GBK bytes as text (undecodable bytes become U+FFFD).
QString DecodeGbk(const QByteArray &bytes);
// GBK bytes of text; characters GBK cannot hold become '?' and clear *lossless.
QByteArray EncodeGbk(const QString &text, bool *lossless = nullptr);

QStringList SplitText(const QString &text, QChar separator);
void SplitFirst(const QString &text, QChar separator, QString &left, QString &right);
void SplitDelimited(QStringList &list, const QString &text, QChar delimiter);
bool TextInList(const QString &text, const QStringList &list);
QString DateDigits(const QDateTime &value); // "yyyyMMdd"
QString TimeDigits(const QDateTime &value); // "HHmmss"
// Whether the text fits a signed 32-bit integer (optional sign, digits).
bool IsInteger(QStringView text);
inline bool IsInteger(const QString &text) {
  return IsInteger(QStringView(text));
}
void ReplaceEvery(QString &text, const QString &oldText, const QString &newText);
QString PadText(const QString &text, const QString &side, int width, const QString &pad);

// Folder of the running executable, ending in "/".
QString AppFolder();

// xdg-open for documents, folders and http/https addresses; executables are
// started directly. Never through a shell. Results: whether the start worked.
bool ShellRun(const QString &target);
// The common start of ShellRun, ShellOpen and LaunchFile: an executable target
// gets parameters and runs in folder (empty = ours); others go to xdg-open.
bool StartWithShell(const QString &target, const QStringList &parameters, const QString &folder);
// show has no counterpart on Linux (another program's window cannot be
// started hidden) and is ignored.
bool ShellOpen(const QString &target, bool show);
// Splits the command line by the double-quote rules (quotes group and are
// removed) and starts the first token directly with the rest as arguments.
// Descriptors are not inherited. With wait, blocks until the child ends.
bool RunProcess(const QString &commandLine, bool wait, bool show);
// The argument splitting RunProcess uses.
QStringList SplitCommandLine(const QString &commandLine);

// Ends this user's processes whose executable file name equals exeName
// (compared lower-cased): SIGTERM, then SIGKILL after graceMs.
void KillProcessByName(const QString &exeName, int graceMs = 3000);
// As above but only processes whose executable is the file exePath names
// (links and "." resolved).
void KillProcessByPath(const QString &exePath, int graceMs = 3000);

// The version block of the running executable; without one every field is
// "版本信息不可用".
TVersion ReadVersionBlock();
// The version block of any ELF file; false (fields empty) without one.
bool ReadVersionBlockOf(const QString &file, TVersion &version);
// The four version numbers of a file; false and zeros without a version block.
bool ReadFileVersion(const QString &file, uint16_t &major, uint16_t &minor, uint16_t &release,
                     uint16_t &build);
