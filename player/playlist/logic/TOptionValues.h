// The options dialog's controls as values: what it shows of the settings
// record, control for control, and what its OK writes back. No widgets here.
#pragma once

#include <QString>
#include <array>

#include "PlayerSettings.h"

struct TOptionValues {
  // The check groups' items in their order on the pages.
  std::array<bool, 7> PlayList{}; // cgPlayList: AddSemFile ... AddAllFile
  std::array<bool, 2> FilePlay{}; // cgFilePlay: FullScreenWhenOpenFile, ReturnFormWhenEndPlay
  std::array<bool, 4> MinForm{};  // cgMinForm: MenuBar, ConntrolBar, TrackBar, StatusBar
  bool FormPos = false;           // chkFormPos
  bool Resume = false;            // chkResume
  bool HardwareDecoding = false;  // chkHardwareDecoding
  QString VideoDir, CompressDir, CapDir;
  bool IsCompress = false, IsPart = false, IsDelFile = false;
  QString PartSize;    // edtSize
  QString CaptionText; // edtText

  // captionText: the file's Font Text (read again at every showing).
  static TOptionValues Of(const PlayerSettings &s, const QString &captionText);
  // Writes the values into s; a size that is not an integer becomes "1024".
  void ApplyTo(PlayerSettings &s) const;

  // cgPlayList's items 0 (a file's series) and 6 (its whole folder) exclude
  // each other: the item to untick once index is ticked, or -1.
  static int PlayListItemExcludedBy(int index);

  bool operator==(const TOptionValues &) const = default;
};
