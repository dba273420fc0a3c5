// Lists of other players: each format read as other programs write it
// (relative entries against the list's folder, encodings, titles, lengths),
// our lists written so they read back unchanged, and the choice by extension
// through SavePlayList/LoadPlayList.
#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "PlatNames.h"
#include "PlayListFile.h"
#include "PlayListFormats.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Feeds hand-written list bytes to ParseForeignList and checks the name, path and duration of the
// entries, then goes the other way, writing lists with ForeignListBytes and SavePlayList and
// reading them back. Parse() is for input that has to be accepted: a refusal is recorded as a
// non-fatal failure and whatever was read is still returned, so its callers assert the size before
// they index the result. Input that must be refused goes to ParseForeignList directly. The default
// folder "/lists/" is just the base for relative entries; tests that need real files make their
// own QTemporaryDir.
QList<TPlayEntry> Parse(TListFormat f, const QByteArray &bytes, const QString &folder = "/lists/") {
  QList<TPlayEntry> entries;
  EXPECT_TRUE(ParseForeignList(f, bytes, folder, entries));
  return entries;
}

TEST(PlayListFormats, FormatByExtension) {
  // Case does not matter, and only a suffix of the last path component counts: "/a/m3u" has no dot
  // and "/a.m3u/list" has its dot in the folder, so both fall back to Xml.
  const struct {
    const char *file;
    TListFormat format;
  } cases[] = {{"/a/b.m3u", TListFormat::M3u}, {"/a/b.M3U8", TListFormat::M3u8},
               {"/a/b.pls", TListFormat::Pls}, {"/a/b.XsPf", TListFormat::Xspf},
               {"/a/b.xml", TListFormat::Xml}, {"/a/DefaultPlayList.xml", TListFormat::Xml},
               {"/a/m3u", TListFormat::Xml},   {"/a.m3u/list", TListFormat::Xml}};
  for (const auto &c : cases)
    EXPECT_EQ(PlayListFormatOf(c.file), c.format) << c.file;
}

TEST(PlayListFormats, M3uEntriesTitlesAndRelativePaths) {
  const QByteArray m3u = "\xEF\xBB\xBF#EXTM3U\r\n"
                         "#EXTINF:62,第一集\r\n"
                         "video/第1集.avi\r\n"
                         "\r\n"
                         "# a comment\r\n"
                         "../music/a.mp3\r\n"
                         "/abs/b.ogg\r\n"
                         "#EXTINF:-1 tvg-id=\"x\",Radio\r\n"
                         "http://127.0.0.1:18080/live.mp3\r\n"
                         "file:///abs/%E7%A9%BA%20c.wav\r\n";
  const QList<TPlayEntry> e = Parse(TListFormat::M3u8, m3u);
  // The ten lines give five entries: the header, the two #EXTINF lines, the blank line and the
  // comment add none of their own.
  ASSERT_EQ(e.size(), 5);
  // 62 seconds become 00:01:02, and the relative path is appended to the folder.
  EXPECT_EQ(e[0], (TPlayEntry{"第一集", "/lists/video/第1集.avi", "00:01:02"}));
  // "../" climbs out of /lists/, which gives /music/a.mp3. With no #EXTINF of its own, the entry
  // is named after its file and has a zero length.
  EXPECT_EQ(e[1], (TPlayEntry{"a.mp3", "/music/a.mp3", "00:00:00"}))
      << "the title of one entry does not carry over";
  EXPECT_EQ(e[2].Path, "/abs/b.ogg");
  // The title starts after the comma, so the tvg-id attribute stays out of it; a length of -1
  // reads as 00:00:00, and a URL is not joined to the folder.
  EXPECT_EQ(e[3], (TPlayEntry{"Radio", "http://127.0.0.1:18080/live.mp3", "00:00:00"}));
  EXPECT_EQ(e[4].Path, "/abs/空 c.wav");
}

TEST(PlayListFormats, M3uFromWindowsCopiesReadsAsGbk) {
  // "第1集.avi" in GBK, as a list made on a Chinese Windows copy holds it.
  const QByteArray gbk = "#EXTM3U\n#EXTINF:5,\xB5\xDA\x31\xBC\xAF\n\xB5\xDA\x31\xBC\xAF.avi\n";
  // 0xB5 cannot start a UTF-8 sequence, so these bytes are not UTF-8 and have to be taken as GBK.
  // The digit 1 is spelled \x31 because a hex escape swallows the hex digits after it: \xDA1 would
  // be a single escape, too large for a char.
  const QList<TPlayEntry> e = Parse(TListFormat::M3u, gbk);
  ASSERT_EQ(e.size(), 1);
  EXPECT_EQ(e[0].Name, "第1集");
  EXPECT_EQ(e[0].Path, "/lists/第1集.avi");
}

