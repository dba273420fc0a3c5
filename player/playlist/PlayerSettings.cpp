#include "PlayerSettings.h"

#include "UPublic.h"

int ParseIniInteger(const QString &text, bool *ok) {
  QString t = text.trimmed();
  bool negative = false;
  if (t.startsWith('-') || t.startsWith('+')) {
    negative = t.startsWith('-');
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  bool good = !t.isEmpty() && !t.startsWith('-') && !t.startsWith('+');
  qint64 v = good ? t.toLongLong(&good, base) : 0;
  if (negative)
    v = -v;
  good = good && v >= INT32_MIN && v <= INT32_MAX;
  if (ok)
    *ok = good;
  return good ? int(v) : 0;
}

namespace {

int ReadInt(const QString &ini, const QString &section, const QString &key, int def) {
  bool ok = false;
  int v = ParseIniInteger(ReadIniValue(ini, section, key, QString()), &ok);
  return ok ? v : def;
}

bool ReadFlag(const QString &ini, const QString &section, const QString &key, bool def) {
  return ReadInt(ini, section, key, def ? 1 : 0) != 0;
}

// The three Record flags stored as text: on only for exactly "1".
bool ReadTextFlag(const QString &ini, const QString &key) {
  return ReadIniValue(ini, QStringLiteral("Record"), key, QStringLiteral("0")) ==
         QLatin1String("1");
}

QString FlagText(bool on) {
  return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

PlayerSettings LoadPlayerSettings(const QString &ini, const QString &appFolder) {
  PlayerSettings s;
  s.TopWindowMode = ReadInt(ini, "Form", "TopWindowMode", 1);
  const QString pl = QStringLiteral("PlayList");
  s.AddSemFile = ReadFlag(ini, pl, "AddSemFile", true);
  s.ClearListWhenExit = ReadFlag(ini, pl, "ClearListWhenExit", false);
  s.ClearListWhenAddFile = ReadFlag(ini, pl, "ClearListWhenAddFile", true);
  s.LoadListWhenStartApp = ReadFlag(ini, pl, "LoadListWhenStartApp", true);
  s.LoadAvailList = ReadFlag(ini, pl, "LoadAvailList", true);
  s.OpenListWhenLoadFile = ReadFlag(ini, pl, "OpenListWhenLoadFile", false);
  s.AddAllFile = ReadFlag(ini, pl, "AddAllFile", false);
  s.FullScreenWhenOpenFile = ReadFlag(ini, "FilePlay", "FullScreenWhenOpenFile", false);
  s.ReturnFormWhenEndPlay = ReadFlag(ini, "FilePlay", "ReturnFormWhenEndPlay", true);
  const QString mf = QStringLiteral("MinForm");
  s.MenuBar = ReadFlag(ini, mf, "MenuBar", true);
  s.ConntrolBar = ReadFlag(ini, mf, "ConntrolBar", false);
  s.TrackBar = ReadFlag(ini, mf, "TrackBar", false);
  s.StatusBar = ReadFlag(ini, mf, "StatusBar", false);
  s.ShowMin = ReadFlag(ini, mf, "ShowMin", false);
  s.RemeberFormPos = ReadFlag(ini, "Form", "RemeberFormPos", false);
  s.VideoDir = ReadIniValue(ini, "Record", "VideoDir", appFolder + "Record");
  s.CompressDir = ReadIniValue(ini, "Record", "CompressDir", appFolder + "Compress");
  s.CapDir = ReadIniValue(ini, "Capture", "CapDir", appFolder + "Capture");
  s.IsCompress = ReadTextFlag(ini, "IsCompress");
  const QString font = QStringLiteral("Font");
  s.CaptionFont.Color = ReadInt(ini, font, "Color", 16777215);
  s.CaptionFont.Size = ReadInt(ini, font, "Size", 12);
  s.CaptionFont.Name = ReadIniValue(ini, font, "Name", QStringLiteral("宋体"));
  s.CaptionFont.Charset = ReadInt(ini, font, "Charset", 134);
  s.CaptionText = ReadIniValue(ini, font, "Text", QStringLiteral("Orvant"));
  s.IsPart = ReadTextFlag(ini, "IsPart");
  s.PartSize = ReadIniValue(ini, "Record", "PartSize", QStringLiteral("1024"));
  s.IsDelFile = ReadTextFlag(ini, "IsDelFile");
  return s;
}

void SaveOptionSettings(const QString &ini, const PlayerSettings &s) {
  const QString pl = QStringLiteral("PlayList");
  WriteIniValue(ini, pl, "AddSemFile", FlagText(s.AddSemFile));
  WriteIniValue(ini, pl, "ClearListWhenExit", FlagText(s.ClearListWhenExit));
  WriteIniValue(ini, pl, "ClearListWhenAddFile", FlagText(s.ClearListWhenAddFile));
  WriteIniValue(ini, pl, "LoadListWhenStartApp", FlagText(s.LoadListWhenStartApp));
  WriteIniValue(ini, pl, "LoadAvailList", FlagText(s.LoadAvailList));
  WriteIniValue(ini, pl, "OpenListWhenLoadFile", FlagText(s.OpenListWhenLoadFile));
  WriteIniValue(ini, pl, "AddAllFile", FlagText(s.AddAllFile));
  WriteIniValue(ini, "FilePlay", "FullScreenWhenOpenFile", FlagText(s.FullScreenWhenOpenFile));
  WriteIniValue(ini, "FilePlay", "ReturnFormWhenEndPlay", FlagText(s.ReturnFormWhenEndPlay));
  WriteIniValue(ini, "MinForm", "MenuBar", FlagText(s.MenuBar));
  WriteIniValue(ini, "MinForm", "ConntrolBar", FlagText(s.ConntrolBar));
  WriteIniValue(ini, "MinForm", "TrackBar", FlagText(s.TrackBar));
  WriteIniValue(ini, "MinForm", "StatusBar", FlagText(s.StatusBar));
  WriteIniValue(ini, "Form", "RemeberFormPos", FlagText(s.RemeberFormPos));
  WriteIniValue(ini, "Font", "Color", QString::number(s.CaptionFont.Color));
  WriteIniValue(ini, "Font", "Size", QString::number(s.CaptionFont.Size));
  WriteIniValue(ini, "Font", "CharSet", QString::number(s.CaptionFont.Charset));
  WriteIniValue(ini, "Font", "Name", s.CaptionFont.Name);
  WriteIniValue(ini, "Font", "Text", s.CaptionText);
  WriteIniValue(ini, "Record", "VideoDir", s.VideoDir);
  WriteIniValue(ini, "Record", "CompressDir", s.CompressDir);
  WriteIniValue(ini, "Record", "IsCompress", FlagText(s.IsCompress));
  WriteIniValue(ini, "Capture", "CapDir", s.CapDir);
  WriteIniValue(ini, "Record", "IsPart", FlagText(s.IsPart));
  // A size that is not a whole number is stored as the default.
  WriteIniValue(ini, "Record", "PartSize", IsInteger(s.PartSize) ? s.PartSize : "1024");
  WriteIniValue(ini, "Record", "IsDelFile", FlagText(s.IsDelFile));
}

bool ReadFormPosition(const QString &ini, const PlayerSettings &s, QRect &rect, bool &maximized) {
  if (!s.RemeberFormPos)
    return false;
  const int left = ReadInt(ini, "Form", "FormLeft", 0);
  const int top = ReadInt(ini, "Form", "FormTop", 0);
  const int width = ReadInt(ini, "Form", "FormWidth", 0);
  const int height = ReadInt(ini, "Form", "FormHeight", 0);
  maximized = ReadFlag(ini, "Form", "MaxForm", false);
  // A left edge of 0 counts as no stored position at all.
  if (left == 0)
    return false;
  rect = QRect(left, top, width, height);
  return true;
}

void SaveFormPosition(const QString &ini, const PlayerSettings &s, const QRect &rect,
                      bool maximized) {
  if (!s.RemeberFormPos)
    return;
  if (!maximized) {
    WriteIniValue(ini, "Form", "FormLeft", QString::number(rect.left()));
    WriteIniValue(ini, "Form", "FormTop", QString::number(rect.top()));
    WriteIniValue(ini, "Form", "FormWidth", QString::number(rect.width()));
    WriteIniValue(ini, "Form", "FormHeight", QString::number(rect.height()));
  }
  WriteIniValue(ini, "Form", "MaxForm", FlagText(maximized));
}
