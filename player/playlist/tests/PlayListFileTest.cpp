// Playlist file: the written layout byte for byte, GBK with character
// references, the lenient reader, and saves that never lose the old file.
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PlatFs.h"
#include "PlatNames.h"
#include "PlayListFile.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

TEST(PlayListFile, LayoutByteForByte) {
  const QList<TPlayEntry> entries = {{"a&b.avi", "/m/a&b.avi", "00:01:02"},
                                     {"x<y>.mp3", "/m/x<y>.mp3", "00:00:00"}};
  const QByteArray expected = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n"
                              "<PlayLists>\r\n"
                              "\t<PlayFile>\r\n"
                              "            <PlayName>a&amp;b.avi</PlayName>\r\n"
                              "            <FileName>/m/a&amp;b.avi</FileName>\r\n"
                              "            <PlayTime>00:01:02</PlayTime>\r\n"
                              "\t</PlayFile>\r\n"
                              "\t<PlayFile>\r\n"
                              "            <PlayName>x&lt;y&gt;.mp3</PlayName>\r\n"
                              "            <FileName>/m/x&lt;y&gt;.mp3</FileName>\r\n"
                              "            <PlayTime>00:00:00</PlayTime>\r\n"
                              "\t</PlayFile>\r\n"
                              "</PlayLists>\r\n";
  const QByteArray bytes = PlayListBytes(entries);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.count("\r\n"), 13);
  QList<TPlayEntry> back;
  ASSERT_TRUE(ParsePlayList(bytes, false, back));
  EXPECT_EQ(back, entries);
}

TEST(PlayListFile, ChineseInGbkAndCharacterReferencesForTheRest) {
  // 镕 exists in GBK only, 😀 and 한 in neither: nothing may be lost.
  const QList<TPlayEntry> entries = {{"朱镕基 第1集.avi", "/视频/😀한\r.avi", "01:00:00"}};
  const QByteArray bytes = PlayListBytes(entries);
  EXPECT_TRUE(bytes.contains("\xD6\xEC\xE9\x46\xBB\xF9")) << "朱镕基 in GBK";
  EXPECT_TRUE(bytes.contains("&#128512;"));
  EXPECT_TRUE(bytes.contains("&#54620;"));
  EXPECT_TRUE(bytes.contains("&#13;"));
  QList<TPlayEntry> back;
  ASSERT_TRUE(ParsePlayList(bytes, false, back));
  EXPECT_EQ(back, entries);
}

TEST(PlayListFile, LenientReader) {
  // Written by hand: another root and entry names, comments, character
  // references, attributes, missing and extra children, GB2312 label with
  // GBK text.
  const QByteArray gbkName = "\xD6\xEC\xE9\x46\xBB\xF9.avi"; // 朱镕基.avi
  const QByteArray doc = "<?xml version='1.0' encoding='gb2312'?>\n"
                         "<MyList><!-- hand made -->\n"
                         "  <Song id=\"1\"><FileName>/home/me/" +
                         gbkName + "</FileName><PlayName>" + gbkName +
                         "</PlayName><Extra>x</Extra></Song>\n"
                         "  <Other><PlayName>&#x4E2D;&amp;</PlayName><FileName>/b</FileName>"
                         "<PlayTime>00:00:05</PlayTime></Other>\n"
                         "</MyList>\n";
  QList<TPlayEntry> back;
  ASSERT_TRUE(ParsePlayList(doc, false, back));
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(back[0].Path, "/home/me/朱镕基.avi");
  EXPECT_EQ(back[0].Name, "朱镕基.avi");
  EXPECT_EQ(back[0].Duration, "") << "a missing PlayTime reads empty";
  EXPECT_EQ(back[1].Name, "中&");
  EXPECT_EQ(back[1].Duration, "00:00:05");
  // The dash and middle dot of Windows files keep their Windows meaning.
  ASSERT_TRUE(ParsePlayList("<?xml version=\"1.0\" encoding=\"GB2312\"?><r><e><PlayName>"
                            "\xA1\xAA\xA1\xA4</PlayName></e></r>",
                            false, back));
  EXPECT_EQ(back.value(0).Name, "—·");
  EXPECT_TRUE(PlayListBytes({{"—·", "", ""}}).contains("\xA1\xAA\xA1\xA4"));
  // UTF-8 files load too.
  ASSERT_TRUE(
      ParsePlayList("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><e><PlayName>中</PlayName>"
                    "</e></r>",
                    false, back));
  EXPECT_EQ(back.value(0).Name, "中");
  EXPECT_FALSE(ParsePlayList("<PlayLists><PlayFile>", false, back));
  EXPECT_TRUE(back.isEmpty());
}