TEST(PlayListFormats, PlsInNumberOrderAndIgnoringOtherSections) {
  const QByteArray pls = "[other]\nFile1=/not/this\n"
                         "[playlist]\n"
                         "NumberOfEntries=3\n"
                         "File2=sub/two.mp3\n"
                         "Title2=Two\n"
                         "Length2=3600\n"
                         "file1 = /abs/one.avi\n"
                         "Length1=-1\n"
                         "File10=ten.ogg\n"
                         "Title3=a title without file\n"
                         "Version=2\n";
  const QList<TPlayEntry> e = Parse(TListFormat::Pls, pls);
  // Entries 1, 2 and 10 remain, sorted as numbers; sorted as text, 10 would come before 2. Title3
  // has no File3 and makes no entry, and the lower-case "file1 = " with spaces still counts.
  ASSERT_EQ(e.size(), 3);
  EXPECT_EQ(e[0], (TPlayEntry{"one.avi", "/abs/one.avi", "00:00:00"}));
  EXPECT_EQ(e[1], (TPlayEntry{"Two", "/lists/sub/two.mp3", "01:00:00"}));
  EXPECT_EQ(e[2].Path, "/lists/ten.ogg");
}

TEST(PlayListFormats, XspfLocationsTitlesAndDurations) {
  const QByteArray xspf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
                          " <title>mine</title>\n"
                          " <trackList>\n"
                          "  <track><location>file:///m/a%26b.avi</location>"
                          "<location>file:///m/other.avi</location>"
                          "<title>A &amp; B</title><duration>61500</duration></track>\n"
                          "  <track><location>rel/%E7%AC%AC.mp3</location></track>\n"
                          "  <track><title>no location</title></track>\n"
                          "  <track><location>http://127.0.0.1:18080/s.ogg</location></track>\n"
                          " </trackList>\n"
                          "</playlist>\n";
  const QList<TPlayEntry> e = Parse(TListFormat::Xspf, xspf);
  ASSERT_EQ(e.size(), 3);
  // The first of the two locations wins, and the list's own title is not taken for a track's. The
  // duration is in milliseconds: 61500 is 61.5 seconds, cut to 00:01:01 and not rounded up.
  EXPECT_EQ(e[0], (TPlayEntry{"A & B", "/m/a&b.avi", "00:01:01"}));
  EXPECT_EQ(e[1], (TPlayEntry{"第.mp3", "/lists/rel/第.mp3", "00:00:00"}));
  EXPECT_EQ(e[2].Path, "http://127.0.0.1:18080/s.ogg");

  QList<TPlayEntry> none;
  // The elements are never closed, so the document is not well-formed.
  EXPECT_FALSE(ParseForeignList(TListFormat::Xspf, "<playlist><trackList>", "/", none));
  EXPECT_TRUE(none.isEmpty());
  // An external entity is never fetched or read: the list is refused.
  EXPECT_FALSE(ParseForeignList(TListFormat::Xspf,
                                "<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                "<playlist><trackList><track><location>/a&x;</location></track>"
                                "</trackList></playlist>",
                                "/", none));
  EXPECT_TRUE(none.isEmpty());
}

