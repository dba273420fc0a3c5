// Shared routines for files and folders. Folder paths end in "/"; extensions
// carry their dot.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "TResult.h"

// Files (not folders) of one folder, sorted by name. filter "*.*" keeps all,
// otherwise an extension such as ".AVI" compared without case.
QStringList ListFiles(const QString &folder, const QString &filter);
QStringList ListFilesOfTypes(const QString &folder, const QStringList &extensions);
// The chosen files with the files of the same folder that continue their
// numbered or lettered series.
QStringList FindSeriesFiles(const QStringList &files, const QStringList &extensions);
// The steps of the series search, open for tests: FindFollowers adds the
// candidates (names without folder) that continue reference; StripCommonEnds
// cuts the common head and then the common tail off both texts; AddUnique
// appends text unless TextInList finds it.
void FindFollowers(const QString &reference, const QStringList &candidates, QStringList &result);
void StripCommonEnds(QString &a, QString &b);
void AddUnique(const QString &text, QStringList &list);

bool ForceFolder(const QString &path);
QString FileNameOf(const QString &path);
QString FolderOf(const QString &path);
QString FileExtOf(const QString &path);
// Bytes available to the caller on the file system holding path; -1 on error.
int64_t DiskFreeBytes(const QString &path);
bool BmpToJpeg(const QString &bitmapFile, const QString &jpegFile);

// Last-write time, or an invalid QDateTime when missing.
QDateTime FileTimeOf(const QString &file);
int64_t FileSizeOf(const QString &file); // -1 when missing
// "major.minor.release.build"; "0.0.0.0" without version block; a missing
// file fails ("指定文件未找到").
TResult<QString> FileVersionText(const QString &file);

// Attribute bits for HasAttributes (Linux meanings of the old attributes).
enum TFileAttr : unsigned {
  faReadOnly = 0x01, // not writable by its owner
  faHidden = 0x02,   // name starts with a dot
  faDirectory = 0x10,
  faArchive = 0x20,   // a regular file
  faExecutable = 0x80 // any execute bit
};
bool HasAttributes(const QString &file, unsigned bits);

// Copies over the target atomically (temporary file beside it, then rename).
bool CopyFileOver(const QString &source, const QString &target);
// Renames over the target; across file systems copies beside the target and
// renames that. A failed move leaves the old target intact.
bool MoveFileOver(const QString &source, const QString &target);
// Opens a document with its program, or starts an executable with parameters
// (split like RunProcess) in folder. Never through a shell.
bool LaunchFile(const QString &file, const QString &parameters, const QString &folder, bool show);
// Extracts every entry into folder, overwriting; refuses entries that are
// absolute, contain "..", are links, leave the folder or exceed maxTotalBytes
// in all (a refused entry makes the result false).
bool UnzipAll(const QString &folder, const QString &archive,
              int64_t maxTotalBytes = int64_t(4) << 30);

// Bounds of an extraction, counted in real bytes as they are written.
struct TUnzipLimits {
  int64_t MaxTotalBytes = int64_t(4) << 30; // unpacked bytes in all
  // Once more than RatioFrom bytes are unpacked, at most MaxRatio times the
  // archive's own size (0 = no such bound): a "zip bomb" stops early.
  int64_t RatioFrom = 0;
  double MaxRatio = 0;
  // Free space the extraction must leave on the target's file system.
  int64_t KeepFreeBytes = 0;
};
// UnzipAll within limits; why (when given) says what stopped it.
bool UnzipAll(const QString &folder, const QString &archive, const TUnzipLimits &limits,
              QString *why = nullptr);

// Moves source onto folder + relPath without following links: every folder
// level below folder is opened with O_NOFOLLOW (missing levels created, a
// link refused) and the file is renamed relative to the opened folder, so a
// link planted after a check cannot redirect it. A target that is itself a
// link is replaced (the link, never what it names) only when it resolves
// inside folder. False (why set) otherwise; the old target stays on failure.
bool MoveFileIntoFolder(const QString &source, const QString &folder, const QString &relPath,
                        QString *why = nullptr);
// dlopen, call DllRegisterServer, true when it returns 0.
bool RegisterComServer(const QString &file);
// The file manager's properties window (FileManager1.ShowItemProperties).
bool ShowFileProperties(const QString &file);

// Replaces file with bytes atomically (temporary file in the same folder,
// fsync, rename). Returns success; the old file stays on failure.
bool WriteFileAtomic(const QString &file, const QByteArray &bytes);
// Whether a file can be made in folder now (tried for real: permissions,
// read-only mounts and a full disk's inodes all count).
bool FolderWritable(const QString &folder);
// Renames without ever replacing an existing target (RENAME_NOREPLACE).
// Returns 0 or the errno.
int RenameNoReplace(const QString &from, const QString &to);
