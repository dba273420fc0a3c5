// Fetches the update list from a server, checks its signature and turns it
// into TUpdateFile entries.
#pragma once

#include "TUpdateFile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TTransfer;

// Raised by Analyse/LoadList for an unreadable, malformed, badly signed or
// otherwise unusable list; the wizard shows its read-error message.
class EAnalyseError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The list's signature is missing or does not verify under the trusted key.
class ESignatureError : public EAnalyseError {
public:
  using EAnalyseError::EAnalyseError;
};

// A validly signed list that may not be used: older than a list accepted
// before (a replay) or past its expiry date. what() is the user's message.
class EListRefused : public EAnalyseError {
public:
  using EAnalyseError::EAnalyseError;
};

// The entries to update, in list order, owned by the caller.
using TUpdateList = std::vector<std::unique_ptr<TUpdateFile>>;

class TXMLAnalyse : public QObject {
  Q_OBJECT
public:
  explicit TXMLAnalyse(QObject *parent = nullptr);

  TTransfer *Transfer = nullptr; // fetches the list; not owned
  QString ServerURL;             // ends in "/"
  QString LocalPath;             // ends in "/"
  QString ListURL;               // address of the list
  QString ListFile;              // local path of the list
  // Trusted Ed25519 public key (32 raw bytes; empty = lists are not signed).
  // With a key, ListFile + ".sig" must hold a valid signature of ListFile.
  QByteArray PublicKey;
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
  // Fetches ListURL into ListFile (with a key also ListURL + ".sig" into
  // ListFile + ".sig"); false without Transfer or when every try failed.
  bool DownloadList();
  // std::nullopt when ListFile is missing; otherwise Analyse (which throws).
  std::optional<TUpdateList> LoadList();
  // Reads ListFile (encoding as declared, "GB2312" read as GBK), checks the
  // signature when a key is set, and returns the entries that need work.
  // Throws EAnalyseError for the first bad entry, ESignatureError for an
  // invalid signature, EListRefused for a signed list that is older than
  // AcceptedListVersion or expired. Entries of a signed list that would
  // lower a version are returned refused.
  TUpdateList Analyse();

private:
  void CheckStamp(struct _xmlNode *root);
  // Why a signed entry would take a version back ("" when it does not).
  QString Rollback(const TUpdateFile &entry) const;

signals:
  // One step of the analysis: entry current of count (1-based).
  void analyse(int count, int current);
  // A line for the update log (entries refused by the safety rules).
  void logLine(const QString &text);
};
