// The options dialog's controls against the settings record: each check item
// drives its own key (the table of the dialog's pages), OK writes back what
// the showing read, and the size box falls back to 1024.
#include <gtest/gtest.h>

#include "TOptionValues.h"

namespace {

TEST(OptionValues, EachCheckItemDrivesItsOwnKey) {
  const struct {
    const char *item;
    bool TOptionValues::*single; // or, for a group item:
    bool *(*groupItem)(TOptionValues &);
    bool PlayerSettings::*key;
  } cases[] = {
      {"cgPlayList0", nullptr, [](TOptionValues &v) { return &v.PlayList[0]; },
       &PlayerSettings::AddSemFile},
      {"cgPlayList1", nullptr, [](TOptionValues &v) { return &v.PlayList[1]; },
       &PlayerSettings::ClearListWhenExit},
      {"cgPlayList2", nullptr, [](TOptionValues &v) { return &v.PlayList[2]; },
       &PlayerSettings::ClearListWhenAddFile},
      {"cgPlayList3", nullptr, [](TOptionValues &v) { return &v.PlayList[3]; },
       &PlayerSettings::LoadListWhenStartApp},
      {"cgPlayList4", nullptr, [](TOptionValues &v) { return &v.PlayList[4]; },
       &PlayerSettings::LoadAvailList},
      {"cgPlayList5", nullptr, [](TOptionValues &v) { return &v.PlayList[5]; },
       &PlayerSettings::OpenListWhenLoadFile},
      {"cgPlayList6", nullptr, [](TOptionValues &v) { return &v.PlayList[6]; },
       &PlayerSettings::AddAllFile},
      {"cgFilePlay0", nullptr, [](TOptionValues &v) { return &v.FilePlay[0]; },
       &PlayerSettings::FullScreenWhenOpenFile},
      {"cgFilePlay1", nullptr, [](TOptionValues &v) { return &v.FilePlay[1]; },
       &PlayerSettings::ReturnFormWhenEndPlay},
      {"cgMinForm0", nullptr, [](TOptionValues &v) { return &v.MinForm[0]; },
       &PlayerSettings::MenuBar},
      {"cgMinForm1", nullptr, [](TOptionValues &v) { return &v.MinForm[1]; },
       &PlayerSettings::ConntrolBar},
      {"cgMinForm2", nullptr, [](TOptionValues &v) { return &v.MinForm[2]; },
       &PlayerSettings::TrackBar},
      {"cgMinForm3", nullptr, [](TOptionValues &v) { return &v.MinForm[3]; },
       &PlayerSettings::StatusBar},
      {"chkFormPos", &TOptionValues::FormPos, nullptr, &PlayerSettings::RemeberFormPos},
      {"chkResume", &TOptionValues::Resume, nullptr, &PlayerSettings::Resume},
      {"chkCompress", &TOptionValues::IsCompress, nullptr, &PlayerSettings::IsCompress},
      {"chkPart", &TOptionValues::IsPart, nullptr, &PlayerSettings::IsPart},
      {"chkDelFile", &TOptionValues::IsDelFile, nullptr, &PlayerSettings::IsDelFile},
  };
  for (const auto &c : cases) {
    for (bool ticked : {true, false}) {
      // Every key the other way round, so a wrong pairing shows.
      PlayerSettings s;
      for (const auto &other : cases)
        s.*other.key = !ticked;
      TOptionValues v = TOptionValues::Of(s, {});
      bool *item = c.single ? &(v.*c.single) : c.groupItem(v);
      EXPECT_EQ(*item, !ticked) << c.item << " shows its key";
      *item = ticked;
      PlayerSettings written = s;
      v.ApplyTo(written);
      for (const auto &other : cases)
        EXPECT_EQ(written.*other.key, other.key == c.key ? ticked : !ticked)
            << c.item << " wrote " << other.item;
    }
  }
}

TEST(OptionValues, TextsGoBackAsShownAndTheSizeFallsBackTo1024) {
  PlayerSettings s;
  s.VideoDir = "/rec/";
  s.CompressDir = "/rm/";
  s.CapDir = "/snap/";
  s.PartSize = "512";
  const TOptionValues shown = TOptionValues::Of(s, QStringLiteral("字幕"));
  EXPECT_EQ(shown.VideoDir, "/rec/");
  EXPECT_EQ(shown.CompressDir, "/rm/");
  EXPECT_EQ(shown.CapDir, "/snap/");
  EXPECT_EQ(shown.PartSize, "512");
  EXPECT_EQ(shown.CaptionText, QStringLiteral("字幕"));
  PlayerSettings back;
  shown.ApplyTo(back);
  EXPECT_EQ(TOptionValues::Of(back, QStringLiteral("字幕")), shown);
  EXPECT_EQ(back.CaptionText, QStringLiteral("字幕"));

  const struct {
    const char *typed, *stored;
  } sizes[] = {{"2048", "2048"}, {"0", "0"}, {"", "1024"}, {"12M", "1024"}, {"abc", "1024"}};
  for (const auto &c : sizes) {
    TOptionValues v = shown;
    v.PartSize = c.typed;
    PlayerSettings out;
    v.ApplyTo(out);
    EXPECT_EQ(out.PartSize, c.stored) << "typed " << c.typed;
  }
}

TEST(OptionValues, SeriesAndWholeFolderExcludeEachOther) {
  const int excluded[] = {6, -1, -1, -1, -1, -1, 0};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(TOptionValues::PlayListItemExcludedBy(i), excluded[i]) << "item " << i;
}

} // namespace
