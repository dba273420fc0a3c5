#include "TFileAssociations.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "XmlRecords.h"

const QString TFileAssociations::DesktopId = QStringLiteral("vidora-kxplayer.desktop");
const QString TFileAssociations::BackupFile = QStringLiteral("vidora-mimeapps.bak");
const QString TFileAssociations::PackageName = QStringLiteral("vidora-kxplayer");
const QString TFileAssociations::OwnTypePrefix = QStringLiteral("application/x-vidora-");

namespace {

// The player's own icon in the icon theme (the desktop entry's Icon=).
const QString kAppIcon = QStringLiteral("vidora-kxplayer");
const QString kAppIconFile = QStringLiteral("KxPlayer.png");
constexpr int kIconSize = 48;

bool IsBareFileName(const QString &name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains('/') && !name.contains(QChar(0));
}

// The icon theme name of a MIME type ("audio/x-foo" -> "audio-x-foo").
QString IconNameOf(const QString &mimeType) {
  QString name = mimeType;
  name.replace('/', '-');
  return name;
}

} // namespace

QString TAssoType::Text() const {
  return Description.isEmpty() ? Ext : Ext + QStringLiteral(" - ") + Description;
}

TFileAssociations::TFileAssociations(const QString &appFolder, TMimeStore &store)
    : m_appFolder(appFolder), m_store(store) {}

bool TFileAssociations::IsValidExtension(const QString &ext) {
  static const QRegularExpression re(QStringLiteral("^\\.[A-Za-z0-9_+]+$"));
  return re.match(ext).hasMatch();
}

QString TFileAssociations::OwnTypeOf(const QString &ext) {
  return OwnTypePrefix + ext.mid(1).toLower();
}

QString TFileAssociations::MimeTypeOf(const QString &ext, bool &own) const {
  const QString known = m_store.TypeOfExtension(ext, OwnTypePrefix);
  own = known.isEmpty();
  return own ? OwnTypeOf(ext) : known;
}

void TFileAssociations::BuildTypeTree() {
  m_groups.clear();
  m_iconOf.clear();
  QFile f(m_appFolder + QStringLiteral("SysAsso.dll"));
  if (!f.open(QIODevice::ReadOnly))
    return;
  QList<QStringList> records;
  if (!ParseXmlRecords(f.readAll(), {"FileExt", "FileDesc", "FileKind", "FileIco"}, records))
    return;
  // The extension names files and types in the store: outside input.
  QStringList exts;
  for (const QStringList &r : records)
    if (const QString ext = r[0].trimmed(); IsValidExtension(ext))
      exts << ext;
  // Every look-up at once and by hash, so the tree costs time in proportion
  // to the number of types.
  const QHash<QString, QString> known = m_store.TypesOfExtensions(exts, OwnTypePrefix);
  QHash<QString, qsizetype> groupOf;
  for (const QStringList &r : records) {
    TAssoType t;
    t.Ext = r[0].trimmed();
    if (!IsValidExtension(t.Ext))
      continue;
    t.Description = r[1].trimmed();
    t.Icon = IsBareFileName(r[3].trimmed()) ? r[3].trimmed() : QString();
    t.MimeType = known.value(t.Ext);
    t.OwnType = t.MimeType.isEmpty();
    if (t.OwnType)
      t.MimeType = OwnTypeOf(t.Ext);
    const QString &kind = r[2];
    auto group = groupOf.constFind(kind);
    if (group == groupOf.constEnd()) {
      group = groupOf.insert(kind, m_groups.size());
      m_groups.append({kind, {}});
    }
    // The first entry of an extension gives its icon.
    if (!m_iconOf.contains(t.Ext))
      m_iconOf.insert(t.Ext, t.Icon);
    m_groups[*group].Types.append(t);
  }
}

QString TFileAssociations::IconOfType(const QString &ext) const {
  return m_iconOf.value(ext);
}

QString TFileAssociations::IconPathOfType(const QString &ext) const {
  const QString icon = IconOfType(ext);
  if (icon.isEmpty())
    return {};
  const QString path = m_appFolder + QStringLiteral("Ico/") + icon;
  return QFileInfo(path).isFile() ? path : QString();
}

QString TFileAssociations::ExecLine(const QString &exe) {
  return TMimeStore::QuoteExecArgument(exe) + QStringLiteral(" %F");
}

QByteArray TFileAssociations::DesktopEntry(const QString &exe, const QStringList &mimeTypes) const {
  QString text = QStringLiteral("[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Vidora\n"
                                "GenericName=媒体播放器\n"
                                "Comment=用 Vidora 打开\n");
  text += QStringLiteral("Exec=") + ExecLine(exe) + '\n';
  text += QStringLiteral("Icon=") + kAppIcon + '\n';
  text += QStringLiteral("Terminal=false\n"
                         "Categories=AudioVideo;Audio;Video;Player;\n");
  if (!mimeTypes.isEmpty())
    text += QStringLiteral("MimeType=") + mimeTypes.join(';') + QStringLiteral(";\n");
  // The verb of the file types, offered by file managers beside "open".
  text += QStringLiteral("Actions=Play;\n\n[Desktop Action Play]\nName=在 Vidora 中播放\n");
  text += QStringLiteral("Exec=") + ExecLine(exe) + '\n';
  return text.toUtf8();
}

