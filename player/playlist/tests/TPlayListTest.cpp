// Playlist model: the add rules over a real folder, the mark, delete, clear
// and drag reorder.
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "MediaTypes.h"
#include "PlatNames.h"
#include "PlaybackRules.h"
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
  EXPECT_EQ(Names(pl), QStringList({"a.mp3", "b.avi", "d.MKV", "e.flac"})) << "sorted, media only";
  EXPECT_EQ(start, 1) << "the chosen file plays";
}

// Whatever the rule, a file the user chose joins the list and is the one
// that plays, even of a type the folder rules do not pick.
TEST_F(Folder, ChosenFilesAlwaysJoin) {
  touch({"a.mp3", "show.xyz", "ep1.webm", "ep2.webm", "ep3.opus"});
  struct Case {
    bool all, series;
    const char *chosen;
    QStringList names;
    int start;
  } cases[] = {
      {true, false, "show.xyz", {"a.mp3", "ep1.webm", "ep2.webm", "ep3.opus", "show.xyz"}, 4},
      {false, true, "show.xyz", {"show.xyz"}, 0},
      {false, false, "show.xyz", {"show.xyz"}, 0},
      {false, true, "ep1.webm", {"ep1.webm", "ep2.webm", "ep3.opus"}, 0},
      {true, false, "ep2.webm", {"a.mp3", "ep1.webm", "ep2.webm", "ep3.opus"}, 2},
  };
  for (const Case &c : cases) {
    TPlayList pl;
    PlayerSettings s;
    s.AddAllFile = c.all;
    s.AddSemFile = c.series;
    EXPECT_EQ(pl.AddFiles({path(c.chosen)}, s, MediaExtensions()), c.start) << c.chosen;
    EXPECT_EQ(Names(pl), c.names) << c.chosen << c.all << c.series;
  }
}

// A dropped folder gives its own media files (not those of its parent, not
// those of its subfolders) under every rule, and is never an entry itself.
TEST_F(Folder, ADroppedFolderGivesItsMediaFiles) {
  ASSERT_TRUE(QDir(dir.path()).mkpath("show/sub"));
  ASSERT_TRUE(QDir(dir.path()).mkpath("empty"));
  touch({"outside.avi", "show/live.avi", "show/song.mp3", "show/notes.txt", "show/sub/deep.avi",
         "empty/readme.txt"});
  struct Case {
    bool all, series;
    QStringList dropped;
    QStringList names;
    int start;
  } cases[] = {
      {false, true, {"show"}, {"live.avi", "song.mp3"}, 0},
      {true, false, {"show"}, {"live.avi", "song.mp3"}, 0},
      {false, false, {"show"}, {"live.avi", "song.mp3"}, 0},
      {false, false, {"show/"}, {"live.avi", "song.mp3"}, 0},
      {false, false, {"outside.avi", "show"}, {"outside.avi", "live.avi", "song.mp3"}, 0},
      {false, false, {"empty"}, {}, -1},
      {true, false, {"empty"}, {}, -1},
  };
  for (const Case &c : cases) {
    TPlayList pl;
    PlayerSettings s;
    s.AddAllFile = c.all;
    s.AddSemFile = c.series;
    QStringList dropped;
    for (const QString &name : c.dropped)
      dropped << path(name);
    SCOPED_TRACE(c.dropped.join(u' ').toStdString() + " all " + std::to_string(c.all) + " series " +
                 std::to_string(c.series));
    EXPECT_EQ(pl.AddFiles(dropped, s, MediaExtensions()), c.start);
    EXPECT_EQ(Names(pl), c.names);
    for (const TPlayEntry &e : pl.Entries())
      EXPECT_FALSE(QFileInfo(e.Path).isDir()) << e.Path.toStdString();
  }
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

// Two GBK names made on Windows: shown readably and apart, kept as bytes.
TEST(TPlayList, NamesThatAreNotUtf8ShowReadably) {
  TPlayList pl;
  pl.Append({EntryForPath(plat::NameFromBytes("/m/\xD6\xD0\xCE\xC4.avi")),
             EntryForPath(plat::NameFromBytes("/m/\xD6\xD0\xCE\xC5.avi"))});
  EXPECT_EQ(pl.data(pl.index(0, TPlayList::ColName)).toString(), "中文.avi");
  EXPECT_EQ(pl.data(pl.index(1, TPlayList::ColName)).toString(), "中闻.avi");
  EXPECT_EQ(pl.data(pl.index(1, 0), Qt::ToolTipRole).toString(), "/m/中闻.avi");
  EXPECT_EQ(plat::NameToBytes(pl.At(0).Path), QByteArray("/m/\xD6\xD0\xCE\xC4.avi"));
  EXPECT_EQ(ShownName(pl.At(1).Path), "中闻.avi");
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

namespace {

// The compact store gives back exactly what went in: names that differ from
// the file name, times that are no plain "HH:MM:SS", paths without a folder,
// and entries moved between stores with folder tables of their own.
TEST(TPlayListStore, GivesBackWhatWentIn) {
  const QList<TPlayEntry> entries = {
      {"ep1.avi", "/m/剧/ep1.avi", "00:42:17"},
      {"第二集", "/m/剧/ep2.avi", "100:00:00"},
      {"", "/m/ep3.avi", ""},
      {"x", "x", "1:02:03"},
      {"y.mp3", "/y.mp3", "05:61:00"},
      {"a.mp4", "http://127.0.0.1:9/a.mp4", "012:00:00"},
      {"b", "/m/剧/", "00:00:00"},
  };
  TPlayListStore a, b;
  for (const TPlayEntry &e : entries.mid(0, 3))
    a.Append(e);
  for (const TPlayEntry &e : entries.mid(3))
    b.Append(e);
  b.Append(entries[0]);
  a.Take(b);
  EXPECT_TRUE(b.IsEmpty());
  ASSERT_EQ(a.Count(), entries.size() + 1);
  for (int i = 0; i < int(entries.size()); ++i)
    EXPECT_EQ(a.At(i), entries[i]) << i;
  EXPECT_EQ(a.At(int(entries.size())), entries[0]);
  EXPECT_EQ(a.FolderCount(), 5) << "one string per folder";
  a.SetDuration(2, "00:00:09");
  EXPECT_EQ(a.Duration(2), "00:00:09");
  a.SetDuration(2, "later");
  EXPECT_EQ(a.Duration(2), "later");
  a.Move(0, 3);
  EXPECT_EQ(a.At(3), entries[0]);
}

} // namespace

namespace {

TEST(MediaTypes, ClassicTypesFirstThenTheNewOnesAlsoInTheDialog) {
  const QStringList &ext = MediaExtensions();
  ASSERT_GT(ext.size(), 85);
  EXPECT_EQ(ext.first(), ".avi");
  EXPECT_EQ(ext[54], ".flv");
  EXPECT_EQ(ext[84], ".csf") << "the classic 85 keep their places";
  const QString filters = MediaFileFilter().join(' ');
  for (const char *e :
       {".webm", ".ogv", ".oga", ".opus", ".flac", ".ape", ".wv", ".mts", ".m2t", ".weba"}) {
    EXPECT_GE(ext.indexOf(e), 85) << e;
    EXPECT_TRUE(filters.contains(QStringLiteral("*") + e)) << e;
  }
  EXPECT_EQ(ext.size(), QSet<QString>(ext.begin(), ext.end()).size()) << "no type twice";
}

} // namespace
