// Where unfinished files were left: what counts as unfinished, the bound on
// the file, names of any shape, and a file that is no longer the same.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TResumeStore.h"
#include "TestSupport.h"

namespace {

constexpr TResumeStore::TTime kSecond = 10'000'000;

struct Resume : ::testing::Test {
  QTemporaryDir dir;
  QString store() const { return dir.filePath("Resume.dat"); }
  QString Media(const QString &name, const QByteArray &bytes = "media") {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(testsupport::WriteFile(path, bytes));
    return path;
  }
};

TEST_F(Resume, WhatIsKeptAndWhatIsForgotten) {
  const QString file = Media("第1集.avi");
  const struct {
    const char *what;
    TResumeStore::TTime position, duration, expected;
  } cases[] = {
      {"in the middle", 30 * kSecond, 100 * kSecond, 30 * kSecond},
      {"length unknown", 30 * kSecond, 0, 30 * kSecond},
      {"just started", 3 * kSecond, 100 * kSecond, 0},
      {"almost at the end", 97 * kSecond, 100 * kSecond, 0},
      {"past the end", 120 * kSecond, 100 * kSecond, 0},
  };
  for (const auto &c : cases) {
    {
      TResumeStore s(store());
      s.Remember(file, 40 * kSecond, 100 * kSecond); // an older position to replace
      s.Remember(file, c.position, c.duration);
      EXPECT_EQ(s.PositionOf(file), c.expected) << c.what;
    }
    TResumeStore again(store()); // what the next start reads
    EXPECT_EQ(again.PositionOf(file), c.expected) << c.what << " after a restart";
  }
  TResumeStore s(store());
  s.Remember(file, 30 * kSecond, 100 * kSecond);
  s.Forget(file);
  EXPECT_EQ(TResumeStore(store()).PositionOf(file), 0) << "played to its end";
}

TEST_F(Resume, OnlyLocalFilesThatAreStillTheSame) {
  const QString file = Media("a.avi", "12345");
  TResumeStore s(store());
  s.Remember(file, 30 * kSecond, 0);
  s.Remember("http://127.0.0.1:18080/live.mp3", 30 * kSecond, 0);
  s.Remember(dir.filePath("missing.avi"), 30 * kSecond, 0);
  EXPECT_EQ(s.PositionOf("http://127.0.0.1:18080/live.mp3"), 0);
  EXPECT_EQ(s.PositionOf(dir.filePath("missing.avi")), 0);
  EXPECT_EQ(s.PositionOf(file), 30 * kSecond);
  ASSERT_TRUE(testsupport::WriteFile(file, "another, longer file"));
  EXPECT_EQ(TResumeStore(store()).PositionOf(file), 0) << "replaced under the same name";
}

TEST_F(Resume, BoundedMostRecentFirst) {
  QStringList files;
  for (int i = 0; i < 4; ++i)
    files << Media(QStringLiteral("f%1.avi").arg(i));
  {
    TResumeStore s(store(), 3);
    for (const QString &f : files.mid(0, 3))
      s.Remember(f, 30 * kSecond, 0);
    s.Remember(files[0], 31 * kSecond, 0); // f0 becomes the most recent
    s.Remember(files[3], 30 * kSecond, 0); // f1 falls out
  }
  TResumeStore s(store(), 3);
  EXPECT_EQ(s.PositionOf(files[0]), 31 * kSecond);
  EXPECT_EQ(s.PositionOf(files[1]), 0);
  EXPECT_EQ(s.PositionOf(files[2]), 30 * kSecond);
  EXPECT_EQ(s.PositionOf(files[3]), 30 * kSecond);
  // A file far past any list of ours, or not ours at all, is ignored.
  ASSERT_TRUE(testsupport::WriteFile(store(), QByteArray(2 * 1024 * 1024, ' ')));
  EXPECT_EQ(TResumeStore(store()).PositionOf(files[0]), 0);
  ASSERT_TRUE(testsupport::WriteFile(store(), "KxPlayer resume 1\nx y z\n30 5 \n-4 5 /a\n"));
  EXPECT_EQ(TResumeStore(store()).PositionOf(files[0]), 0);
}

TEST_F(Resume, NamesOfAnyShapeAndAFolderThatRefusesTheSave) {
  const QString odd = Media("a b\n%20 c.avi");
  {
    TResumeStore s(store());
    s.Remember(odd, 30 * kSecond, 0);
    EXPECT_TRUE(s.LastSaveOk());
  }
  EXPECT_EQ(TResumeStore(store()).PositionOf(odd), 30 * kSecond);
  // A folder that cannot take the file (root writes into read-only ones, so
  // a plain file stands in the folder's place): the save says so.
  const QString notAFolder = Media("not-a-folder");
  TResumeStore s(notAFolder + "/Resume.dat");
  s.Remember(odd, 30 * kSecond, 0);
  EXPECT_FALSE(s.LastSaveOk());
  EXPECT_EQ(s.PositionOf(odd), 30 * kSecond) << "kept for this run";
}

} // namespace
