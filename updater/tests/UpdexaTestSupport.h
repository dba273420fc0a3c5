// Reusable fixtures for the updater's tests (logic and wizard): a real nginx
// on 127.0.0.1 serving a temporary folder, update list builders, signed lists,
// and a recorder program standing in for AppMainExe and the database updater.
// Link the CMake target updexa_testsupport.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "TTransfer.h"
#include "TUpdateCheck.h"
#include "TUpdater.h"

namespace updexatest {

// nginx -c <temp conf> -p <temp prefix> with "daemon off", on a free port of
// 127.0.0.1, serving Root(). Stopped by its process id in the destructor.
class TNginx {
public:
  TNginx();
  ~TNginx();
  // false when nginx cannot be started. With tls it serves https with a fresh
  // self-signed certificate for 127.0.0.1 (CertFile()), trusted by no one.
  bool Start(bool tls = false);
  QString CertFile() const;
  QString Root() const; // served folder, ends in "/"
  QString Url() const;  // "http://127.0.0.1:<port>/" (https with tls)
  int Port() const { return m_port; }
  // Writes a file below Root() (folders created).
  bool Put(const QString &relPath, const QByteArray &bytes) const;
  // The access log lines so far (one per request, "<status> <path>").
  QStringList Requests() const;
  // Requests below "limited/" (served at full speed for 64 KiB of each
  // answer, then at 1 KiB/s), with their Range header: "<status> <path> <range>".
  QStringList LimitedRequests() const;

private:
  QTemporaryDir m_dir;
  QProcess m_process;
  int m_port = 0;
  bool m_tls = false;
};

// The hostile server of hostile_server.py (python3) on a free port of
// 127.0.0.1: trickles, stalls, cuts, and answers 200 to a range request.
// Stopped by its process id in the destructor.
class THostileServer {
public:
  ~THostileServer();
  bool Start();
  QString Url() const; // "http://127.0.0.1:<port>/"
  // The requests so far, "PATH RANGE" ("-" without a Range header).
  QStringList Requests() const;
  // The bytes it serves for a file of size bytes (from..size).
  static QByteArray Pattern(int size, int from = 0);

private:
  QProcess m_process;
  int m_port = 0;
};

// One entry of a list as an author writes it.
struct TListEntry {
  int ChkType = 3;
  int UpdateType = 0;
  QString FileName;
  QString DestFile;
  QString FileURL;
  QString DateTime = "2024-01-02 03:04:05";
  QString Version = "1.0.0.0";
  QString FileSize; // text; empty = element left out
  QString CmdLine;
  QString Sha256; // hex; empty = element left out
  // Fills FileSize and Sha256 from content.
  TListEntry &For(const QByteArray &content);
};

// An entry for the file dest (FileName its last part, FileURL "files/" + dest)
// with content's size and digest.
TListEntry FileEntry(int chkType, int updateType, const QString &dest, const QByteArray &content);

// The list's XML text: root "UpdateFileList", one "File" element per entry.
// encoding "GB2312" writes GBK bytes with that declaration.
// rootAttributes (e.g. ListVersion="3") go into the root's start tag.
QByteArray BuildList(const QList<TListEntry> &entries, const QString &encoding = "UTF-8",
                     const QString &rootAttributes = QString());

// A fresh Ed25519 key pair: the private key file lies in its own temporary folder.
struct TKeyPair {
  QTemporaryDir Dir;
  QString PrivateKeyFile;
  QByteArray PublicKey; // 32 raw bytes
  QString PublicKeyBase64() const;
  bool Make();
  QByteArray Sign(const QByteArray &message) const;
};

// Updexa's folder for a test: <temp>/app/ inside <temp>/, so that writes
// outside the app folder can be seen (Outside()).
class TAppFolder {
public:
  TAppFolder();
  QString Folder() const; // "<temp>/app/"
  QString Parent() const; // "<temp>/"
  // Writes App.ini with [App] AppMainExe/UpdateDB/StartAfterUpdate/PublicKey,
  // [Version] App and one server "测试服务器" at serverURL.
  void WriteIni(const QString &serverURL, const QString &appMainExe = "KxPlayer",
                const QString &updateDB = QString(), bool startAfterUpdate = false,
                const QString &publicKey = QString(), const QString &appVersion = "1.0.0.0");
  // Every file below Parent() that is not below Folder() (relative paths).
  QStringList Outside() const;

private:
  QTemporaryDir m_dir;
};

// Writes a real zip archive (libzip) holding name -> bytes entries, each with
// the given modification time. Returns success.
bool MakeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries,
             const QDateTime &mtime = QDateTime());

// The asynchronous steps run to their end, as the wizard runs them: each
// starts, and the event loop runs until its result arrives (a step that
// does not start or end in time fails the test and gives a failed result).
TTransferResult Fetch(TTransfer &transfer, const QString &url, const QString &file,
                      int64_t expectedSize = -1);
TTransferResult FetchOnce(TTransfer &transfer, const QString &url, const QString &file,
                          int64_t expectedSize = -1);
TCheckResult Check(TUpdateCheck &check, const QString &serverURL);
TDownloadResult Download(TUpdater &updater, const TSharedUpdateList &rows);
TInstallResult Install(TUpdater &updater, const TSharedUpdateList &rows,
                       const QString &lastVersion);

// Path of the shared library exporting DllRegisterServer (returns 0 and writes
// "<its path>.registered").
QString ComServerLibrary();

// Path of the recorder program (built into the tests folder; its version
// note says 1.0.3.3). Copied into a
// folder under another name it appends one line per start to "<its path>.args"
// ("ARGS <arg>|<arg>..."); started with "--stay" it waits until ended and
// writes "TERM" there on SIGTERM.
QString RecorderProgram();
// Copies the recorder to path (mode 0755).
bool InstallRecorder(const QString &path);
// The recorded lines of a recorder copy ("<path>.args"); empty when it never ran.
QStringList RecordedRuns(const QString &path);

} // namespace updexatest