TEST(PlayListFile, ExternalEntitiesAreNotFetched) {
  QTemporaryDir dir;
  ASSERT_TRUE(WriteFile(dir.filePath("secret"), "SECRET"));
  const QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY s SYSTEM \"file://" +
                         dir.filePath("secret").toUtf8() +
                         "\">]><r><e><PlayName>&s;</PlayName></e></r>";
  QList<TPlayEntry> back;
  ParsePlayList(doc, false, back);
  for (const TPlayEntry &e : back)
    EXPECT_FALSE(e.Name.contains("SECRET"));
}

struct FileFixture : ::testing::Test {
  QTemporaryDir dir;
  QString file() const { return dir.filePath("DefaultPlayList.xml"); }
};

TEST_F(FileFixture, SaveLoadAvailableOnlyAndEmptyList) {
  ASSERT_TRUE(WriteFile(dir.filePath("here.avi"), "x"));
  const QList<TPlayEntry> entries = {{"here.avi", dir.filePath("here.avi"), "00:00:01"},
                                     {"gone.avi", dir.filePath("gone.avi"), "00:00:00"}};
  ASSERT_TRUE(SavePlayList(file(), entries));
  QList<TPlayEntry> back;
  ASSERT_TRUE(LoadPlayList(file(), true, back));
  ASSERT_EQ(back.size(), 1);
  EXPECT_EQ(back[0], entries[0]);
  ASSERT_TRUE(LoadPlayList(file(), false, back));
  EXPECT_EQ(back, entries);
  // An empty list leaves no file behind.
  ASSERT_TRUE(SavePlayList(file(), QList<TPlayEntry>{}));
  EXPECT_FALSE(QFile::exists(file()));
  EXPECT_TRUE(SavePlayList(file(), QList<TPlayEntry>{}));
  EXPECT_FALSE(LoadPlayList(file(), false, back));
  EXPECT_TRUE(back.isEmpty());
}

// A list written in chunks is the same file, byte for byte, as the one built
// whole; times of every form come back as they went in.
TEST_F(FileFixture, ChunkedSaveWritesTheWholeLayout) {
  const QStringList times = {"00:42:17", "100:00:00", "1234:05:06", "1:02:03", "", "later"};
  QList<TPlayEntry> entries;
  for (int i = 0; i < 30000; ++i)
    entries.append({QStringLiteral("第%1集 & 花絮.avi").arg(i),
                    QStringLiteral("/视频/剧%1/第%2集 & 花絮.avi").arg(i / 700).arg(i),
                    times[i % times.size()]});
  ASSERT_TRUE(SavePlayList(file(), entries));
  const QByteArray written = ReadFile(file());
  EXPECT_GT(written.size(), 3 << 20);
  EXPECT_TRUE(written == PlayListBytes(entries));
  QList<TPlayEntry> back;
  ASSERT_TRUE(LoadPlayList(file(), false, back));
  EXPECT_TRUE(back == entries);
}

TEST_F(FileFixture, FailedSaveKeepsTheOldFile) {
  const QList<TPlayEntry> old = {{"a.avi", "/a.avi", "00:00:01"}};
  ASSERT_TRUE(SavePlayList(file(), old));
  const QByteArray before = ReadFile(file());
  // Big enough to go out in several chunks: a later chunk fails.
  QList<TPlayEntry> big;
  for (int i = 0; i < 20000; ++i)
    big.append({"n.avi", QStringLiteral("/very/long/path/%1/n.avi").arg(i), "00:00:00"});
  // The system refuses the write half-way (file size limit): the save fails
  // and the old list is still there, whole.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1 << 20; // a first megabyte goes out
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = SavePlayList(file(), big);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadFile(file()), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"DefaultPlayList.xml"}))
      << "no temporary file left behind";
}

