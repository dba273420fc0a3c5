// The suite's desktop entries and icons: one entry per program, named by the
// desktop ids the options dialog's associations use for the player, written
// where the desktop finds them when the program folder is installed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TProgramEntry {
  QString Program; // executable in the program folder, e.g. "KxPlayer"
  QString Id;      // desktop id, e.g. "vidora-kxplayer.desktop"
  QString Icon;    // icon name, e.g. "vidora-kxplayer"
  QString Name, GenericName, Comment;
  QString Categories; // "AudioVideo;Video;"
};

class TDesktopEntries final {
public:
  // The sizes the icons are painted in (hicolor's usual ones).
  static const QList<int> IconSizes;
  // The five programs, the player first.
  static const QList<TProgramEntry> &Programs();

  // Where a program folder's entries and icons go: a folder inside the
  // user's home (an install for this user, e.g. ~/.local/opt/vidora/) uses
  // the user's XDG data folder; anywhere else the prefix's share folder
  // beside it (prefix/vidora/ -> prefix/share).
  static QString DataFolderFor(const QString &appFolder, const QString &home,
                               const QString &userDataHome);

  // The entry of program p for exe. The player's is the associations' own
  // entry, listing mimeTypes (the types the user ticked) and nothing else.
  static QByteArray EntryText(const TProgramEntry &p, const QString &exe,
                              const QStringList &mimeTypes = {});
  // The MIME types of an entry's MimeType= line.
  static QStringList MimeTypesOf(const QByteArray &entry);

  // Writes every entry into dataFolder/applications (atomically) and copies
  // the icons from iconFolder/<size>/<icon>.png into dataFolder's hicolor
  // theme. An existing player entry keeps its MimeType= line, so installing
  // again leaves the user's ticks as they were. False with error on failure.
  static bool Install(const QString &appFolder, const QString &iconFolder,
                      const QString &dataFolder, QString *error);
};
