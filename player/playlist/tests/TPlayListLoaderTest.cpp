// Loading a playlist on the side: entries reach the model in slices through
// the event loop; a cut file takes back what it showed; a cancelled load
// stops at once and never touches the file.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "PlayListFile.h"
#include "TPlayList.h"
#include "TPlayListLoader.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::WaitFor;
using testsupport::WriteFile;

struct Loader : ::testing::Test {
  QTemporaryDir dir;
  QString file() const { return dir.filePath("DefaultPlayList.xml"); }
  QList<TPlayEntry> Write(int count, const QString &folder = "/视频/剧/") {
    QList<TPlayEntry> entries;
    for (int i = 0; i < count; ++i)
      entries.append({QStringLiteral("第%1集.avi").arg(i),
                      folder + QStringLiteral("第%1集.avi").arg(i), "00:00:01"});
    EXPECT_TRUE(SavePlayList(file(), entries));
    return entries;
  }
};

TEST_F(Loader, EntriesArriveInSlicesAfterThoseThere) {
  const QList<TPlayEntry> entries = Write(30000);
  TPlayList list;
  list.Append({EntryForPath("/mine.avi")});
  TPlayListLoader loader(list);
  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  QSignalSpy finished(&loader, &TPlayListLoader::Finished);
  ASSERT_TRUE(loader.Start(file(), false));
  EXPECT_FALSE(loader.Start(file(), false)) << "one load at a time";
  EXPECT_EQ(list.Count(), 1) << "nothing arrives before the loop runs";
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
  EXPECT_EQ(finished.at(0).at(0).value<TListRead>(), TListRead::Loaded);
  EXPECT_FALSE(loader.Running());
  EXPECT_GT(inserted.count(), 1) << "in slices";
  ASSERT_EQ(list.Count(), 30001);
  EXPECT_EQ(list.At(0).Path, "/mine.avi");
  EXPECT_EQ(list.At(1), entries[0]);
  EXPECT_EQ(list.At(30000), entries[29999]);
  EXPECT_EQ(loader.Appended(), 30000);
  EXPECT_EQ(list.Store().FolderCount(), 2);
}

TEST_F(Loader, OnlyExistingFilesAndMissingOrCutFiles) {
  ASSERT_TRUE(WriteFile(dir.filePath("here.avi"), "x"));
  ASSERT_TRUE(SavePlayList(file(), QList<TPlayEntry>{{"here.avi", dir.filePath("here.avi"), ""},
                                                     {"gone.avi", dir.filePath("gone.avi"), ""}}));
  TPlayList list;
  TPlayListLoader loader(list);
  QSignalSpy finished(&loader, &TPlayListLoader::Finished);
  ASSERT_TRUE(loader.Start(file(), true));
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.At(0).Name, "here.avi");

  ASSERT_TRUE(loader.Start(dir.filePath("none.xml"), true));
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 2; }));
  EXPECT_EQ(finished.at(1).at(0).value<TListRead>(), TListRead::Missing);
  EXPECT_EQ(list.Count(), 1);

  // Cut short after many entries: those shown are taken back, the ones
  // there before stay.
  Write(20000);
  const QByteArray whole = ReadFile(file());
  ASSERT_TRUE(WriteFile(file(), whole.left(whole.size() - 100)));
  ASSERT_TRUE(loader.Start(file(), false));
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 3; }));
  EXPECT_EQ(finished.at(2).at(0).value<TListRead>(), TListRead::Failed);
  EXPECT_EQ(loader.Result(), TListRead::Failed);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.At(0).Name, "here.avi");
}

TEST_F(Loader, CancelStopsAndLeavesTheFile) {
  Write(200000);
  const QByteArray before = ReadFile(file());
  TPlayList list;
  {
    TPlayListLoader loader(list);
    QSignalSpy done(&loader, &TPlayListLoader::Finished);
    ASSERT_TRUE(loader.Start(file(), false));
    ASSERT_TRUE(WaitFor([&] { return list.Count() > 0; }));
    loader.Cancel();
    EXPECT_FALSE(loader.Running());
    EXPECT_EQ(loader.Result(), TListRead::Cancelled);
    const int count = list.Count();
    EXPECT_LT(count, 200000);
    QTest::qWait(100);
    EXPECT_EQ(list.Count(), count) << "nothing arrives after the cancel";
    EXPECT_EQ(done.count(), 0);
    // A loader gone while reading cancels too.
    ASSERT_TRUE(loader.Start(file(), false));
  }
  EXPECT_EQ(ReadFile(file()), before);
}

} // namespace