TFileTypeInfo TFileAssociations::QueryFileType(const QString &ext) const {
  TFileTypeInfo info;
  if (!IsValidExtension(ext))
    return info;
  bool own = false;
  info.MimeType = MimeTypeOf(ext, own);
  info.DesktopId = TMimeStore::FirstDesktopId(m_store.DefaultOf(info.MimeType));
  if (!info.DesktopId.isEmpty())
    info.Command = m_store.DesktopEntryValue(info.DesktopId, QStringLiteral("Exec"));
  return info;
}

void TFileAssociations::MarkRegisteredTypes(const QString &exe) {
  SetAllTicked(false);
  const QString exec = ExecLine(exe);
  const bool entryStartsExe = m_store.DesktopEntryValue(DesktopId, QStringLiteral("Exec")) == exec;
  if (!entryStartsExe)
    return; // a moved player: nothing opens with this copy yet
  const QHash<QString, QString> defaults = m_store.Defaults();
  for (TAssoGroup &g : m_groups)
    for (TAssoType &t : g.Types)
      t.Ticked = !t.MimeType.isEmpty() &&
                 TMimeStore::FirstDesktopId(defaults.value(t.MimeType)) == DesktopId;
}

void TFileAssociations::SetTicked(const QString &mimeType, bool ticked) {
  for (TAssoGroup &g : m_groups)
    for (TAssoType &t : g.Types)
      if (t.MimeType == mimeType)
        t.Ticked = ticked;
}

void TFileAssociations::SetAllTicked(bool ticked) {
  for (TAssoGroup &g : m_groups)
    for (TAssoType &t : g.Types)
      t.Ticked = ticked;
}

TStatus TFileAssociations::RegisterFileType(const QString &mimeType, const QString &exe) {
  if (mimeType.isEmpty() || exe.isEmpty())
    return TFailure{QStringLiteral("no type or no player to register")};
  const QString old = m_store.DefaultOf(mimeType);
  // A second registration finds our own line and keeps the first backup.
  if (!old.isEmpty() && TMimeStore::FirstDesktopId(old) != DesktopId)
    if (const TStatus saved = m_store.SetBackup(BackupFile, mimeType, old); !saved)
      return saved;
  return m_store.SetDefault(mimeType, DesktopId + ';');
}

TStatus TFileAssociations::UnregisterFileType(const QString &mimeType) {
  if (mimeType.isEmpty())
    return {};
  const QString current = m_store.DefaultOf(mimeType);
  // Another program's default (or none) is left alone.
  if (TMimeStore::FirstDesktopId(current) != DesktopId)
    return {};
  // Without a backup our line goes, so the system default shows again
  // instead of a default that names nothing.
  if (const TStatus restored = m_store.SetDefault(mimeType, m_store.BackupOf(BackupFile, mimeType));
      !restored)
    return restored;
  return m_store.SetBackup(BackupFile, mimeType, QString());
}

TStatus TFileAssociations::ApplyTypeTree(const QString &exe) {
  // One decision per MIME type, in tree order; the nodes sharing a type are
  // kept alike, so any ticked node stands for the type.
  QStringList order, ticked;
  QSet<QString> seen, tickedSet;
  QList<TOwnMimeType> own;
  for (const TAssoGroup &g : m_groups)
    for (const TAssoType &t : g.Types) {
      if (t.MimeType.isEmpty())
        continue;
      if (!seen.contains(t.MimeType)) {
        seen.insert(t.MimeType);
        order << t.MimeType;
      }
      if (!t.Ticked || tickedSet.contains(t.MimeType))
        continue;
      ticked << t.MimeType;
      tickedSet.insert(t.MimeType);
      if (!t.OwnType || exe.isEmpty())
        continue;
      TOwnMimeType o{t.MimeType, '*' + t.Ext.toLower(), t.Description, QString()};
      if (const QString icon = IconPathOfType(t.Ext); !icon.isEmpty()) {
        const TResult<bool> installed =
            m_store.InstallIcon(icon, kIconSize, QStringLiteral("mimetypes"), IconNameOf(o.Type));
        if (!installed)
          return TFailure{installed.Error()};
        if (*installed)
          o.Icon = IconNameOf(o.Type);
      }
      own.append(o);
    }
  if (!exe.isEmpty()) {
    // Own types no longer ticked leave the user's MIME database; a database
    // that could not be rebuilt picks the package up at its next rebuild.
    if (const TResult<bool> owned = m_store.SetOwnTypes(PackageName, own); !owned)
      return TFailure{owned.Error()};
    if (const TResult<bool> icon =
            m_store.InstallIcon(m_appFolder + QStringLiteral("Ico/") + kAppIconFile, kIconSize,
                                QStringLiteral("apps"), kAppIcon);
        !icon)
      return TFailure{icon.Error()};
    if (const TStatus entry = m_store.WriteDesktopEntry(DesktopId, DesktopEntry(exe, ticked));
        !entry)
      return entry;
  }
  for (const QString &type : order) {
    const bool registering = tickedSet.contains(type);
    if (registering && exe.isEmpty())
      continue; // no player to open it with
    if (const TStatus done = registering ? RegisterFileType(type, exe) : UnregisterFileType(type);
        !done)
      return done;
  }
  return {};
}
