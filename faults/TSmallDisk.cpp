/*
 * Mounts a size-limited tmpfs over a folder and makes writes to it fail on demand. A static
 * initialiser settles once whether mounting is possible; without that Mount does nothing, so
 * callers check Available() and Mounted() first. Filling works through one ordinary file,
 * read-only mode through a remount.
 */
#include "TSmallDisk.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Before main and before any thread: a private mount namespace for the whole
// process (namespaces belong to threads; later threads inherit this one).
const bool g_ownNamespace = [] {
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
    return false;
  // A new namespace can still share mount events with its parent; private propagation keeps the
  // test mounts from spreading there.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

} // namespace

bool TSmallDisk::Available() {
  return g_ownNamespace;
}

TSmallDisk::TSmallDisk(int64_t bytes) : m_path(m_dir.path() + u'/') {
  if (m_dir.isValid())
    Mount(bytes);
}

TSmallDisk::TSmallDisk(const QString &folder, int64_t bytes) : m_path(folder) {
  m_dir.remove();
  Mount(bytes);
}

void TSmallDisk::Mount(int64_t bytes) {
  if (!g_ownNamespace)
    return;
  const QByteArray options = "size=" + QByteArray::number(qint64(bytes)) + ",mode=0755";
  m_mounted = mount("vidora-test", QFile::encodeName(m_path).constData(), "tmpfs", 0,
                    options.constData()) == 0;
}

TSmallDisk::~TSmallDisk() {
  // Detaching works even while files are open. It runs before m_dir's own destructor, which then
  // finds a plain folder to remove.
  if (m_mounted)
    umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

bool TSmallDisk::Fill() {
  const QByteArray file = QFile::encodeName(Path() + QStringLiteral("filler"));
  const int fd = open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  static const char block[4096] = {};
  ssize_t n;
  while ((n = write(fd, block, sizeof block)) > 0) {
  }
  // The last partial block, byte by byte.
  while (write(fd, block, 1) == 1) {
  }
  // Read before close(), which may change errno; a stop for another reason does not count as full.
  const bool full = errno == ENOSPC;
  close(fd);
  return full;
}

void TSmallDisk::Unfill() {
  QFile::remove(Path() + QStringLiteral("filler"));
}

bool TSmallDisk::SetReadOnly(bool readOnly) {
  if (!m_mounted)
    return false;
  return mount(nullptr, QFile::encodeName(m_path).constData(), nullptr,
               MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
}
