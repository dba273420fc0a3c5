// The file types the player offers to open (the type list "SysAsso.dll" in
// the program folder) and their association with the player in the user's
// XDG MIME store: which are ticked, and making the ticks true.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "TMimeStore.h"

// One type node of the association tree.
struct TAssoType {
  QString Ext;          // with its dot; empty when the list gave no usable one
  QString Description;  // may be empty
  QString Icon;         // file name inside "Ico", empty when none
  QString MimeType;     // the type ticks apply to; empty: never registered
  bool OwnType = false; // a type of the player's own (no one else knew the extension)
  bool Ticked = false;
  // ext + " - " + description, or ext alone.
  QString Text() const;
};

struct TAssoGroup {
  QString Caption;
  QList<TAssoType> Types;
};

// What the store says about an extension's type.
struct TFileTypeInfo {
  QString MimeType;
  QString DesktopId; // the first default of the type in the user's mimeapps.list
  QString Command;   // that entry's Exec line, when it is the user's own entry
};

class TFileAssociations final {
public:
  // The one desktop id the suite installs, and the names beside it.
  static const QString DesktopId;   // "vidora-kxplayer.desktop"
  static const QString BackupFile;  // in the user's config folder
  static const QString PackageName; // our MIME package
  static const QString OwnTypePrefix;

  // appFolder ends in "/".
  TFileAssociations(const QString &appFolder, TMimeStore &store);

  // Empties the tree and refills it from the type list. An entry whose
  // extension is not a dot followed by letters, digits, "_" or "+" is left
  // out; an icon that is not a bare file name is dropped. A list that
  // cannot be parsed keeps what was read before the fault (nothing, here).
  void BuildTypeTree();
  // Unticks everything, then ticks each type whose user default is our entry
  // and whose entry starts exe.
  void MarkRegisteredTypes(const QString &exe);
  // Makes the store match the ticks for exe (per MIME type): ticked types get
  // the player as their default (the old default kept in the backup),
  // unticked ones owned by the player get the backup back or lose our line.
  // Without exe nothing is registered (unticked types are still given back).
  // Stops at the first file of the store that cannot be written, with the
  // store's failure ("cannot write FILE").
  TStatus ApplyTypeTree(const QString &exe);

  QList<TAssoGroup> &Groups() { return m_groups; }
  const QList<TAssoGroup> &Groups() const { return m_groups; }
  // Ticks or unticks every node of the MIME type (the nodes sharing it stay
  // alike).
  void SetTicked(const QString &mimeType, bool ticked);
  void SetAllTicked(bool ticked);

  // The icon file name of ext in the icon lookup list, or empty.
  QString IconOfType(const QString &ext) const;
  // Full path of that icon in "Ico", or empty when it does not exist.
  QString IconPathOfType(const QString &ext) const;

  TFileTypeInfo QueryFileType(const QString &ext) const;
  // The single type operations ApplyTypeTree is made of. Registering with
  // exe empty or an empty type is refused, nothing written; unregistering an
  // empty type does nothing.
  TStatus RegisterFileType(const QString &mimeType, const QString &exe);
  TStatus UnregisterFileType(const QString &mimeType);

  // The desktop entry's Exec line for exe, and the whole entry.
  static QString ExecLine(const QString &exe);
  QByteArray DesktopEntry(const QString &exe, const QStringList &mimeTypes) const;
  // The own type given to an extension no one else knows.
  static QString OwnTypeOf(const QString &ext);
  static bool IsValidExtension(const QString &ext);

private:
  QString MimeTypeOf(const QString &ext, bool &own) const;

  QString m_appFolder;
  TMimeStore &m_store;
  QList<TAssoGroup> m_groups;
  QHash<QString, QString> m_iconOf; // extension to icon, its first entry
};
