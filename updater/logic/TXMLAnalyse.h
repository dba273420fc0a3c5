// Fetches the update list from a server, checks its signature and turns it
// into TUpdateFile entries.
#pragma once

#include "TTransfer.h"
#include "TUpdateFile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// The entries to update, in list order, owned by the caller.
using TUpdateList = std::vector<std::unique_ptr<TUpdateFile>>;
// A list shared by the wizard and the step at work on it: while a step runs,
// only the step touches its entries.
using TSharedUpdateList = std::shared_ptr<TUpdateList>;

// Why a list cannot be used.
enum class TListFault {
  lfNone,       // usable
  lfMissing,    // no list file
  lfUnreadable, // unreadable, too large, not XML, or a bad entry
  lfUnsigned,   // a key is trusted, and the signature is missing or invalid
  lfRefused     // validly signed, but older than a list accepted before, or expired
};

// What the analysis of a list gives: the entries that need work, or why
// there are none to use.
struct TListResult {
  TListFault Fault = TListFault::lfNone;
  QString Error;       // why, in words; for lfRefused the user's message
  TUpdateList Entries; // in list order, owned by the caller (lfNone only)
  bool Ok() const { return Fault == TListFault::lfNone; }
  explicit operator bool() const { return Ok(); }
  static TListResult Failed(TListFault fault, const QString &error);
};

class TXMLAnalyse : public QObject {
  Q_OBJECT
public:
  explicit TXMLAnalyse(QObject *parent = nullptr);

  TTransferRun Transfer; // fetches the list (TTransfer::Run)
  QString ServerURL;     // ends in "/"
  QString LocalPath;     // ends in "/"
  QString ListURL;       // address of the list
  QString ListFile;      // local path of the list
  // Trusted Ed25519 public keys (32 raw bytes each; none = lists are not
  // verified, and only data files may be updated). With keys, ListFile +
  // ".sig" must hold a valid signature of ListFile by one of them (the file
  // holds one to three signatures of 64 bytes, for a change of keys).
  QList<QByteArray> Keys;
  // The DB<n> records of "App.ini" (TAppSettings::DBList); read from
  // LocalPath + "App.ini" once per analysis when not given.
  std::optional<QStringList> DBList;
  // With a key, what the list must not go below: the highest ListVersion
  // accepted before, and the installed program's name and version (no
  // signed list may lower them or put an older version over an executable).
  int64_t AcceptedListVersion = 0;
  QString AppMainExe;
  QString AppVersion;
  // The ListVersion of the last list analysed (0 when unsigned or none).
  int64_t ListVersion = 0;

  void SetServerURL(const QString &url);    // appends "/" when missing
  void SetLocalPath(const QString &folder); // appends "/" when missing
  // Longest texts a list may hold: paths (FileName, DestFile, FileURL) and
  // the other fields; a longer one makes the list malformed.
  static constexpr qsizetype kMaxPathBytes = 4096; // PATH_MAX
  static constexpr qsizetype kMaxTextBytes = 4096;

  // Fetches ListURL into ListFile (with keys also ListURL + ".sig" into
  // ListFile + ".sig"), blocking the thread of link's work. Fails without
  // Transfer or when every try of the list failed; the error is that of the
  // last download made (the signature's, when the list came).
  TTransferResult DownloadList(const TWorkLink &link);
  // lfMissing when ListFile is missing; otherwise Analyse.
  TListResult LoadList();
  // Reads ListFile (encoding as declared, "GB2312" read as GBK), checks the
  // signature when keys are set, and gives the entries that need work. The
  // first bad entry fails the whole list (lfUnreadable), as does a document
  // that declares entities or holds an over-long text, an invalid signature
  // (lfUnsigned) and a signed list that is older than AcceptedListVersion or
  // expired (lfRefused). Every entry that may not be installed is refused
  // here, never after its download: a path leaving the folder, a missing
  // digest or a lowered version in a signed list, code in an unverified one.
  // In a signed list the digest decides whether a file is current.
  TListResult Analyse();

private:
  // lfNone when the signed list's stamp may be used (ListVersion set).
  TListResult CheckStamp(struct _xmlNode *root);
  // Why a signed entry would take a version back ("" when it does not).
  QString Rollback(const TUpdateFile &entry) const;
  // Why an entry of an unverified list may not be installed: it would run
  // or load, or replace a program ("" for a data file).
  QString CodeWithoutKey(const TUpdateFile &entry) const;

signals:
  // One step of the analysis: entry current of count (1-based).
  void analyse(int count, int current);
  // A line for the update log (entries refused by the safety rules).
  void logLine(const QString &text);
};
