// A file descriptor owned by a scope, and reads and writes at an offset of
// exactly n bytes across short transfers and signals. Header-only and free
// of Qt: the encoder's helper program uses it too.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <unistd.h>

namespace plat {

class TFd {
public:
  explicit TFd(int fd) : m_fd(fd) {}
  ~TFd() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return m_fd; }

private:
  int m_fd;
};

namespace detail {
template <typename Buf, typename Op>
bool TransferAt(Op op, int fd, uint64_t offset, Buf *buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = op(fd, buf + done, n - done, off_t(offset + done));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return false;
    done += size_t(r);
  }
  return true;
}
} // namespace detail

// False at the end of the file (errno untouched) or on an error (errno).
inline bool ReadAt(int fd, uint64_t offset, void *buf, size_t n) {
  return detail::TransferAt(::pread, fd, offset, static_cast<char *>(buf), n);
}
// A disk that takes no more fails the next write of the rest with ENOSPC.
inline bool WriteAt(int fd, uint64_t offset, const void *buf, size_t n) {
  return detail::TransferAt(::pwrite, fd, offset, static_cast<const char *>(buf), n);
}

} // namespace plat
