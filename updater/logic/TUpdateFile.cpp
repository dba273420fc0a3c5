#include "TUpdateFile.h"

#include "TAppSettings.h"
#include "UFile.h"
#include "UPublic.h"
#include "USignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool IsDottedNumber(const QString &text) {
  static const QRegularExpression re(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
  return re.match(text).hasMatch();
}

// Compares two decimal digit strings of any length by value.
int CompareNumberText(QString a, QString b) {
  while (a.size() > 1 && a.startsWith('0'))
    a.remove(0, 1);
  while (b.size() > 1 && b.startsWith('0'))
    b.remove(0, 1);
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// The deepest existing folder on the way to path, resolved through links.
QString ExistingAncestor(const QString &path) {
  QString p = QFileInfo(path).absolutePath();
  while (!p.isEmpty() && !QFileInfo::exists(p))
    p = QFileInfo(p).absolutePath();
  return QFileInfo(p).canonicalFilePath();
}

bool Inside(const QString &path, const QString &folder) {
  return path.startsWith(folder) && path.size() > folder.size();
}

// Whether path itself is a link (lstat) that does not resolve to a place
// inside folder (a dangling link counts as leaving).
bool LinkLeaves(const QString &path, const QString &folder) {
  const QFileInfo info(path);
  if (!info.isSymLink())
    return false;
  return !Inside(info.canonicalFilePath(), folder);
}

} // namespace