TEST(PlayListFormats, EveryFormatReadsBackWhatItWrote) {
  // Names with a line break or bytes that are not UTF-8 must survive too
  // (the raw name is a real file: text lists tell it from GBK text that way).
  QTemporaryDir dir;
  // Two lone low surrogates, which well-formed UTF-16 never contains, stand for the bytes that are
  // not UTF-8; plat::NameToBytes turns the name back into bytes for the system calls.
  const QString raw = dir.path() + "/" + QChar(0xDCB5) + QChar(0xDCDA) + ".avi";
  const int fd = ::open(plat::NameToBytes(raw).constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  TPlayListStore store;
  store.Append({"第1集", "/视频/第1集.avi", "00:01:02"});
  store.Append({"a & <b>", "/m/a & <b>.mp3", "00:00:00"});
  // M3U and PLS hold one item a line, so a break written as it is would cut this path in two.
  store.Append({"odd", QStringLiteral("/m/line\nbreak.ogg"), "01:00:00"});
  store.Append({"raw", raw, "00:00:05"});
  store.Append({"Radio", "http://127.0.0.1:18080/live.mp3", "00:00:00"});
  for (TListFormat f : {TListFormat::M3u, TListFormat::M3u8, TListFormat::Pls, TListFormat::Xspf}) {
    const QByteArray bytes = ForeignListBytes(f, store);
    QList<TPlayEntry> back;
    // No stored path lies under "/elsewhere/", so a path written as relative would resolve to the
    // wrong place and fail the comparison below.
    ASSERT_TRUE(ParseForeignList(f, bytes, "/elsewhere/", back)) << int(f);
    ASSERT_EQ(back.size(), store.Count()) << int(f) << bytes.constData();
    for (int i = 0; i < store.Count(); ++i) {
      EXPECT_EQ(back[i].Path, store.Path(i)) << int(f) << " entry " << i;
      EXPECT_EQ(back[i].Duration, store.Duration(i)) << int(f) << " entry " << i;
    }
    // Names are compared for these two entries alone; the loop covers paths and durations.
    EXPECT_EQ(back[0].Name, "第1集");
    EXPECT_EQ(back[1].Name, "a & <b>");
  }
  ::unlink(plat::NameToBytes(raw).constData()); // QDir cannot name it
}

TEST(PlayListFormats, SaveAndLoadChooseTheFormatByExtension) {
  QTemporaryDir dir;
  ASSERT_TRUE(WriteFile(dir.filePath("media/a.avi"), "x"));
  const QList<TPlayEntry> entries = {{"a.avi", dir.filePath("media/a.avi"), "00:00:07"},
                                     {"gone.avi", dir.filePath("media/gone.avi"), "00:00:00"}};
  for (const char *name : {"l.m3u", "l.m3u8", "l.pls", "l.xspf", "l.xml"}) {
    const QString file = dir.filePath(name);
    ASSERT_TRUE(SavePlayList(file, entries)) << name;
    // Both sides are booleans: the .xml file must open with the GB2312 declaration and the other
    // four must not, XSPF included, though it is XML too.
    EXPECT_EQ(ReadFile(file).startsWith("<?xml version=\"1.0\" encoding=\"GB2312\"?>"),
              QString(name).endsWith(".xml"))
        << name;
    QList<TPlayEntry> back;
    ASSERT_TRUE(LoadPlayList(file, false, back)) << name;
    EXPECT_EQ(back, entries) << name;
    // The same list is passed again and must be replaced, not added to: two entries plus one would
    // make three.
    ASSERT_TRUE(LoadPlayList(file, true, back)) << name;
    ASSERT_EQ(back.size(), 1) << "only existing files: " << name;
  }
  // A relative list beside its media, loaded through the same path.
  ASSERT_TRUE(WriteFile(dir.filePath("rel.m3u"), "media/a.avi\n"));
  QList<TPlayEntry> back;
  // No folder is passed here: the entry resolves against the list's own folder, and the existence
  // check has to use that resolved path.
  ASSERT_TRUE(LoadPlayList(dir.filePath("rel.m3u"), true, back));
  ASSERT_EQ(back.size(), 1);
  EXPECT_EQ(back[0].Path, dir.filePath("media/a.avi"));
  // A broken XSPF loads nothing.
  ASSERT_TRUE(WriteFile(dir.filePath("bad.xspf"), "<playlist>"));
  EXPECT_FALSE(LoadPlayList(dir.filePath("bad.xspf"), false, back));
}

TEST(PlayListFormats, DialogFiltersKeepXmlFirst) {
  const QStringList save = PlayListFilters(false);
  ASSERT_FALSE(save.isEmpty());
  // A Qt file dialog starts on its first filter, so the order decides the default format.
  EXPECT_EQ(save.first(), "播放列表 (*.xml)");
  EXPECT_GT(PlayListFilters(true).size(), save.size()) << "loading offers all lists at once";
  const struct {
    const char *filter, *suffix;
  } cases[] = {{"播放列表 (*.xml)", "xml"},
               {"M3U 播放列表 (*.m3u *.m3u8)", "m3u"},
               {"PLS 播放列表 (*.pls)", "pls"},
               {"XSPF 播放列表 (*.xspf)", "xspf"}};
  // The M3U filter names two patterns, and the first one gives the suffix: m3u, not m3u8.
  for (const auto &c : cases)
    EXPECT_EQ(DefaultSuffixOfFilter(c.filter), c.suffix);
}

} // namespace
