// Updexa's settings file "App.ini" in its own folder: the program to update,
// the update servers, the installed versions and the trusted list key.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "TResult.h"

// One update server as the user picks it.
struct TUpdateServer {
  QString Name; // display name
  QString URL;  // base address (may carry credentials; show it through DisplayURL)
  // The address without user name or password, for showing and logging.
  QString DisplayURL() const;
};

// Everything Updexa reads from "App.ini". Reads never fail (defaults apply).
struct TAppSettings {
  QString BaseFolder;            // Updexa's folder, ending in "/"
  QString IniFileName;           // BaseFolder + "App.ini"
  QString AppMainExe;            // [App] AppMainExe: program to end, restart and label
  QString UpdateDB;              // [App] UpdateDB: database update program
  QString AppVersion;            // [Version] App
  QString DBVersion;             // [Version] DB
  bool StartAfterUpdate = false; // [App] StartAfterUpdate == "1"
  QString UpdateFileList = "UpdateFileList.xml"; // [App] UpdateFileList
  QString PublicKey; // [App] PublicKey: base64 of an Ed25519 key added to the built-in ones
  // The keys a list may be signed with: the build's own (UUpdateKeys.h), then
  // PublicKey's, at most kMaxUpdateKeys. Empty: lists are not verified, and
  // only data files are updated.
  QList<QByteArray> Keys;
  QList<TUpdateServer> Servers; // URL1..URL<UrlCount> with both Name and URL set
  // The database version records of DB1..DB<DBCount>: BaseFolder + name,
  // "?", version (read once here, not per list entry).
  QStringList DBList;
  // Lines for the update log about the read itself (a count read as the bound).
  QStringList Notes;
  // [Update] ListVersion: the highest ListVersion of a signed list accepted
  // so far (0 = none); older signed lists are refused.
  int64_t ListVersion = 0;

  // UrlCount and DBCount above this are read as this.
  static constexpr int kMaxSections = 100;

  // Reads folder + "App.ini" (folder ends in "/"; AppFolder() when empty).
  static TAppSettings Load(const QString &folder = QString());
  bool Keyless() const { return Keys.isEmpty(); }
  // The local path of the update list: BaseFolder + UpdateFileList.
  QString ListFile() const;
  // The list's address on a server: url (with "/" appended when missing) + UpdateFileList.
  QString ListURL(const QString &serverURL) const;
  // Records version as [Version] App (AppVersion too, once written).
  TStatus WriteAppVersion(const QString &version);
  // Records version as [Update] ListVersion (ListVersion too, once written).
  TStatus WriteListVersion(int64_t version);
};
