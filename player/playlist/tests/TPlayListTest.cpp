// Playlist model: the add rules over a real folder, the mark, delete, clear
// and drag reorder.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "MediaTypes.h"
#include "PlayerSettings.h"
#include "TPlayList.h"
#include "TestSupport.h"

namespace {

QStringList Names(const TPlayList &pl) {
  QStringList out;
  for (const TPlayEntry &e : pl.Entries())
    out << e.Name;
  return out;
}

struct Folder : ::testing::Test {
  QTemporaryDir dir;
  QString path(const QString &name) const { return dir.filePath(name); }
  void touch(const QStringList &names) {
    for (const QString &n : names)
      ASSERT_TRUE(testsupport::WriteFile(path(n), "x"));
  }
};

TEST_F(Folder, SeriesRuleAddsTheFollowingParts) {
  touch({"ep01.avi", "ep02.avi", "ep03.avi", "ep04.avi", "ep05.avi", "other.avi"});
  TPlayList pl;
  PlayerSettings s; // AddSemFile and ClearListWhenAddFile on
  const int start = pl.AddFiles({path("ep03.avi")}, s, MediaExtensions());
  EXPECT_EQ(Names(pl), QStringList({"ep03.avi", "ep04.avi", "ep05.avi"}));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(pl.At(0).Path, path("ep03.avi"));
  EXPECT_EQ(pl.At(0).Duration, "00:00:00");
}

TEST_F(Folder, WholeFolderRuleAndStartIndex) {
  touch({"a.mp3", "b.avi", "c.txt", "d.MKV", "e.flac"});
  TPlayList pl;
  PlayerSettings s;
  s.AddAllFile = true;
  const int start = pl.AddFiles({path("b.avi")}, s, MediaExtensions());
  EXPECT_EQ(Names(pl), QStringList({"a.mp3", "b.avi", "d.MKV"})) << "sorted, media only";
  EXPECT_EQ(start, 1) << "the chosen file plays";
  // A chosen file outside the working list (.flac is no listed extension):
  // the first new entry plays.
  pl.Clear();
  EXPECT_EQ(pl.AddFiles({path("e.flac")}, s, MediaExtensions()), 0);
  EXPECT_EQ(pl.Count(), 3);
}

TEST_F(Folder, PlainRuleKeepsOrderAndDuplicatesAndStartsAtTheFirstNewEntry) {
  TPlayList pl;
  PlayerSettings s;
  s.AddSemFile = false;
  s.ClearListWhenAddFile = false;
  pl.AddFiles({"/m/x.avi"}, s, MediaExtensions());
  const int start = pl.AddFiles({"/m/y.avi", "/m/x.avi"}, s, MediaExtensions());
  EXPECT_EQ(Names(pl), QStringList({"x.avi", "y.avi", "x.avi"}));
  EXPECT_EQ(start, 1);
  EXPECT_EQ(pl.AddFiles({}, s, MediaExtensions()), -1);
  // A single chosen file with clearing off starts at the first new entry
  // even when it is listed before.
  EXPECT_EQ(pl.AddFiles({"/m/x.avi"}, s, MediaExtensions()), 3);
}

TEST(TPlayList, MarkIsUniqueAndFollowsEdits) {
  TPlayList pl;
  pl.Append({EntryForPath("/a"), EntryForPath("/b"), EntryForPath("/c"), EntryForPath("/d")});
  pl.SetCurrent(2);
  EXPECT_EQ(pl.data(pl.index(2, TPlayList::ColMark)).toString(), "▶");
  pl.SetCurrent(1);
  EXPECT_EQ(pl.data(pl.index(2, TPlayList::ColMark)).toString(), "");
  EXPECT_EQ(pl.Current(), 1);
  EXPECT_EQ(pl.data(pl.index(1, 0), Qt::ToolTipRole).toString(), "/b");
  EXPECT_FALSE(pl.Remove(0));
  EXPECT_EQ(pl.Current(), 0) << "the mark moves with its entry";
  EXPECT_TRUE(pl.Remove(0));
  EXPECT_EQ(pl.Current(), -1);
  pl.SetCurrent(5);
  EXPECT_EQ(pl.Current(), -1);
  pl.Clear();
  EXPECT_EQ(pl.Count(), 0);
}

TEST(TPlayList, DragReorder) {
  struct Case {
    int from, target;
    const char *order;
    int marked; // where the mark (on "c") ends up
  } cases[] = {
      {2, 0, "cabde", 0}, // third onto first: first
      {0, 3, "bcdae", 1}, // first onto fourth: fourth
      {0, 0, "abcde", 2}, // onto itself
      {3, 3, "abcde", 2}, {4, 1, "aebcd", 3}, {2, 4, "abdec", 4},
  };
  for (const Case &c : cases) {
    TPlayList pl;
    for (const char *n : {"/a", "/b", "/c", "/d", "/e"})
      pl.Append({EntryForPath(n)});
    pl.SetCurrent(2);
    QSignalSpy moved(&pl, &QAbstractItemModel::rowsMoved);
    EXPECT_EQ(pl.Move(c.from, c.target), c.target);
    EXPECT_EQ(Names(pl).join(""), c.order) << c.from << "->" << c.target;
    EXPECT_EQ(pl.Current(), c.marked) << c.from << "->" << c.target;
    EXPECT_EQ(moved.count(), c.from == c.target ? 0 : 1);
  }
}

} // namespace
