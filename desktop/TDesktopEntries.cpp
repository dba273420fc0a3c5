/*
 * Installs a desktop entry and a set of icons for each program of a fixed table. DataFolderFor
 * picks the data folder, and Install walks the table, writing what EntryText returns and copying
 * the icons. The player is the special case: its entry comes from TFileAssociations, and
 * MimeTypesOf first reads the types out of the installed entry so that they survive the rewrite.
 */
#include "TDesktopEntries.h"

#include <QDir>
#include <QFile>

#include "TFileAssociations.h"
#include "TMimeStore.h"
#include "UFile.h"

// Install needs a picture for every program in each of these sizes, so a size added here needs new
// files in the icon folder.
const QList<int> TDesktopEntries::IconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

const QList<TProgramEntry> &TDesktopEntries::Programs() {
  static const QList<TProgramEntry> programs = {
      {"KxPlayer", TFileAssociations::DesktopId, "vidora-kxplayer", "Vidora", "媒体播放器",
       "播放本地音视频文件和网络地址", "AudioVideo;Audio;Video;Player;"},
      {"Updexa", "vidora-updexa.desktop", "vidora-updexa", "Updexa", "在线升级",
       "从升级服务器下载并安装新版本", "System;"},
      {"Camora", "vidora-camora.desktop", "vidora-camora", "Camora", "摄像头拍照",
       "预览摄像头并拍摄照片", "Graphics;Photography;"},
      {"ReName", "vidora-rename.desktop", "vidora-rename", "ReName", "批量重命名",
       "按名称列表批量重命名文件", "Utility;FileTools;"},
      {"Squeezo", "vidora-squeezo.desktop", "vidora-squeezo", "Squeezo", "视频压缩",
       "把 AVI、MPEG 和 VCD 文件压缩成 RM 文件", "AudioVideo;Video;AudioVideoEditing;"},
  };
  return programs;
}

// With home /home/u, the folder /home/u/.local/opt/vidora gives userDataHome, while /opt/vidora
// gives /opt/share.
QString TDesktopEntries::DataFolderFor(const QString &appFolder, const QString &home,
                                       const QString &userDataHome) {
  const QString folder = QDir::cleanPath(appFolder);
  const QString h = QDir::cleanPath(home);
  // The added slash keeps /home/u2 from counting as inside /home/u. An empty home would turn into
  // "/" here and match every absolute path, hence the first test.
  if (!home.isEmpty() && h != QLatin1String("/") && folder.startsWith(h + '/'))
    return QDir::cleanPath(userDataHome);
  // prefix/vidora -> prefix/share
  return QDir::cleanPath(folder + QStringLiteral("/../share"));
}

QByteArray TDesktopEntries::EntryText(const TProgramEntry &p, const QString &exe,
                                      const QStringList &mimeTypes) {
  if (p.Id == TFileAssociations::DesktopId) {
    // The same entry the options dialog writes: one id, one content.
    TMimeStore store;
    return TFileAssociations(FolderOf(exe), store).DesktopEntry(exe, mimeTypes);
  }
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
  text += QStringLiteral("Name=") + p.Name + '\n';
  text += QStringLiteral("GenericName=") + p.GenericName + '\n';
  text += QStringLiteral("Comment=") + p.Comment + '\n';
  text += QStringLiteral("Exec=") + TMimeStore::QuoteExecArgument(exe) + '\n';
  text += QStringLiteral("Icon=") + p.Icon + '\n';
  text += QStringLiteral("Terminal=false\nCategories=") + p.Categories + '\n';
  return text.toUtf8();
}

// Only the [Desktop Entry] group counts. "MimeType=" is nine characters long, so
// "MimeType=a/b;c/d;" gives a/b and c/d; the empty part after the last semicolon is dropped.
// Without such a line the list is empty.
QStringList TDesktopEntries::MimeTypesOf(const QByteArray &entry) {
  bool inMain = false;
  for (const QByteArray &raw : entry.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith('['))
      inMain = line == "[Desktop Entry]";
    else if (inMain && line.startsWith("MimeType="))
      return QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts);
  }
  return {};
}

// Stops at the first failure and names the path concerned in error, which may be null. Entries and
// icons written up to then stay in place.
bool TDesktopEntries::Install(const QString &appFolder, const QString &iconFolder,
                              const QString &dataFolder, QString *error) {
  auto fail = [&](const QString &what) {
    if (error)
      *error = what;
    return false;
  };
  QString folder = appFolder;
  if (!folder.endsWith(u'/'))
    folder += u'/';
  const QString apps = dataFolder + QStringLiteral("/applications/");
  if (!QDir().mkpath(apps))
    return fail(apps);
  for (const TProgramEntry &p : Programs()) {
    const QString file = apps + p.Id;
    QStringList ticked;
    // The ticked types must be read before the write below replaces the file. On a first install
    // there is nothing to open and the list stays empty.
    if (p.Id == TFileAssociations::DesktopId) {
      QFile old(file);
      if (old.open(QIODevice::ReadOnly))
        ticked = MimeTypesOf(old.read(1024 * 1024));
    }
    if (!WriteFileAtomic(file, EntryText(p, folder + p.Program, ticked)))
      return fail(file);
    for (const int size : IconSizes) {
      const QString source = QStringLiteral("%1/%2/%3.png").arg(iconFolder).arg(size).arg(p.Icon);
      // %2 is filled in at both places, so size 48 gives icons/hicolor/48x48/apps/.
      const QString targetFolder =
          QStringLiteral("%1/icons/hicolor/%2x%2/apps/").arg(dataFolder).arg(size);
      if (!QFile::exists(source))
        return fail(source);
      if (!QDir().mkpath(targetFolder) || !CopyFileOver(source, targetFolder + p.Icon + ".png"))
        return fail(targetFolder + p.Icon + ".png");
    }
  }
  return true;
}
