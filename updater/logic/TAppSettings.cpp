#include "TAppSettings.h"

#include "UHttp.h"
#include "UPublic.h"
#include "UUpdateKeys.h"

#include <algorithm>

QString TUpdateServer::DisplayURL() const {
  return UrlWithoutCredentials(URL);
}

TAppSettings TAppSettings::Load(const QString &folder) {
  TAppSettings s;
  s.BaseFolder = folder.isEmpty() ? AppFolder() : folder;
  if (!s.BaseFolder.endsWith('/'))
    s.BaseFolder += '/';
  s.IniFileName = s.BaseFolder + "App.ini";
  const QString &ini = s.IniFileName;
  s.AppMainExe = ReadIniValue(ini, "App", "AppMainExe", "");
  s.UpdateDB = ReadIniValue(ini, "App", "UpdateDB", "");
  s.AppVersion = ReadIniValue(ini, "Version", "App", "");
  s.DBVersion = ReadIniValue(ini, "Version", "DB", "");
  s.StartAfterUpdate = ReadIniValue(ini, "App", "StartAfterUpdate", "0") == "1";
  s.UpdateFileList = ReadIniValue(ini, "App", "UpdateFileList", "UpdateFileList.xml");
  s.PublicKey = ReadIniValue(ini, "App", "PublicKey", "").trimmed();
  s.ListVersion = std::max<qlonglong>(
      0, ReadIniValue(ini, "Update", "ListVersion", "0").trimmed().toLongLong());
  s.Keys = BuiltInUpdateKeys();
  for (const QByteArray &key : DecodeUpdateKeys(s.PublicKey)) {
    if (s.Keys.contains(key))
      continue;
    if (s.Keys.size() >= kMaxUpdateKeys) {
      s.Notes << QStringLiteral("App.ini 的 PublicKey 超过 %1 个公钥，多余的未使用")
                     .arg(kMaxUpdateKeys);
      break;
    }
    s.Keys << key;
  }
  // A count is a number of sections someone wrote by hand: bounded, so a
  // huge one cannot hold the program in a loop.
  auto count = [&](const char *key) {
    const int n = ReadIniValue(ini, "App", key, "0").trimmed().toInt();
    if (n > kMaxSections) {
      s.Notes << QStringLiteral("App.ini 的 %1=%2 超过 %3，按 %3 读取")
                     .arg(QLatin1String(key))
                     .arg(n)
                     .arg(kMaxSections);
      return kMaxSections;
    }
    return std::max(n, 0);
  };
  const int urls = count("UrlCount");
  for (int n = 1; n <= urls; ++n) {
    const QString section = QStringLiteral("URL%1").arg(n);
    TUpdateServer server{ReadIniValue(ini, section, "Name", ""),
                         ReadIniValue(ini, section, "URL", "")};
    if (!server.Name.isEmpty() && !server.URL.isEmpty())
      s.Servers.append(server);
  }
  const int dbs = count("DBCount");
  for (int n = 1; n <= dbs; ++n) {
    const QString section = QStringLiteral("DB%1").arg(n);
    const QString name = ReadIniValue(ini, section, "Name", "").trimmed().replace('\\', '/');
    const QString version = ReadIniValue(ini, section, "Version", "").trimmed();
    s.DBList.append(s.BaseFolder + name + '?' + version);
  }
  return s;
}

QString TAppSettings::ListFile() const {
  return BaseFolder + UpdateFileList;
}

QString TAppSettings::ListURL(const QString &serverURL) const {
  QString url = serverURL;
  if (!url.endsWith('/'))
    url += '/';
  return url + UpdateFileList;
}

TStatus TAppSettings::WriteAppVersion(const QString &version) {
  TStatus written = WriteIniValue(IniFileName, "Version", "App", version);
  if (written)
    AppVersion = version;
  return written;
}

TStatus TAppSettings::WriteListVersion(int64_t version) {
  TStatus written =
      WriteIniValue(IniFileName, "Update", "ListVersion", QString::number(qlonglong(version)));
  if (written)
    ListVersion = version;
  return written;
}
