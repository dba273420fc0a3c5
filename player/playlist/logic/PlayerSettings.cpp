/*
 * Moves the player's settings between the INI file and a PlayerSettings record. Loading turns text
 * into numbers and flags through ParseIniInteger, with a default for whatever does not parse;
 * saving sends every value as text through one TIniWrites, whose Status is the result. A single
 * flag table drives both directions. The window position is handled apart from the record and
 * depends on its RemeberFormPos, so the settings must be loaded before a position is read or
 * saved.
 */
#include "PlayerSettings.h"

#include <algorithm>

#include "UPublic.h"

int ParseIniInteger(const QString &text, bool *ok) {
  QString t = text.trimmed();
  bool negative = false;
  // The sign is taken off before the prefix test, so "-0x10" is read as hexadecimal and gives -16.
  if (t.startsWith('-') || t.startsWith('+')) {
    negative = t.startsWith('-');
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  // toLongLong accepts a sign of its own, so a second one is refused here; otherwise "--5" or
  // "0x-5" would pass as numbers.
  bool good = !t.isEmpty() && !t.startsWith('-') && !t.startsWith('+');
  qint64 v = good ? t.toLongLong(&good, base) : 0;
  if (negative)
    v = -v;
  // The range is checked after negation in 64 bits, so -2147483648 is accepted while 2147483648
  // and "0xFFFFFFFF" fail instead of wrapping.
  good = good && v >= INT32_MIN && v <= INT32_MAX;
  if (ok)
    *ok = good;
  return good ? int(v) : 0;
}

namespace {

// Any text ParseIniInteger refuses, an out-of-range number included, yields def.
int ReadInt(const QString &ini, const QString &section, const QString &key, int def) {
  bool ok = false;
  int v = ParseIniInteger(ReadIniValue(ini, section, key, QString()), &ok);
  return ok ? v : def;
}

// Any non-zero integer counts as on, so a stored "2" or "-1" is true.
bool ReadFlag(const QString &ini, const QString &section, const QString &key, bool def) {
  return ReadInt(ini, section, key, def ? 1 : 0) != 0;
}

// The three Record flags stored as text: on only for exactly "1".
bool ReadTextFlag(const QString &ini, const QString &key) {
  // The text is compared as it stands, so "2" and "01", which ReadFlag takes as on, are off here.
  return ReadIniValue(ini, QStringLiteral("Record"), key, QStringLiteral("0")) ==
         QLatin1String("1");
}

// Writes the exact "1" that ReadTextFlag requires, and ReadFlag understands it too.
QString FlagText(bool on) {
  return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

namespace {

// The flags of sections PlayList, FilePlay and MinForm in the order of the
// file's key table, which is also the order both passes use.
struct TFlagKey {
  const char *section, *key;
  // A pointer to member, so one loop can read or write any of the flags through s.*field.
  bool PlayerSettings::*field;
  bool byOptions; // written by the options dialog
};
// A new flag of these sections needs a row here as well as its field; the field's initialiser in
// PlayerSettings serves as its default.
constexpr TFlagKey kFlagKeys[] = {
    {"PlayList", "AddSemFile", &PlayerSettings::AddSemFile, true},
    {"PlayList", "ClearListWhenExit", &PlayerSettings::ClearListWhenExit, true},
    {"PlayList", "ClearListWhenAddFile", &PlayerSettings::ClearListWhenAddFile, true},
    {"PlayList", "LoadListWhenStartApp", &PlayerSettings::LoadListWhenStartApp, true},
    {"PlayList", "LoadAvailList", &PlayerSettings::LoadAvailList, true},
    {"PlayList", "OpenListWhenLoadFile", &PlayerSettings::OpenListWhenLoadFile, true},
    {"PlayList", "AddAllFile", &PlayerSettings::AddAllFile, true},
    {"FilePlay", "FullScreenWhenOpenFile", &PlayerSettings::FullScreenWhenOpenFile, true},
    {"FilePlay", "ReturnFormWhenEndPlay", &PlayerSettings::ReturnFormWhenEndPlay, true},
    {"FilePlay", "Resume", &PlayerSettings::Resume, true},
    {"FilePlay", "HardwareDecoding", &PlayerSettings::HardwareDecoding, true},
    {"MinForm", "MenuBar", &PlayerSettings::MenuBar, true},
    {"MinForm", "ConntrolBar", &PlayerSettings::ConntrolBar, true},
    {"MinForm", "TrackBar", &PlayerSettings::TrackBar, true},
    {"MinForm", "StatusBar", &PlayerSettings::StatusBar, true},
    {"MinForm", "ShowMin", &PlayerSettings::ShowMin, false}, // written by the toggle
};

} // namespace

// The fallbacks repeat the initialisers of TCaptionFont, so a changed default has to be changed in
// both places.
TCaptionFont LoadCaptionFont(const QString &ini) {
  const QString font = QStringLiteral("Font");
  TCaptionFont f;
  f.Color = ReadInt(ini, font, "Color", 16777215);
  f.Size = ReadInt(ini, font, "Size", 12);
  f.Name = ReadIniValue(ini, font, "Name", QStringLiteral("宋体"));
  f.Charset = ReadInt(ini, font, "Charset", 134);
  return f;
}

PlayerSettings LoadPlayerSettings(const QString &ini, const QString &appFolder) {
  PlayerSettings s;
  const PlayerSettings defaults;
  // Only the parse is checked, not the range: a stored 7 is kept as 7.
  s.TopWindowMode = ReadInt(ini, "Form", "TopWindowMode", tmNever);
  // Each default comes from an untouched record, so the table needs no default column.
  for (const TFlagKey &k : kFlagKeys)
    s.*k.field = ReadFlag(ini, k.section, k.key, defaults.*k.field);
  s.RemeberFormPos = ReadFlag(ini, "Form", "RemeberFormPos", false);
  s.VideoDir = ReadIniValue(ini, "Record", "VideoDir", appFolder + "Record");
  s.CompressDir = ReadIniValue(ini, "Record", "CompressDir", appFolder + "Compress");
  s.CapDir = ReadIniValue(ini, "Capture", "CapDir", appFolder + "Capture");
  s.IsCompress = ReadTextFlag(ini, "IsCompress");
  s.CaptionFont = LoadCaptionFont(ini);
  s.CaptionText = ReadIniValue(ini, "Font", "Text", QStringLiteral("Orvant"));
  s.IsPart = ReadTextFlag(ini, "IsPart");
  s.PartSize = ReadIniValue(ini, "Record", "PartSize", QStringLiteral("1024"));
  s.IsDelFile = ReadTextFlag(ini, "IsDelFile");
  s.LastDir = ReadIniValue(ini, "FilePlay", "LastDir", QString());
  return s;
}

bool LoadHardwareDecoding(const QString &ini) {
  // Takes its default from a fresh PlayerSettings, as the table loop does, so both readers agree
  // when the key is missing.
  return ReadFlag(ini, "FilePlay", "HardwareDecoding", PlayerSettings().HardwareDecoding);
}

// TopWindowMode, LastDir and ShowMin are loaded with the record but not written here, so changes
// to them do not reach the file by this path.
TStatus SaveOptionSettings(const QString &ini, const PlayerSettings &s) {
  // The Puts below run without checks between them; stopping after a failure is left to
  // TIniWrites, and Status reports it at the end.
  TIniWrites w(ini);
  for (const TFlagKey &k : kFlagKeys)
    if (k.byOptions)
      w.Put(k.section, k.key, FlagText(s.*k.field));
  w.Put("Form", "RemeberFormPos", FlagText(s.RemeberFormPos));
  w.Put("Font", "Color", QString::number(s.CaptionFont.Color));
  w.Put("Font", "Size", QString::number(s.CaptionFont.Size));
  w.Put("Font", "CharSet", QString::number(s.CaptionFont.Charset));
  w.Put("Font", "Name", s.CaptionFont.Name);
  w.Put("Font", "Text", s.CaptionText);
  w.Put("Record", "VideoDir", s.VideoDir);
  w.Put("Record", "CompressDir", s.CompressDir);
  w.Put("Record", "IsCompress", FlagText(s.IsCompress));
  w.Put("Capture", "CapDir", s.CapDir);
  w.Put("Record", "IsPart", FlagText(s.IsPart));
  // A size that is not a whole number is stored as the default.
  w.Put("Record", "PartSize", IsInteger(s.PartSize) ? s.PartSize : "1024");
  w.Put("Record", "IsDelFile", FlagText(s.IsDelFile));
  return w.Status();
}

bool ReadFormPosition(const QString &ini, const PlayerSettings &s, QRect &rect, bool &maximized) {
  if (!s.RemeberFormPos)
    return false;
  const int left = ReadInt(ini, "Form", "FormLeft", 0);
  const int top = ReadInt(ini, "Form", "FormTop", 0);
  const int width = ReadInt(ini, "Form", "FormWidth", 0);
  const int height = ReadInt(ini, "Form", "FormHeight", 0);
  // Set before the test of left, so a caller may get false and still a valid maximized flag. With
  // remembering off, neither output is touched.
  maximized = ReadFlag(ini, "Form", "MaxForm", false);
  // A left edge of 0 counts as no stored position at all.
  if (left == 0)
    return false;
  // A damaged file may hold any number: bounded first, so the rectangle's
  // edges (left + width) cannot overflow.
  constexpr int cap = 1 << 20;
  // The cap is 1048576, so a stored left of 2000000000 becomes 1048576 and left + width stays
  // within 2097152. Negative widths and heights are not filtered out.
  rect = QRect(std::clamp(left, -cap, cap), std::clamp(top, -cap, cap),
               std::clamp(width, -cap, cap), std::clamp(height, -cap, cap));
  return true;
}

TStatus SaveFormPosition(const QString &ini, const PlayerSettings &s, const QRect &rect,
                         bool maximized) {
  if (!s.RemeberFormPos)
    return {};
  TIniWrites w(ini);
  // A maximized window leaves the four rectangle keys alone, so the last normal rectangle stays in
  // the file beside MaxForm.
  if (!maximized) {
    w.Put("Form", "FormLeft", QString::number(rect.left()));
    w.Put("Form", "FormTop", QString::number(rect.top()));
    w.Put("Form", "FormWidth", QString::number(rect.width()));
    w.Put("Form", "FormHeight", QString::number(rect.height()));
  }
  w.Put("Form", "MaxForm", FlagText(maximized));
  return w.Status();
}
