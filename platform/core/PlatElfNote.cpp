/*
 * Looks up a note in stages, each gating the next: a regular file, the ELF magic, the host's byte
 * order, then the 32- or 64-bit class, which picks the header structs. The section headers are
 * walked in order, and each note section's bytes are copied to memory and searched until the first
 * match. Offsets and sizes found in the file are checked against the size fstat gave before pread
 * uses them. A failure looks the same as a missing note: false, with desc empty.
 */
#include "PlatElfNote.h"

#include "PlatNames.h"

#include <QFile>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Reads exactly size bytes at offset; false past the end of the file.
bool ReadAt(int fd, uint64_t offset, void *out, uint64_t size, uint64_t fileSize) {
  // Subtracting instead of adding offset and size keeps huge values from wrapping round past the
  // check.
  if (offset > fileSize || size > fileSize - offset)
    return false;
  auto *p = static_cast<char *>(out);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, off_t(offset));
    if (n <= 0)
      return false;
    p += n;
    offset += uint64_t(n);
    size -= uint64_t(n);
  }
  return true;
}

uint64_t Align4(uint64_t v) {
  return (v + 3) & ~uint64_t(3);
}

// Walks the notes of one SHT_NOTE section's bytes.
bool FindNote(const QByteArray &sec, const char *owner, uint32_t type, QByteArray &desc) {
  // The name size in a note counts the terminating NUL, so "GNU" is compared as 4 bytes.
  const size_t ownerLen = strlen(owner) + 1;
  uint64_t pos = 0;
  const uint64_t size = uint64_t(sec.size());
  while (pos + 12 <= size) {
    uint32_t hdr[3];
    memcpy(hdr, sec.constData() + pos, 12);
    const uint64_t nameAt = pos + 12;
    // Both parts are padded to 4 bytes: at pos 0, a 4-byte name and a 20-byte descriptor give
    // descAt 16 and next 36.
    const uint64_t descAt = nameAt + Align4(hdr[0]);
    const uint64_t next = descAt + Align4(hdr[1]);
    // Tests the unpadded descriptor size, so a last note without trailing padding still counts;
    // this also keeps the memcmp below inside sec.
    if (descAt > size || hdr[1] > size - descAt)
      return false;
    if (hdr[2] == type && hdr[0] == ownerLen &&
        memcmp(sec.constData() + nameAt, owner, ownerLen) == 0) {
      desc = sec.mid(qsizetype(descAt), qsizetype(hdr[1]));
      return true;
    }
    pos = next;
  }
  return false;
}

template <typename Ehdr, typename Shdr>
bool ScanSections(int fd, uint64_t fileSize, const char *owner, uint32_t type, QByteArray &desc) {
  Ehdr eh;
  if (!ReadAt(fd, 0, &eh, sizeof eh, fileSize))
    return false;
  if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Shdr))
    return false;
  uint64_t count = eh.e_shnum;
  if (count == 0) { // more than SHN_LORESERVE sections: the count sits in section 0
    Shdr first;
    if (!ReadAt(fd, eh.e_shoff, &first, sizeof first, fileSize))
      return false;
    count = first.sh_size;
  }
  if (count > fileSize / sizeof(Shdr))
    return false;
  for (uint64_t i = 0; i < count; ++i) {
    Shdr sh;
    if (!ReadAt(fd, eh.e_shoff + i * sizeof(Shdr), &sh, sizeof sh, fileSize))
      return false;
    // The 64 MiB cap bounds the allocation below.
    if (sh.sh_type != SHT_NOTE || sh.sh_size == 0 || sh.sh_size > (64u << 20))
      continue;
    QByteArray sec(qsizetype(sh.sh_size), Qt::Uninitialized);
    if (!ReadAt(fd, sh.sh_offset, sec.data(), sh.sh_size, fileSize))
      continue;
    if (FindNote(sec, owner, type, desc))
      return true;
  }
  return false;
}

} // namespace

bool ReadElfNote(const QString &file, const char *owner, uint32_t type, QByteArray &desc) {
  desc.clear();
  int fd = open(NameToBytes(file).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool found = false;
  struct stat st;
  unsigned char ident[EI_NIDENT];
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      ReadAt(fd, 0, ident, sizeof ident, uint64_t(st.st_size)) &&
      memcmp(ident, ELFMAG, SELFMAG) == 0) {
    // The headers are read straight into structs without byte swapping, so the other byte order is
    // refused.
    const bool hostLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    const bool fileLittle = ident[EI_DATA] == ELFDATA2LSB;
    if (hostLittle == fileLittle) {
      if (ident[EI_CLASS] == ELFCLASS64)
        found = ScanSections<Elf64_Ehdr, Elf64_Shdr>(fd, uint64_t(st.st_size), owner, type, desc);
      else if (ident[EI_CLASS] == ELFCLASS32)
        found = ScanSections<Elf32_Ehdr, Elf32_Shdr>(fd, uint64_t(st.st_size), owner, type, desc);
    }
  }
  close(fd);
  return found;
}

} // namespace plat
