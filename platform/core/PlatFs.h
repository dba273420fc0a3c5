// File-system calls the shared library builds on: renames that never replace
// by surprise, atomic replacement, free space and raw folder listings.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <vector>

namespace plat {

// renameat2(RENAME_NOREPLACE): 0, or the errno (EEXIST when to exists).
int RenameNoReplace(const QString &from, const QString &to);
// rename(2), replacing to atomically: 0 or the errno.
int RenameReplace(const QString &from, const QString &to);

// Writes bytes to a new temporary file beside file, fsyncs it and renames it
// over file; the folder is fsynced too. mode < 0 keeps the old file's mode
// (0644 for a new file). Returns 0 or the errno; the old file stays on failure.
// When file is a symbolic link, the file at the end of its links is replaced
// (beside itself) and the links stay as they are.
int WriteFileAtomic(const QString &file, const char *data, size_t size, int mode = -1);
// The same with the content written by body into the temporary file's
// descriptor as it goes (big files need not be held whole); body returns 0
// or an errno, and on an errno the old file stays.
int WriteFileAtomicWith(const QString &file, const std::function<int(int fd)> &body, int mode = -1);
// write(2) until all of size is written: 0 or the errno.
int WriteAll(int fd, const char *data, size_t size);

// Creates an empty temporary file beside target (".<name>.vidora-XXXXXX",
// the name shortened when it would not fit; 0600, close-on-exec), locked
// (flock) for as long as the descriptor stays open: rename it into place
// before closing it. Returns the descriptor and fills tempPath, or -1.
int CreateTempBeside(const QString &target, QString &tempPath);
// Whether a file name is one CreateTempBeside makes.
bool IsTempName(QByteArrayView name);
// Removes the temporary files CreateTempBeside left in folder (a process
// killed while writing) that no running process holds; the number removed.
int RemoveLeftoverTemps(const QString &folder);
// fsync of the folder holding path (makes a rename durable).
void SyncFolderOf(const QString &path);

// The whole content of a file: 0 or the errno (bytes is then empty).
int ReadWholeFile(const QString &file, QByteArray &bytes);
// unlink(2): 0 or the errno.
int RemoveFile(const QString &file);

// stat(2) through the lossless name: a regular file, a folder, anything.
bool IsRegularFile(const QString &path);
bool IsFolder(const QString &path);
bool PathExists(const QString &path);

// path made absolute against the current folder and cleaned ("." and ".."
// parts), without loss; QFileInfo::absoluteFilePath decodes lossily.
QString AbsoluteName(const QString &path);

// A path as Qt's own file dialogs hand it back: their model decodes names
// that are not UTF-8 lossily (U+FFFD). Each such part is matched against the
// real names of its folder; the lossless path when every part matches exactly
// one name, else path unchanged (it then names no file).
QString NameFromLossyPath(const QString &path);

// Bytes available to the caller (f_bavail) on the file system holding path;
// a path that does not exist yet is looked up through its nearest existing
// folder. -1 on error.
int64_t FreeBytes(const QString &path);

struct DirEntry {
  QByteArray name; // raw bytes as stored
  bool isDir;      // a folder, or a link to one
};
// Every entry of folder except "." and "..", in the order readdir gives them.
// False when the folder cannot be opened.
bool ReadFolder(const QString &folder, std::vector<DirEntry> &entries);

} // namespace plat
