#include "TAppSettings.h"

#include "UHttp.h"
#include "UPublic.h"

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
  const int count = ReadIniValue(ini, "App", "UrlCount", "0").trimmed().toInt();
  for (int n = 1; n <= count; ++n) {
    const QString section = QStringLiteral("URL%1").arg(n);
    TUpdateServer server{ReadIniValue(ini, section, "Name", ""),
                         ReadIniValue(ini, section, "URL", "")};
    if (!server.Name.isEmpty() && !server.URL.isEmpty())
      s.Servers.append(server);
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
