#include "TInstallJournal.h"

#include "UFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kHeader = "UpdexaInstallJournal 1";
const QString kBackupFolder = QStringLiteral("Update/.install-backup/");

// Whether something (a file or a link) is there, without following links.
bool Present(const QString &path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool RenameOver(const QString &from, const QString &to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString Field(const QString &text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString Unfield(const QString &text) {
  return QUrl::fromPercentEncoding(text.toLatin1());
}

} // namespace

TInstallJournal::TInstallJournal(const QString &folder)
    : m_folder(folder.endsWith('/') ? folder : folder + '/') {}

void TInstallJournal::Add(const QString &target, const QString &staged) {
  TItem item;
  item.Target = target;
  item.Staged = staged;
  item.Backup = kBackupFolder + target;
  item.Existed = Present(m_folder + target);
  QString kept = QFileInfo(target).path();
  while (kept != "." && !kept.isEmpty() && !QFileInfo(m_folder + kept).isDir())
    kept = QFileInfo(kept).path();
  item.KeptFolder = kept == "." ? QString() : kept;
  m_items << item;
}

TStatus TInstallJournal::Write(TState state) {
  QStringList lines{QString::fromLatin1(kHeader),
                    state == jsPlaced ? QStringLiteral("placed") : QStringLiteral("placing"),
                    'V' + Field(Version)};
  for (const TItem &i : m_items)
    lines << QStringList{Field(i.Target), Field(i.Staged), Field(i.Backup), i.Existed ? "1" : "0",
                         Field(i.KeptFolder)}
                 .join(' ');
  QDir().mkpath(m_folder + "Update");
  if (!WriteFileAtomic(File(), (lines.join('\n') + '\n').toUtf8()))
    return TFailure{QStringLiteral("无法写入安装记录 %1").arg(File())};
  return {};
}

TStatus TInstallJournal::Place(const TItem &item) {
  const QFileInfo target(m_folder + item.Target);
  if (target.isDir() && !target.isSymLink())
    return TFailure{QStringLiteral("%1 是文件夹，不能替换").arg(item.Target)};
  const QString root = QFileInfo(m_folder).canonicalFilePath() + '/';
  if (target.isSymLink() && !target.canonicalFilePath().startsWith(root))
    return TFailure{QStringLiteral("“%1”是指向程序文件夹以外的链接").arg(item.Target)};
  if (item.Existed && !RenameOver(m_folder + item.Target, m_folder + item.Backup))
    return TFailure{
        QStringLiteral("无法移开原来的文件 %1：%2").arg(item.Target, qt_error_string(errno))};
  // Level by level without following links: nothing planted since the check
  // redirects the file.
  QString why;
  if (!MoveFileIntoFolder(m_folder + item.Staged, m_folder, item.Target, &why))
    return TFailure{why};
  return {};
}

TStatus TInstallJournal::Undo() {
  QStringList failed;
  for (qsizetype n = m_items.size() - 1; n >= 0; --n) {
    const TItem &i = m_items[n];
    const QString target = m_folder + i.Target, staged = m_folder + i.Staged,
                  backup = m_folder + i.Backup;
    const bool backedUp = Present(backup);
    // The new file, in place: back to "Update", so a retry needs no download.
    if ((backedUp || !i.Existed) && Present(target) && !Present(staged) &&
        !RenameOver(target, staged))
      failed << i.Target;
    if (backedUp && !RenameOver(backup, target))
      failed << i.Target;
    if (!i.Existed) {
      // Folders the run made for a new file go with it.
      for (QString d = QFileInfo(i.Target).path(); d != "." && !d.isEmpty() && d != i.KeptFolder;
           d = QFileInfo(d).path())
        if (!QDir(m_folder).rmdir(d))
          break;
    }
  }
  if (!failed.isEmpty())
    return TFailure{QStringLiteral("无法恢复 %1").arg(failed.join(QStringLiteral("、")))};
  QDir(m_folder + kBackupFolder).removeRecursively();
  QFile::remove(File());
  return {};
}

void TInstallJournal::Finish() {
  QDir(m_folder + kBackupFolder).removeRecursively();
  QFile::remove(File());
}

QStringList TInstallJournal::Recover(const QString &folder,
                                     const std::function<TStatus(const QString &)> &writeVersion) {
  TInstallJournal journal(folder);
  QFile in(journal.File());
  if (!in.open(QIODevice::ReadOnly))
    return {};
  const QStringList lines = QString::fromUtf8(in.read(1 << 20)).split('\n', Qt::SkipEmptyParts);
  in.close();
  if (lines.size() < 3 || lines[0] != QLatin1String(kHeader)) {
    QFile::remove(journal.File());
    return {QStringLiteral("安装记录无法识别，已删除")};
  }
  journal.Version = Unfield(lines[2].mid(1));
  for (qsizetype n = 3; n < lines.size(); ++n) {
    const QStringList f = lines[n].split(' ');
    if (f.size() != 5)
      continue;
    journal.m_items << TItem{Unfield(f[0]), Unfield(f[1]), Unfield(f[2]), f[3] == "1",
                             Unfield(f[4])};
  }
  if (lines[1] == QLatin1String("placed")) {
    QStringList log{QStringLiteral("上次更新已放好所有文件，已完成")};
    if (!journal.Version.isEmpty())
      if (const TStatus written = writeVersion(journal.Version); !written)
        log << QStringLiteral("无法写入版本号：") + written.Error();
    journal.Finish();
    return log;
  }
  if (const TStatus undone = journal.Undo(); !undone)
    return {QStringLiteral("上次更新未完成，恢复原来的文件失败：") + undone.Error()};
  return {QStringLiteral("上次更新未完成，已恢复原来的文件")};
}
