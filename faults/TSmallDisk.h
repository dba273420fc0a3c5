// A small real file system for fault tests: a tmpfs of a given size on a
// fresh folder, in this process's own mount namespace (made before main, so
// no other process sees it and it goes when the process ends). It can be
// filled to the last byte and remounted read-only. Needs root; Available()
// says whether this machine allows it.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <cstdint>

class TSmallDisk final {
public:
  static bool Available();
  explicit TSmallDisk(int64_t bytes = int64_t(1) << 20);
  // Mounted over an existing folder (ending in "/") instead, hiding what it held.
  TSmallDisk(const QString &folder, int64_t bytes);
  ~TSmallDisk();
  TSmallDisk(const TSmallDisk &) = delete;
  TSmallDisk &operator=(const TSmallDisk &) = delete;

  bool Mounted() const { return m_mounted; }
  QString Path() const { return m_path; } // ends in "/"
  // Takes every free block with the file "filler" (no further byte fits).
  bool Fill();
  void Unfill();
  bool SetReadOnly(bool readOnly);

private:
  void Mount(int64_t bytes);
  QTemporaryDir m_dir;
  QString m_path;
  bool m_mounted = false;
};
