// The user's part of the XDG MIME store: which program opens a type
// (mimeapps.list), desktop entries, MIME types of our own and their icons,
// and the extension-to-type map of shared-mime-info. The folders come from
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_DATA_DIRS, with their usual defaults.
// A write that fails gives a failure naming the file ("cannot write FILE",
// "cannot remove FILE"); the file is then as it was.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "TResult.h"

// A MIME type we register for an extension nobody else has claimed.
struct TOwnMimeType {
  QString Type;    // e.g. "application/x-vidora-dat"
  QString Pattern; // e.g. "*.dat"
  QString Comment; // the description, may be empty
  QString Icon;    // icon name in the icon theme, may be empty
};

class TMimeStore final {
public:
  // Reads the folders from the environment now.
  TMimeStore();

  QString ConfigHome() const { return m_configHome; } // no trailing "/"
  QString DataHome() const { return m_dataHome; }

  // The type shared-mime-info gives "*"+ext (ext with its dot), case-blind,
  // from the user's and the system's globs2. Generic types (octet-stream,
  // text/plain, inode/*) and types whose name starts with skipPrefix are never
  // the answer; among several, an audio or video type wins, then the higher
  // weight, then the first listed. Empty when none fits.
  QString TypeOfExtension(const QString &ext, const QString &skipPrefix = {}) const;
  // The same for many extensions at once (the globs read once): extension to
  // type, extensions without a type left out.
  QHash<QString, QString> TypesOfExtensions(const QStringList &exts,
                                            const QString &skipPrefix = {}) const;
  static bool IsGenericType(const QString &type);

  // The value of type in [Default Applications] of the user's mimeapps.list,
  // as stored (e.g. "a.desktop;b.desktop;"); empty when there is none.
  QString DefaultOf(const QString &type) const;
  // Every default of the user's mimeapps.list at once: type to value.
  QHash<QString, QString> Defaults() const;
  // Sets that value; an empty value removes the line. Other lines stay.
  TStatus SetDefault(const QString &type, const QString &value);
  // The first desktop id of such a value.
  static QString FirstDesktopId(const QString &value);

  // The backup of previous defaults kept in the user's config folder under
  // fileName: the value stored for type, or empty. Setting empty removes it.
  QString BackupOf(const QString &fileName, const QString &type) const;
  TStatus SetBackup(const QString &fileName, const QString &type, const QString &value);

  // The user's desktop entry id (e.g. "vidora-kxplayer.desktop"): written
  // atomically into <data>/applications; one key's value read back as stored.
  QString DesktopEntryPath(const QString &id) const;
  TStatus WriteDesktopEntry(const QString &id, const QByteArray &contents);
  QString DesktopEntryValue(const QString &id, const QString &key) const;

  // Our MIME package <data>/mime/packages/<package>.xml holds exactly types;
  // an empty list removes it. The user's MIME database is rebuilt with
  // update-mime-database when the package changed. The value: false when the
  // rebuild failed (the package file is written then).
  TResult<bool> SetOwnTypes(const QString &package, const QList<TOwnMimeType> &types);
  QList<TOwnMimeType> OwnTypes(const QString &package) const;

  // Copies an icon file into the user's hicolor theme as
  // <size>x<size>/<context>/<name>.<suffix>. The value: false when the
  // source is missing or empty (nothing is copied then).
  TResult<bool> InstallIcon(const QString &sourceFile, int size, const QString &context,
                            const QString &name);
  QString IconPath(int size, const QString &context, const QString &name,
                   const QString &suffix) const;

  // "Exec=" quoting of one argument: '%' doubled; an argument with a
  // reserved character (blank, quote, '$', '\', ...) in double quotes with a
  // backslash before '"', '`', '$' and '\'; then the string escape of the key
  // file (each backslash doubled) on top.
  static QString QuoteExecArgument(const QString &argument);

private:
  QString m_configHome, m_dataHome;
  QStringList m_dataDirs; // the user's first, then the system's
};