// Names that are not UTF-8 (GBK made on Windows) come back as the same bytes,
// are found by the existence check, and the list itself may have such a name.
TEST_F(FileFixture, NamesThatAreNotUtf8ComeBackAsTheSameBytes) {
  const QByteArray folder = QFile::encodeName(dir.path()) + "/\xCD\xBC\xC6\xAC/";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  const QList<QByteArray> raw{"\xD6\xD0\xCE\xC4.avi", "\xD6\xD0\xCE\xC5.avi", "caf\xE9 & <x>.avi"};
  QList<TPlayEntry> entries;
  for (const QByteArray &name : raw) {
    ASSERT_EQ(plat::WriteFileAtomic(plat::NameFromBytes(folder + name), "x", 1), 0);
    entries.append({plat::NameFromBytes(name), plat::NameFromBytes(folder + name), "00:00:01"});
  }
  entries.append({QString::fromUtf8("图片.avi"),
                  plat::NameFromBytes(folder) + QString::fromUtf8("图片.avi"),
                  "00:00:02"}); // proper UTF-8, no such file
  const QString list = plat::NameFromBytes(folder + "\xC1\xD0\xB1\xED.xml");
  ASSERT_TRUE(SavePlayList(list, entries));
  QList<TPlayEntry> back;
  ASSERT_TRUE(LoadPlayList(list, false, back));
  ASSERT_EQ(back.size(), entries.size());
  for (int i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(plat::NameToBytes(back[i].Path), plat::NameToBytes(entries[i].Path)) << i;
    EXPECT_EQ(plat::NameToBytes(back[i].Name), plat::NameToBytes(entries[i].Name)) << i;
  }
  ASSERT_TRUE(LoadPlayList(list, true, back));
  EXPECT_EQ(back.size(), 3);
  EXPECT_TRUE(SavePlayList(list, QList<TPlayEntry>{}));
  EXPECT_FALSE(plat::PathExists(list));
  for (const QByteArray &name : raw)
    ::unlink((folder + name).constData());
  ::rmdir(folder.constData()); // Qt's own removal cannot reach such a name
}

// Control characters are valid in Linux names but not in XML, not even as
// references; text that is no character at all has no form in XML either.
// Neither may make the saved list unreadable.
TEST_F(FileFixture, ControlCharactersInNamesKeepTheListLoadable) {
  const QList<TPlayEntry> entries = {
      {QString("a\x01" "b.avi"), QString("/m/a\x01" "b\x1F\t.avi"), "00:00:01"},
      {QString("tab\tand\nline.avi"), QString("/m/esc\x1B.avi"), "00:00:02"},
      {QString(QChar(0xD800)) + "x.avi", "/m/" + QString(QChar(0xFFFE)) + ".avi", "00:00:03"},
      {"plain.avi", "/m/plain.avi", "00:00:04"},
  };
  ASSERT_TRUE(SavePlayList(file(), entries));
  QList<TPlayEntry> back;
  ASSERT_TRUE(LoadPlayList(file(), false, back));
  ASSERT_EQ(back.size(), entries.size());
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(back[i], entries[i]) << i;
  EXPECT_EQ(back[2].Name, QString::fromUtf8("\uFFFDx.avi"));
  EXPECT_EQ(back[2].Path, QString::fromUtf8("/m/\uFFFD.avi"));
  EXPECT_EQ(back[3], entries[3]);
}

// The streaming reader in small batches gives what the whole read gives; a
// document cut short fails even after batches went out; a request to stop
// is honoured.
TEST_F(FileFixture, StreamsInBatchesFailsOnACutFileAndStops) {
  QList<TPlayEntry> entries;
  for (int i = 0; i < 1000; ++i)
    entries.append({QStringLiteral("第%1集").arg(i),
                    QStringLiteral("/视频/%1/ep%2.avi").arg(i % 7).arg(i), "00:00:01"});
  ASSERT_TRUE(SavePlayList(file(), entries));
  QList<TPlayEntry> back;
  int batches = 0;
  auto collect = [&](TPlayListStore &batch) {
    ++batches;
    EXPECT_LE(batch.Count(), 64);
    for (int i = 0; i < batch.Count(); ++i)
      back.append(batch.At(i));
  };
  EXPECT_EQ(ReadPlayList(file(), false, collect, 64), TListRead::Loaded);
  EXPECT_EQ(back, entries);
  EXPECT_EQ(batches, 16);

  const QByteArray whole = ReadFile(file());
  ASSERT_TRUE(WriteFile(file(), whole.left(whole.size() * 3 / 4)));
  back.clear();
  EXPECT_EQ(ReadPlayList(file(), false, collect, 64), TListRead::Failed);
  EXPECT_GT(back.size(), 0) << "batches went out before the cut was met";
  EXPECT_FALSE(LoadPlayList(file(), false, back));
  EXPECT_TRUE(back.isEmpty());

  std::atomic<bool> stop{true};
  EXPECT_EQ(ReadPlayList(file(), false, collect, 64, &stop), TListRead::Cancelled);
  EXPECT_EQ(ReadPlayList(dir.filePath("none.xml"), false, collect), TListRead::Missing);
  EXPECT_EQ(ReadPlayList(dir.path(), false, collect), TListRead::Missing) << "a folder";
  ASSERT_TRUE(WriteFile(file(), ""));
  EXPECT_EQ(ReadPlayList(file(), false, collect), TListRead::Failed) << "an empty file";
}

} // namespace