int CompareVersionText(const QString &a, const QString &b) {
  if (IsDottedNumber(a) && IsDottedNumber(b)) {
    const QStringList pa = a.split('.'), pb = b.split('.');
    for (qsizetype i = 0; i < qMax(pa.size(), pb.size()); ++i) {
      const int c = CompareNumberText(i < pa.size() ? pa[i] : "0", i < pb.size() ? pb[i] : "0");
      if (c != 0)
        return c;
    }
    return 0;
  }
  const QByteArray ba = a.toUtf8(), bb = b.toUtf8();
  const int c = ba.compare(bb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool LooksLikeCode(const QString &file) {
  static const QRegularExpression sharedLib(QStringLiteral("\\.so(\\.|$)"));
  if (sharedLib.match(FileNameOf(file)).hasMatch())
    return true;
  QFile f(file);
  QByteArray head;
  if (f.open(QIODevice::ReadOnly))
    head = f.read(4);
  return head.startsWith("\x7f"
                         "ELF") ||
         head.startsWith("#!") || (QFileInfo(file).isFile() && HasAttributes(file, faExecutable));
}

bool IsDatabaseType(TUpdateType type) {
  return type == TUpdateType::utDatabase || type == TUpdateType::utDatabaseToo;
}

bool IsKnownType(TUpdateType type) {
  return uint8_t(type) <= uint8_t(TUpdateType::utDatabaseToo);
}

QDateTime ParseListDateTime(const QString &text) {
  static const char *const formats[] = {"yyyy-M-d H:mm:ss", "yyyy/M/d H:mm:ss", "yyyy-M-d H:mm",
                                        "yyyy/M/d H:mm",    "yyyy-M-d",         "yyyy/M/d"};
  const QString t = text.trimmed().simplified();
  for (const char *f : formats) {
    QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
    if (dt.isValid())
      return dt;
  }
  return {};
}

void TUpdateFile::SetDestFile(const QString &destFile) {
  LocalFile.clear();
  TempFile.clear();
  const QString dest = QString(destFile).replace('\\', '/');
  const QStringList parts = dest.split('/');
  QString why;
  if (dest.trimmed().isEmpty())
    why = QStringLiteral("目标路径为空");
  else if (dest.startsWith('/'))
    why = QStringLiteral("目标路径“%1”是绝对路径").arg(destFile);
  else if (parts.contains(QStringLiteral("..")))
    why = QStringLiteral("目标路径“%1”含有“..”").arg(destFile);
  else if (dest.endsWith('/'))
    why = QStringLiteral("目标路径“%1”不是文件").arg(destFile);
  if (why.isEmpty()) {
    const QString base = QDir::cleanPath(BaseFolder) + '/';
    const QString local = QDir::cleanPath(base + dest);
    const QString temp = QDir::cleanPath(base + "Update/" + dest);
    const QString canonicalBase = QFileInfo(base).canonicalFilePath() + '/';
    if (!Inside(local, base) || !Inside(temp, base + "Update/"))
      why = QStringLiteral("目标路径“%1”超出程序文件夹").arg(destFile);
    else if (!Inside(ExistingAncestor(local) + '/', canonicalBase) &&
             ExistingAncestor(local) + '/' != canonicalBase)
      why = QStringLiteral("目标路径“%1”经链接指向程序文件夹以外").arg(destFile);
    else if (!Inside(ExistingAncestor(temp) + '/', canonicalBase) &&
             ExistingAncestor(temp) + '/' != canonicalBase)
      why = QStringLiteral("下载路径“%1”经链接指向程序文件夹以外").arg(destFile);
    else if (LinkLeaves(local, canonicalBase))
      why = QStringLiteral("目标文件“%1”是指向程序文件夹以外的链接").arg(destFile);
    else if (LinkLeaves(temp, canonicalBase))
      why = QStringLiteral("下载文件“%1”是指向程序文件夹以外的链接").arg(destFile);
    else if (AsciiUpper(local) == AsciiUpper(base + "App.ini"))
      why = QStringLiteral("Updexa 的设置文件“App.ini”不能由更新列表替换");
    else {
      LocalFile = local;
      TempFile = temp;
      return;
    }
  }
  Refused = why;
}

void TUpdateFile::Check() {
  LocalState = lsCreate;
  DownloadState = dsNone;
  if (LocalFile.isEmpty())
    return; // a refused path: nothing of ours to look at
  if (DigestDecides) {
    if (QFileInfo(LocalFile).isFile())
      LocalState = FileSha256(LocalFile) == Sha256 ? lsCurrent : lsNeedUpdate;
    if (LocalState != lsCurrent && QFileInfo(TempFile).isFile() && FileSha256(TempFile) == Sha256)
      DownloadState = dsDone;
    return;
  }
  const bool localExists = QFileInfo(LocalFile).isFile();
  const bool tempExists = QFileInfo(TempFile).isFile();
  // File times have two-second resolution: compare the list's time at the same.
  auto seconds = [](const QString &f) { return FileTimeOf(f).toSecsSinceEpoch() & ~int64_t(1); };
  // A file gone since it was looked at counts as one without a version.
  auto VersionOf = [](const QString &f) {
    return FileVersionText(f).ValueOr(QStringLiteral("0.0.0.0"));
  };
  const int64_t listed = DateTime.toSecsSinceEpoch() & ~int64_t(1);
  switch (ChkType) {
  case TChkType::ctVersion:
    if (IsDatabaseType(UpdateType)) {
      // Database files: the download folder is not examined.
      if (localExists)
        LocalState =
            CompareVersionText(Version, DBVersionOf(LocalFile)) <= 0 ? lsCurrent : lsNeedUpdate;
      break;
    }
    if (localExists)
      LocalState =
          CompareVersionText(Version, VersionOf(LocalFile)) <= 0 ? lsCurrent : lsNeedUpdate;
    if (tempExists && CompareVersionText(VersionOf(TempFile), Version) == 0)
      DownloadState = dsDone;
    break;
  case TChkType::ctDateTime:
    if (localExists)
      LocalState = seconds(LocalFile) >= listed ? lsCurrent : lsNeedUpdate;
    if (tempExists && seconds(TempFile) == listed)
      DownloadState = dsDone;
    break;
  case TChkType::ctSize:
    if (localExists)
      LocalState = FileSizeOf(LocalFile) == FileSize ? lsCurrent : lsNeedUpdate;
    if (tempExists && FileSizeOf(TempFile) == FileSize)
      DownloadState = dsDone;
    break;
  default:
    break;
  }
}

QString TUpdateFile::LocalStateText() const {
  switch (LocalState) {
  case lsCurrent:
    return QStringLiteral("不需更新");
  case lsCreate:
    return QStringLiteral("需要创建");
  default:
    return QStringLiteral("需要更新");
  }
}

QString TUpdateFile::DownloadStateText() const {
  switch (DownloadState) {
  case dsDone:
    return QStringLiteral("下载完成");
  case dsFailed:
    return QStringLiteral("下载失败");
  default:
    return QStringLiteral("未下载");
  }
}

QString TUpdateFile::ItemText() const {
  return FileName + QStringLiteral("    版本: ") + Version;
}

QString TUpdateFile::DateText() const {
  return DateTime.isValid() ? DateTime.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

void TUpdateFile::LoadDBList() {
  DBList = TAppSettings::Load(BaseFolder).DBList;
}

QString TUpdateFile::DBVersionOf(const QString &path) const {
  const QString wanted = AsciiUpper(path);
  for (const QString &record : DBList) {
    const qsizetype q = record.indexOf('?');
    const QString name = q < 0 ? record : record.left(q);
    if (AsciiUpper(name) == wanted)
      return q < 0 ? QString() : record.mid(q + 1);
  }
  return {};
}
