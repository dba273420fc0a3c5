// The player's settings in "System.ini": the in-memory record, its start-up
// read and the writers of the options dialog and the window position.
#pragma once

#include <QRect>
#include <QString>

#include "TResult.h"

// The caption-text font of section Font (kept, never drawn).
struct TCaptionFont {
  int Color = 16777215;
  int Size = 12;
  QString Name = QStringLiteral("宋体");
  int Charset = 134;
};

// The stay-on-top modes, as TopWindowMode stores them; any other stored
// number changes nothing.
enum TTopMode : int { tmNever = 1, tmAlways = 2, tmWhilePlaying = 3 };

struct PlayerSettings {
  int TopWindowMode = tmNever;
  bool RemeberFormPos = false;
  // PlayList
  bool AddSemFile = true;
  bool ClearListWhenExit = false;
  bool ClearListWhenAddFile = true;
  bool LoadListWhenStartApp = true;
  bool LoadAvailList = true;
  bool OpenListWhenLoadFile = false;
  bool AddAllFile = false;
  // FilePlay
  bool FullScreenWhenOpenFile = false;
  bool ReturnFormWhenEndPlay = true;
  bool Resume = true;           // unfinished files continue where they were left
  QString LastDir;              // the folder of the last file chosen in a dialog
  bool HardwareDecoding = true; // the machine's video decoders may be used
  // MinForm
  bool MenuBar = true;
  bool ConntrolBar = false;
  bool TrackBar = false;
  bool StatusBar = false;
  bool ShowMin = false;
  // Record and Capture
  QString VideoDir, CompressDir, CapDir;
  bool IsCompress = false;
  bool IsPart = false;
  QString PartSize = QStringLiteral("1024");
  bool IsDelFile = false;
  // Font
  TCaptionFont CaptionFont;
  QString CaptionText = QStringLiteral("Orvant");
};

// An INI integer: decimal, or hexadecimal with a "0x" prefix, optional sign
// and surrounding blanks. Anything else gives ok = false.
int ParseIniInteger(const QString &text, bool *ok);

// Reads every key of the record (defaults where missing or not a number).
// appFolder ends in "/" and gives the folder defaults. A TopWindowMode that
// is not a number counts as 1.
PlayerSettings LoadPlayerSettings(const QString &iniFile, const QString &appFolder);

// The hardware-decoding choice alone, as LoadPlayerSettings reads it (a file
// named at start opens before the whole record is read).
bool LoadHardwareDecoding(const QString &iniFile);

// The Font section alone (the options dialog reads it again at every showing).
TCaptionFont LoadCaptionFont(const QString &iniFile);

// The options dialog's write pass, in its fixed key order. Stops at the first
// key that cannot be written (earlier keys stay) and says why.
TStatus SaveOptionSettings(const QString &iniFile, const PlayerSettings &s);

// The window rectangle stored by SaveFormPosition. False when remembering is
// off or no position is stored (FormLeft 0).
bool ReadFormPosition(const QString &iniFile, const PlayerSettings &s, QRect &rect,
                      bool &maximized);
// Stores the normal rectangle, or only MaxForm = 1 for a maximized window.
// Nothing when remembering is off. Stops at the first key it cannot write.
TStatus SaveFormPosition(const QString &iniFile, const PlayerSettings &s, const QRect &rect,
                         bool maximized);
