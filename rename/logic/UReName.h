// Naming rules of the batch renamer: the name file, name series, unique names
// and the names a rename may carry. No windows here.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

// AppFolder-style folder (ending in "/") + "NameFile.dat".
QString NameFilePath(const QString &appFolder);
// AppFolder-style folder + the undo journal's file name.
QString JournalFilePath(const QString &appFolder);

// Lines of a text: CR LF, LF or a lone CR end a line; a final line break adds
// no empty line (as an edit control counts its lines).
QStringList SplitNameLines(const QString &text);
// The lines, each followed by CR LF.
QString NameFileText(const QStringList &lines);
// The lines of a name file's bytes: UTF-8 or GBK as DecodeText decides (a
// byte-order mark first, UTF-16 included). A line that is not text in that
// encoding is kept as its bytes (plat::NameFromBytes), so a rename gives
// exactly those bytes.
QStringList NameFileLines(const QByteArray &bytes);
// The bytes that NameFileLines reads back as lines: UTF-8, names that are not
// UTF-8 as their bytes; a UTF-8 mark first when the bytes alone would read
// otherwise.
QByteArray NameFileBytes(const QStringList &lines);
// Reads the name file (NameFileLines). False when it is missing or cannot be
// read; lines are left alone then.
bool ReadNameFile(const QString &file, QStringList &lines);
// Replaces the name file atomically (its folder is created first). False on
// any failure; the old file then stays.
bool SaveNameFile(const QString &file, const QStringList &lines);
// The name file's lines as the editor shows them and back: a line kept as its
// bytes shows in its readable form (plat::NameForDisplay), and that form,
// left as it was, gets the bytes back on saving; other lines are text as
// they are. A readable form that two different lines share stays text.
class TShownNames {
public:
  QStringList Show(const QStringList &lines);
  QStringList Back(const QStringList &shown) const;

private:
  QHash<QString, QString> m_bytesOf; // readable form -> the line (empty: shared)
};

// The lines "保存旧名" writes: each entry without its extension.
QStringList OldNameLines(const QStringList &sources);

// Whether a file system entry (file, folder, link, even a dangling one) is there.
bool EntryExists(const QString &path);
// path when nothing is there, else folder + base + "_" + N + extension for the
// first N = 1, 2, ... that is free.
QString UniqueFileName(const QString &path);
// As UniqueFileName for a name inside some folder, with the existence test given.
QString UniqueNameBy(const QString &name, const std::function<bool(const QString &)> &exists);
// A name a rename may give: not empty, no "/" or NUL, not "." or "..".
bool IsAcceptableName(const QString &name);
// "." + the answer upper-cased (ASCII only): what "去除后缀" compares with.
QString KillSuffixExt(const QString &answer);

enum class TSeriesResult {
  Ok,
  LastBelowFirst, // "数字起始位数字有误"
  TooMany         // more names than kMaxSeriesNames
};
constexpr qint64 kMaxSeriesNames = 1000000;
// prefix + n zero-filled to width (0: unchanged) for n = first..last.
TSeriesResult BuildNameSeries(const QString &prefix, int first, int last, int width,
                              QStringList &names);

// Program and arguments that open file in the user's text editor: $VISUAL split
// into arguments (quotes group); else xdg-open (xdgOpen: its path, empty when
// missing); else $EDITOR, only when a terminal is there to show it (vi started
// from a desktop shows nothing). The file is always one argument of its own,
// never part of a command line. Empty when nothing is there.
QStringList TextEditorCommand(const QString &visual, const QString &xdgOpen, const QString &editor,
                              bool hasTerminal, const QString &file);
