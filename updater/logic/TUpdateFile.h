// One entry of the update list and the rules that decide whether the local
// file is current.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

// Compares two version texts: when both are dotted numbers ("1.0.3.25") they
// are compared number by number (missing parts count as 0); otherwise byte by
// byte from the left. Result < 0, 0 or > 0.
int CompareVersionText(const QString &a, const QString &b);

// Reads a list's DateTime: "yyyy-MM-dd HH:mm:ss" or "yyyy/M/d H:mm:ss" (local
// time; the time part may be left off). Invalid QDateTime when unreadable.
QDateTime ParseListDateTime(const QString &text);

// How the list decides whether the local file is current (ChkType). The
// list's number is kept: any other value means the file is always created.
enum class TChkType : uint8_t {
  ctAlways = 0,   // (and every number without a name) always to be created
  ctVersion = 1,  // by version text
  ctDateTime = 2, // by file time
  ctSize = 3      // by size
};

// How a downloaded file is installed (UpdateType), by the list's number.
enum class TUpdateType : uint8_t {
  utCopy = 0,         // put in place
  utCopyRun = 1,      // put in place, then run with CmdLine
  utCopyRegister = 2, // put in place, then registered as a COM server
  utZip = 3,          // a zip archive, extracted; FileName is the file taken out
  utDatabase = 4,     // a database file left in "Update" for the database updater
  utDatabaseToo = 5,  // the same
  utUnknown = 255     // a list number outside 0..255; 6..254 are kept as read
};
// Whether file is (or would be, by its name) code that running or loading
// executes: an ELF object or a script by its first bytes, a file with an
// execute bit, or a shared library by name.
bool LooksLikeCode(const QString &file);

// utDatabase and utDatabaseToo.
bool IsDatabaseType(TUpdateType type);
// One of the types above other than utUnknown (6..254 are not either).
bool IsKnownType(TUpdateType type);

class TUpdateFile {
public:
  enum TLocalState : uint8_t { lsNeedUpdate = 0, lsCurrent = 1, lsCreate = 2 };
  enum TDownloadState : uint8_t { dsNone = 0, dsDone = 1, dsFailed = 2 };

  TChkType ChkType = TChkType::ctAlways;
  TUpdateType UpdateType = TUpdateType::utCopy;
  QString FileName;
  QString LocalFile;  // BaseFolder + DestFile (empty when the entry is refused)
  QString TempFile;   // BaseFolder + "Update/" + DestFile (empty when refused)
  QString SourceURL;  // server base address + FileURL
  QString BaseFolder; // Updexa's folder, ending in "/"
  QString IniFile;    // BaseFolder + "App.ini"
  QDateTime DateTime;
  QString Version;
  int64_t FileSize = 0;
  QString CmdLine;
  TLocalState LocalState = lsCreate;
  TDownloadState DownloadState = dsNone;
  QStringList DBList; // "path?version" records of the DB<n> sections

  // Raw SHA-256 of the file from the list's SHA256 element (empty = none given).
  QByteArray Sha256;
  // Why the entry may not be downloaded or installed (a path leaving the
  // folder, a malformed SHA256, ...); empty for a usable entry. Set by the
  // analysis; such an entry is listed but fails its download and install.
  QString Refused;
  // Set by the analysis of a signed list: the digest, not ChkType, decides
  // whether the local file (and a download in "Update") is current.
  bool DigestDecides = false;
  // utZip: the file an earlier installation try took out of the
  // archive (the archive is deleted once extracted), for a retry.
  QString Extracted;

  // Sets LocalFile and TempFile from a list's DestFile ("\" read as "/").
  // A path that is absolute, contains "..", or resolves outside BaseFolder
  // (or its "Update" folder) leaves them empty and sets Refused.
  void SetDestFile(const QString &destFile);

  // Sets LocalState and DownloadState from the disk (see the class rules),
  // with the DBList in place (LoadDBList, or the analysis's records).
  void Check();
  QString LocalStateText() const;    // "需要更新" / "不需更新" / "需要创建"
  QString DownloadStateText() const; // "未下载" / "下载完成" / "下载失败"
  // The list's text of this entry: FileName + "    版本: " + Version.
  QString ItemText() const;
  // The date part shown in the list ("yyyy-MM-dd"; empty when invalid).
  QString DateText() const;

  // Rebuilds DBList from IniFile's DBCount and DB<n> sections (TAppSettings).
  void LoadDBList();
  // Recorded version of a database file path (ASCII case-insensitive); empty
  // when none is recorded.
  QString DBVersionOf(const QString &path) const;
};
