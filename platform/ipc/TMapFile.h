// The player's single-copy block: a 264-byte POSIX shared-memory block per
// user, plus the wake-up of the registered copy over a private local socket.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;

// Block layout (264 bytes, a new block is all zeros):
//   0      1    length of the file name in bytes, 0..254
//   1    255    the file name, UTF-8 (at most 254 bytes used)
//   256    4    process id of the registered copy (0 in a new block)
//   260    4    reserved
//
// Hand-off, as seen from the player:
//   TMapFile map; map.Open();
//   map.RegisterSelf();            // under the start-up lock: this copy becomes
//                                  // the registered one unless a live copy
//                                  // answers on the session's socket
//   if (files given) map.HandOff(files);  // every name over the socket
//   if (!map.IsFirstInstance()) { map.RequestActivate(); quit; }
//   connect(&map, &TMapFile::WakeUp, ...) -> TakePaths() -> play them
//   connect(&map, &TMapFile::ActivateRequested, ...) -> raise the window
//
// Which copy runs is decided by the socket, not by the id in the block: the
// registered copy listens on one socket per user and session, and a later
// copy checks the peer there (SO_PEERCRED: this user, a live copy of this
// program). The id at offset 256 is still written, as the layout says.
//
// Every second copy's names travel whole on the socket (length-framed) and
// are acknowledged once queued, so copies started at once never overwrite
// each other's names; each copy's names are one batch, taken in the order
// they came. The first name also goes into the block when it fits.
//
// Block, socket and lock are named for the user's graphical session: a start
// on another display or in another session runs a copy of its own.
//
// The block, the socket and the lock file are private to the user: the block
// and lock are created with mode 0600 and refused when another user owns
// them; both ends of the socket check the peer's user id. The listening copy
// serves at most kMaxConnections at once and drops a connection that sends
// nothing for its idle time.
class TMapFile final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TMapFile)

public:
  static constexpr int kBlockSize = 264;
  static constexpr int kMaxNameBytes = 254;
  static constexpr int kHandleOffset = 256;

  // baseName names the block, socket and lock (the user id is appended).
  // Empty: the environment variable VIDORA_INSTANCE_NAME, else
  // "KxPlayerMappedFile". Tests pass unique names to run side by side.
  explicit TMapFile(const QString &baseName = {}, QObject *parent = nullptr);
  // The registered copy clears its id from the block as it ends.
  ~TMapFile() override;

  // Creates or opens the block and maps it. False (error set to the system's
  // text) when it cannot be obtained or belongs to someone else.
  bool Open(QString *error = nullptr);
  bool IsOpen() const { return m_block != nullptr; }

  // The process id at offset 256 (0 when not open).
  qint64 GetWindowHandle() const;
  void SetWindowHandle(qint64 pid);
  // The stored name (empty when not open).
  QString GetFileName() const;
  // Stores name in the block; false (block unchanged) when its UTF-8 form is
  // longer than 254 bytes. Empty stores length 0.
  bool SetFileName(const QString &name);

  // Whether pid is a running copy of this program of this user (the test for
  // "the registered handle names an existing window").
  static bool IsLiveCopy(qint64 pid);

  // Under the start-up lock: unless a live copy of this user answers on the
  // session's socket, starts listening there and stores this process's id.
  // Returns whether this copy is now the registered one (also when it could
  // not listen: it then plays its own files, later copies cannot reach it).
  bool RegisterSelf();
  // Whether this process is the registered copy.
  bool IsFirstInstance() const;
  // The process id of the live copy listening on the session's socket (this
  // user's, running this program), or 0; -1 when a listener there takes no
  // connection for a second (alive, but busy). Needs no event loop.
  qint64 RunningCopy() const;

  // Hands names to the registered copy as one batch over the socket, and
  // waits for its acknowledgement. When this process is the registered
  // copy, WakeUp is emitted from the event loop instead. False when no live
  // copy answers within timeoutMs.
  bool HandOff(const QStringList &names, int timeoutMs = 5000);
  bool HandOff(const QString &name, int timeoutMs = 5000) {
    return HandOff(QStringList{name}, timeoutMs);
  }
  // Asks the registered copy (another process) to come to the front.
  bool RequestActivate(int timeoutMs = 2000);

  // The oldest batch of names waiting for this copy, and clears it. Empty
  // when none.
  QStringList TakePaths();
  // The first name of that batch.
  QString TakePath();

  // The socket the registered copy of this session listens on.
  QString ServerName() const;
  // The lock file that serialises registration.
  QString LockPath() const;
  // The shared-memory object name ("/<baseName>-<uid>-<session>").
  QString BlockName() const;

  static constexpr int kMaxConnections = 64;
  // How long a connection may stay silent before it is dropped.
  void SetIdleTimeout(int ms) { m_idleMs = ms; }

  // The user's graphical session as a short word: one per runtime folder and
  // display (":0" and ":0.0" are one display; without X, the Wayland
  // display). Copies in other sessions of the same user never meet.
  static QString SessionScope(const QString &runtimeDir, const QString &display,
                              const QString &waylandDisplay = {});
  // The scope of this process's session (from its environment).
  static QString SessionScope();
  // The block name a copy started with base name base and runtime folder
  // runtimeDir would use (on this process's display); for tools that start
  // copies in a folder of their own and clean up after them.
  static QString BlockNameFor(const QString &base, const QString &runtimeDir);

signals:
  // A file name waits (TakePath).
  void WakeUp();
  // Another copy asks this one to come to the front.
  void ActivateRequested();

private:
  bool Listen();
  bool Send(const QByteArray &message, int timeoutMs);
  void OnNewConnection();
  void OnMessage(const QByteArray &message);

  QString m_base;
  unsigned char *m_block = nullptr;
  int m_fd = -1;
  QLocalServer *m_server = nullptr;
  QList<QStringList> m_pending;
  bool m_registered = false;
  int m_connections = 0;
  int m_idleMs = 5000;
};
