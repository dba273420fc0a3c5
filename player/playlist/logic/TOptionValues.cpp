/*
 * Copies settings between the record and a plain value set that a dialog can show and compare.
 * Tables of member pointers tie each position of a check group to one record field, and the same
 * tables serve both directions, so reading and writing cannot disagree on the order. The remaining
 * fields are copied by name in both functions, so a new one has to be added to each.
 */
#include "TOptionValues.h"

#include "UPublic.h"

namespace {

// The record's fields behind each check group, in the items' order.
constexpr std::array<bool PlayerSettings::*, 7> kPlayList{&PlayerSettings::AddSemFile,
                                                          &PlayerSettings::ClearListWhenExit,
                                                          &PlayerSettings::ClearListWhenAddFile,
                                                          &PlayerSettings::LoadListWhenStartApp,
                                                          &PlayerSettings::LoadAvailList,
                                                          &PlayerSettings::OpenListWhenLoadFile,
                                                          &PlayerSettings::AddAllFile};
constexpr std::array<bool PlayerSettings::*, 2> kFilePlay{&PlayerSettings::FullScreenWhenOpenFile,
                                                          &PlayerSettings::ReturnFormWhenEndPlay};
// Position is the only link to a field: MinForm[2] is TrackBar, so reordering this table alone
// would attach ticks to other settings.
constexpr std::array<bool PlayerSettings::*, 4> kMinForm{
    &PlayerSettings::MenuBar, &PlayerSettings::ConntrolBar, &PlayerSettings::TrackBar,
    &PlayerSettings::StatusBar};

// N is deduced from both arrays, so a table and a group of different lengths do not compile.
template <size_t N>
void Read(const PlayerSettings &s, const std::array<bool PlayerSettings::*, N> &fields,
          std::array<bool, N> &values) {
  for (size_t i = 0; i < N; ++i)
    values[i] = s.*fields[i];
}

template <size_t N>
void Write(PlayerSettings &s, const std::array<bool PlayerSettings::*, N> &fields,
           const std::array<bool, N> &values) {
  for (size_t i = 0; i < N; ++i)
    s.*fields[i] = values[i];
}

} // namespace

TOptionValues TOptionValues::Of(const PlayerSettings &s, const QString &captionText) {
  TOptionValues v;
  Read(s, kPlayList, v.PlayList);
  Read(s, kFilePlay, v.FilePlay);
  Read(s, kMinForm, v.MinForm);
  v.FormPos = s.RemeberFormPos;
  v.Resume = s.Resume;
  v.HardwareDecoding = s.HardwareDecoding;
  v.VideoDir = s.VideoDir;
  v.CompressDir = s.CompressDir;
  v.CapDir = s.CapDir;
  v.IsCompress = s.IsCompress;
  v.IsPart = s.IsPart;
  v.PartSize = s.PartSize;
  v.IsDelFile = s.IsDelFile;
  // Taken from the argument; the record's own CaptionText is not consulted, though ApplyTo writes
  // it.
  v.CaptionText = captionText;
  return v;
}

void TOptionValues::ApplyTo(PlayerSettings &s) const {
  Write(s, kPlayList, PlayList);
  Write(s, kFilePlay, FilePlay);
  Write(s, kMinForm, MinForm);
  s.RemeberFormPos = FormPos;
  s.Resume = Resume;
  s.HardwareDecoding = HardwareDecoding;
  s.CaptionText = CaptionText;
  s.VideoDir = VideoDir;
  s.CompressDir = CompressDir;
  s.CapDir = CapDir;
  s.IsCompress = IsCompress;
  s.IsPart = IsPart;
  // Only the record gets the fallback: with "abc", PartSize here stays "abc" while s receives
  // "1024".
  s.PartSize = IsInteger(PartSize) ? PartSize : QStringLiteral("1024");
  s.IsDelFile = IsDelFile;
}

// The indices are positions in kPlayList, so they must follow any reordering there.
int TOptionValues::PlayListItemExcludedBy(int index) {
  switch (index) {
  case 0:
    return 6;
  case 6:
    return 0;
  default:
    return -1;
  }
}
