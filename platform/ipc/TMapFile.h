// The player's single-copy block: a 264-byte POSIX shared-memory block per
// user, plus the wake-up of the registered copy over a private local socket.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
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
//                                  // the registered one unless a live copy is
//   if (file exists) map.HandOff(file);   // name into the block + wake-up
//   if (!map.IsFirstInstance()) { map.RequestActivate(); quit; }
//   connect(&map, &TMapFile::WakeUp, ...) -> TakePath() -> play it
//   connect(&map, &TMapFile::ActivateRequested, ...) -> raise the window
//
// Names longer than the block holds are never cut (a cut path could name a
// different, existing file): HandOff carries such a name whole over the
// socket, and TakePath returns it the same way as a name from the block.
//
// Block, socket and lock are named for the user's graphical session: a start
// on another display or in another session runs a copy of its own.
//
// The block, the socket and the lock file are private to the user: the block
// and lock are created with mode 0600 and refused when another user owns
// them; both ends of the socket check the peer's user id.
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

  // Under the start-up lock: unless the block already names another live
  // copy, starts listening for wake-ups and stores this process's id.
  // Returns whether this copy is now the registered one (also when it could
  // not listen: it then plays its own files, later copies cannot reach it).
  bool RegisterSelf();
  // Whether this process is the registered copy.
  bool IsFirstInstance() const;

  // Hands name to the registered copy: stores it in the block (or carries a
  // long name on the socket) and wakes that copy. When this process is the
  // registered copy, WakeUp is emitted from the event loop instead. False
  // when no live copy is registered or it cannot be reached within timeoutMs.
  bool HandOff(const QString &name, int timeoutMs = 2000);
  // Asks the registered copy (another process) to come to the front.
  bool RequestActivate(int timeoutMs = 2000);

  // The name waiting for this copy (a long name received on the socket
  // first, else the block's), and clears it. Empty when none.
  QString TakePath();

  // The socket name a copy with process id pid listens on.
  QString ServerName(qint64 pid) const;
  // The lock file that serialises registration.
  QString LockPath() const;
  // The shared-memory object name ("/<baseName>-<uid>-<session>").
  QString BlockName() const;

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
  void OnMessage(QLocalSocket *socket);

  QString m_base;
  unsigned char *m_block = nullptr;
  int m_fd = -1;
  QLocalServer *m_server = nullptr;
  QString m_pendingLong;
  bool m_registered = false;
};
