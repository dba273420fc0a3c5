/*
 * Keeps playback positions in a list in memory, backed by a text file that is read once, at the
 * first call needing it. PositionOf only looks up; Remember and Forget change the list and then
 * rewrite the whole file through Save. The list has no lock, so calls from several threads must
 * not overlap.
 */
#include "TResumeStore.h"

#include <QFile>
#include <sys/stat.h>

#include "PlatNames.h"
#include "UFile.h"
#include "UHttp.h"

namespace {

// Far beyond kCapacity lines of long paths; a bigger file is not ours.
constexpr qint64 kMaxFileBytes = 1024 * 1024;
const QByteArray kHeader = "KxPlayer resume 1\n";

// -1 marks a path that is missing or no regular file; Remember stores nothing for it.
qint64 SizeOf(const QString &path) {
  struct stat st {};
  if (::stat(plat::NameToBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return -1;
  return qint64(st.st_size);
}

} // namespace

TResumeStore::TResumeStore(const QString &file, int capacity)
    : m_file(file), m_capacity(std::max(1, capacity)) {}

int TResumeStore::IndexOf(const QString &path) const {
  for (int i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].Path == path)
      return i;
  return -1;
}

void TResumeStore::Load() {
  if (m_loaded)
    return;
  // Set before reading, so a missing or rejected file counts as an empty list and is not tried
  // again.
  m_loaded = true;
  QFile f(m_file);
  if (f.size() > kMaxFileBytes || !f.open(QIODevice::ReadOnly))
    return;
  const QByteArray bytes = f.readAll();
  if (!bytes.startsWith(kHeader))
    return;
  // "position size percent-encoded-path" per line; anything else is skipped.
  for (const QByteArray &line : bytes.mid(kHeader.size()).split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3)
      continue;
    bool okPos = false, okSize = false;
    Entry e;
    e.Position = parts[0].toLongLong(&okPos);
    e.Size = parts[1].toLongLong(&okSize);
    e.Path = plat::NameFromBytes(QByteArray::fromPercentEncoding(parts[2]));
    // The first line for a path wins, which is the most recent one, as Save writes front to back.
    if (okPos && okSize && e.Position > 0 && !e.Path.isEmpty() && IndexOf(e.Path) < 0)
      m_entries.append(e);
    if (m_entries.size() >= m_capacity)
      break;
  }
}

void TResumeStore::Save() {
  QByteArray out = kHeader;
  // Percent-encoding keeps blanks and line breaks out of the path, so Load can split on them.
  for (const Entry &e : m_entries)
    out += QByteArray::number(e.Position) + ' ' + QByteArray::number(e.Size) + ' ' +
           plat::NameToBytes(e.Path).toPercentEncoding("/") + '\n';
  m_saveOk = WriteFileAtomic(m_file, out);
}

TResumeStore::TTime TResumeStore::PositionOf(const QString &file) {
  if (file.isEmpty() || IsUrl(file))
    return 0;
  Load();
  const int i = IndexOf(file);
  if (i < 0 || m_entries[i].Size != SizeOf(file))
    return 0;
  return m_entries[i].Position;
}

void TResumeStore::Remember(const QString &file, TTime position, TTime duration) {
  if (file.isEmpty() || IsUrl(file))
    return;
  // With kMargin at 5 s, a 100 s medium counts as finished from 95 s on; one of 10 s or less is
  // never kept. An unknown duration (0) never counts as finished.
  const bool finished = duration > 0 && position >= duration - kMargin;
  if (position < kMargin || finished) {
    // Left at the start or played out: nothing to continue from.
    Forget(file);
    return;
  }
  const qint64 size = SizeOf(file);
  if (size < 0)
    return;
  Load();
  const int i = IndexOf(file);
  // Already in front and unchanged: spares a rewrite.
  if (i == 0 && m_entries[0].Position == position && m_entries[0].Size == size)
    return;
  if (i >= 0)
    m_entries.removeAt(i);
  // The old entry is gone by now, so paths stay unique and trimming the tail drops the oldest.
  m_entries.prepend(Entry{file, position, size});
  while (m_entries.size() > m_capacity)
    m_entries.removeLast();
  Save();
}

void TResumeStore::Forget(const QString &file) {
  if (file.isEmpty() || IsUrl(file))
    return;
  Load();
  const int i = IndexOf(file);
  if (i < 0)
    return;
  m_entries.removeAt(i);
  Save();
}
