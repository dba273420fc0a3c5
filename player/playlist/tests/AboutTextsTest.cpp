// The about box's texts from real version notes: the player's own, and a
// file without one.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AboutTexts.h"
#include "TestSupport.h"

namespace {

TEST(About, ThePlayersVersionNote) {
  TVersion v;
  ASSERT_TRUE(ReadVersionBlockOf(testsupport::BinDir() + "KxPlayer", v));
  FillVersionDefaults(v, "Vidora", "Orvant 版权所有");
  const TAboutTexts t = AboutTexts(v, "2005-2026");
  EXPECT_EQ(t.Caption, "关于 Vidora");
  EXPECT_EQ(t.Version, "Vidora V4.1.3.26");
  EXPECT_TRUE(t.CopyRight.endsWith(" 2005-2026")) << t.CopyRight.toStdString();
  // The note names the holder; the box adds the years, so they show once.
  EXPECT_EQ(t.CopyRight.count("2005-2026"), 1) << t.CopyRight.toStdString();
  EXPECT_FALSE(v.LegalCopyright.contains(QRegularExpression("\\d{4}"))) << v.LegalCopyright.toStdString();
}

TEST(About, EmptyStringsGetTheDefaults) {
  TVersion v;
  v.FileVersion = "1.2.3.4";
  FillVersionDefaults(v, "Vidora", "Orvant 版权所有");
  EXPECT_EQ(v.CompanyName, "Orvant");
  EXPECT_EQ(AboutTexts(v, "2005-2026").Caption, "关于 Vidora");
  EXPECT_EQ(AboutTexts(v, "2005-2026").CopyRight, "Orvant 版权所有 2005-2026");
}

TEST(About, AFileWithoutAVersionNoteSaysSoEverywhere) {
  // This test program carries no note: what the running player would read
  // from an executable without one.
  const TVersion v = ReadVersionBlock();
  ASSERT_EQ(v.ProductName, "版本信息不可用");
  TVersion filled = v;
  FillVersionDefaults(filled, "Vidora", "Orvant 版权所有");
  const TAboutTexts t = AboutTexts(filled, "2005-2026");
  EXPECT_EQ(t.Caption, "关于 版本信息不可用");
  EXPECT_TRUE(t.Version.startsWith("版本信息不可用"));
  EXPECT_TRUE(t.CopyRight.startsWith("版本信息不可用"));
}

} // namespace
