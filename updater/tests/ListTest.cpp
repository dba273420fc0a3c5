// The update list: version and date rules, parsing (encodings, errors), the
// per-entry check against the disk, path refusals and list signatures.
#include "TAppSettings.h"
#include "TTransfer.h"
#include "TUpdateCheck.h"
#include "TXMLAnalyse.h"
#include "TestSupport.h"
#include "USignature.h"
#include "UpdexaTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace updexatest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Sign is the expected sign of comparing A with B: 1 when A is the higher version, 0 when they are
// equal, -1 when A is lower.
struct TVersionCase {
  const char *A, *B;
  int Sign;
};

TEST(UpdexaVersion, ComparesNumberByNumberElseByBytes) {
  const TVersionCase cases[] = {
      {"1.0.3.25", "1.0.3.3", 1}, {"1.10.0.0", "1.9.0.0", 1},
      {"1.0.0.0", "1.0.0.0", 0},  {"1.0", "1.0.0.0", 0},
      {"2.0.0.1", "2.0.0.0", 1},  {"0.9", "1.0", -1},
      {"010.0", "9.0", 1},        {"99999999999999999999.1", "99999999999999999999.0", 1},
      {"1.0a", "1.0b", -1},       {"1.10b", "1.9b", -1}, // not dotted numbers: bytes
      {"", "0.0.0.0", -1},        {"", "", 0},
  };
  for (const auto &c : cases) {
    const int r = CompareVersionText(c.A, c.B);
    // Reduces the result to -1, 0 or 1, so the comparison is free to return other magnitudes.
    EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " vs " << c.B;
    // Swapping the arguments must flip the sign; an order that breaks this could call both of two
    // versions newer.
    EXPECT_EQ((CompareVersionText(c.B, c.A) > 0) - (CompareVersionText(c.B, c.A) < 0), -c.Sign);
  }
}

// Digests are written in ASCII hex; digits of other scripts are no digits.
TEST(UpdexaDigest, ReadsAsciiHexOnly) {
  // An empty result stands for text that is no digest. Outer blanks and upper case are accepted,
  // while "abc" fails for its odd number of digits. The text with the Arabic-Indic digit has six
  // characters, so its length can't be what refuses it.
  const struct {
    QString text;
    QByteArray bytes;
  } cases[] = {
      {QStringLiteral(" 00ffAb "), QByteArray::fromHex("00ffab")},
      {QStringLiteral("abc"), {}},
      {QStringLiteral("0g"), {}},
      {QStringLiteral("babba\u06F7"), {}},  // an Extended Arabic-Indic seven
      {QStringLiteral("\uFF10\uFF11"), {}}, // full-width digits
      {QString(), {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FromHexText(c.text), c.bytes) << c.text.toStdString();
}

TEST(UpdexaVersion, ReadsBothDateTimeFormats) {
  const QDateTime expected(QDate(2024, 1, 2), QTime(3, 4, 5));
  // Both separators, one-digit parts and surplus blanks must give the same moment.
  for (const char *text :
       {"2024-01-02 03:04:05", "2024/1/2 3:04:05", "2024/01/02 03:04:05", " 2024-1-2  3:04:05 "})
    EXPECT_EQ(ParseListDateTime(text), expected) << text;
  // A date without a time is read as midnight.
  EXPECT_EQ(ParseListDateTime("2024/1/2"), QDateTime(QDate(2024, 1, 2), QTime(0, 0)));
  // Month 13 has the right shape but is no date, and day-first order is not accepted.
  for (const char *bad : {"", "yesterday", "2024-13-02 03:04:05", "02.01.2024 03:04:05"})
    EXPECT_FALSE(ParseListDateTime(bad).isValid()) << bad;
}

// The entries of a list that must be usable.
TUpdateList Entries(TListResult r) {
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(r.Ok()) << r.Error.toStdString();
  // A member of a parameter is not moved implicitly on return, so the move is spelled out.
  return std::move(r.Entries);
}

// A folder with App.ini and a list file, analysed without a server.
class UpdexaList : public ::testing::Test {
protected:
  TAppFolder App;
  TXMLAnalyse Analyser;
  QStringList Log;

  void SetUp() override {
    // The analysis reads the list from disk, so nothing has to listen at this address.
    App.WriteIni("http://127.0.0.1:1/");
    Analyser.SetLocalPath(App.Folder());
    // Given without a closing slash on purpose: the addresses built from it must still have one
    // between base and file.
    Analyser.SetServerURL("http://server.example/base");
    Analyser.ListFile = App.Folder() + "UpdateFileList.xml";
    // A connection to a lambda without a context object runs directly in the emitting call, so Log
    // is complete once Analyse returns.
    QObject::connect(&Analyser, &TXMLAnalyse::logLine, [this](const QString &l) { Log << l; });
  }
  void WriteList(const QByteArray &xml) { ASSERT_TRUE(WriteFile(Analyser.ListFile, xml)); }
  // Writes the list, analyses it and fails the test unless the list as a whole is usable. Tests
  // that expect a fault call Analyser.Analyse() themselves, since the fault is lost here.
  TUpdateList Analyse(const QList<TListEntry> &entries, const QString &encoding = "UTF-8") {
    WriteList(BuildList(entries, encoding));
    return Entries(Analyser.Analyse());
  }
  // Type 3 compares by size, and the default of 10 fits the ten-byte files the tests write. Sizes
  // are text so that empty or malformed ones can be written too.
  static TListEntry Entry(const QString &name, int chk = 3, const QString &size = "10") {
    TListEntry e;
    e.ChkType = chk;
    e.FileName = name;
    e.DestFile = name;
    e.FileURL = "files/" + name;
    e.FileSize = size;
    return e;
  }
};

TEST_F(UpdexaList, BuildsAddressesAndTextsOfEachEntry) {
  TListEntry e = Entry("播放器皮肤.skn");
  e.DestFile = "Skins\\播放器皮肤.skn"; // written on Windows
  e.Version = "2.1.0.0";
  const TUpdateList list = Analyse({e});
  ASSERT_EQ(list.size(), 1u);
  const TUpdateFile &f = *list[0];
  EXPECT_EQ(f.FileName, "播放器皮肤.skn");
  // The backslash in DestFile becomes a slash, and the same relative path is used again below
  // Update. SourceURL follows FileURL instead, which is why Skins does not appear in it.
  EXPECT_EQ(f.LocalFile, App.Folder() + "Skins/播放器皮肤.skn");
  EXPECT_EQ(f.TempFile, App.Folder() + "Update/Skins/播放器皮肤.skn");
  EXPECT_EQ(f.SourceURL, "http://server.example/base/files/播放器皮肤.skn");
  EXPECT_EQ(f.IniFile, App.Folder() + "App.ini");
  EXPECT_EQ(f.ItemText(), "播放器皮肤.skn    版本: 2.1.0.0");
  EXPECT_EQ(f.DateText(), "2024-01-02");
  EXPECT_EQ(f.LocalStateText(), "需要创建");
  EXPECT_EQ(f.DownloadStateText(), "未下载");
  EXPECT_TRUE(f.Refused.isEmpty());
  EXPECT_TRUE(f.Sha256.isEmpty()); // lists without SHA256 still parse
}

TEST_F(UpdexaList, ReadsGb2312ListsAsGbk) {
  // "镕" and "堃" are GBK only (a plain GB2312 reading fails on them); "—" and
  // "·" are where glibc's GB2312 and GBK disagree.
  const TUpdateList list = Analyse({Entry("朱镕基堃—·.dat")}, "GB2312");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->FileName, "朱镕基堃—·.dat");
  // The declaration must still say GB2312 while the bytes are GBK. The search text in the next
  // check is UTF-8, so not finding it shows that the file isn't simply UTF-8.
  ASSERT_NE(ReadFile(Analyser.ListFile).indexOf("GB2312"), -1);
  EXPECT_EQ(ReadFile(Analyser.ListFile).indexOf("镕"), -1); // really GBK bytes
}

TEST_F(UpdexaList, EveryChildElementIsAnEntryAndProgressCounts) {
  // The element names A and B differ from the usual File, and the XML comment must not count as an
  // entry. The second entry has a ChkType outside those used elsewhere here, the slash form of the
  // date and blanks around its size, and still parses.
  WriteList("<?xml version=\"1.0\"?><Root><!-- note --><A><ChkType>0</ChkType>"
            "<UpdateType>0</UpdateType><FileName>a</FileName><DestFile>a</DestFile>"
            "<DateTime>2024-01-02 03:04:05</DateTime><FileSize>1</FileSize></A>"
            "<B><ChkType>9</ChkType><UpdateType>0</UpdateType><FileName>b</FileName>"
            "<DestFile>b</DestFile><DateTime>2024/1/2 3:04:05</DateTime>"
            "<FileSize> 2 </FileSize></B></Root>");
  // The spy has to be attached before Analyse, which emits while it runs.
  QSignalSpy spy(&Analyser, &TXMLAnalyse::analyse);
  const TUpdateList list = Entries(Analyser.Analyse());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->FileSize, 2);
  ASSERT_EQ(spy.count(), 2);
  // The arguments are the total and the position reached: 2 and 1 after the first entry, 2 and 2
  // after the second.
  EXPECT_EQ(spy[0], (QVariantList{2, 1}));
  EXPECT_EQ(spy[1], (QVariantList{2, 2}));
}

TEST_F(UpdexaList, EmptyRootGivesEmptyListAndMissingFileNoList) {
  // An empty list is a valid answer, which the check reports as up to date. A missing file must
  // therefore come back as a fault and not as zero entries.
  WriteList("<?xml version=\"1.0\"?><UpdateFileList/>");
  EXPECT_TRUE(Entries(Analyser.Analyse()).empty());
  QFile::remove(Analyser.ListFile);
  EXPECT_EQ(Analyser.LoadList().Fault, TListFault::lfMissing);
}

TEST_F(UpdexaList, BadEntriesStopTheAnalysis) {
  TListEntry noSize = Entry("a", 3, "");
  // Kept out of the loop below: ChkType is a number in TListEntry, so the bad text has to be put
  // into the finished XML.
  TListEntry badChk = Entry("b");
  TListEntry badDate = Entry("c");
  badDate.DateTime = "next tuesday";
  TListEntry noDate = Entry("d");
  noDate.DateTime = "";
  for (const TListEntry &bad : {noSize, badDate, noDate}) {
    // The good entry comes first, so one has already been read when the bad one is met. The fault
    // must still leave Entries empty, as half a list could pass for a complete one.
    WriteList(BuildList({Entry("ok"), bad}));
    const TListResult r = Analyser.Analyse();
    EXPECT_EQ(r.Fault, TListFault::lfUnreadable) << bad.FileName.toStdString();
    EXPECT_TRUE(r.Entries.empty()); // what was built so far is discarded
    EXPECT_FALSE(r.Error.isEmpty());
  }
  WriteList(QByteArray(BuildList({badChk})).replace("<ChkType>3<", "<ChkType>x<"));
  EXPECT_EQ(Analyser.Analyse().Fault, TListFault::lfUnreadable);
  // Well formed up to the point where it breaks off, as a cut download would be.
  WriteList("<?xml version=\"1.0\"?><UpdateFileList><File>");
  EXPECT_EQ(Analyser.Analyse().Fault, TListFault::lfUnreadable);
  WriteList("not xml at all");
  EXPECT_EQ(Analyser.LoadList().Fault, TListFault::lfUnreadable);
}

TEST_F(UpdexaList, ChecksBySizeAndSeesCompleteDownloads) {
  // The entries list 10 bytes. same.dat matches and is current; other.dat has 7 and needs an
  // update. The other two exist just below Update, where 10 bytes count as a finished download and
  // 3 do not.
  WriteFile(App.Folder() + "same.dat", QByteArray(10, 'x'));
  WriteFile(App.Folder() + "other.dat", QByteArray(7, 'x'));
  WriteFile(App.Folder() + "Update/fetched.dat", QByteArray(10, 'x'));
  WriteFile(App.Folder() + "Update/short.dat", QByteArray(3, 'x'));
  const TUpdateList list =
      Analyse({Entry("same.dat"), Entry("other.dat"), Entry("fetched.dat"), Entry("short.dat")});
  ASSERT_EQ(list.size(), 3u); // same.dat is current and dropped
  EXPECT_EQ(list[0]->FileName, "other.dat");
  EXPECT_EQ(list[0]->LocalStateText(), "需要更新");
  EXPECT_EQ(list[1]->FileName, "fetched.dat");
  EXPECT_EQ(list[1]->DownloadStateText(), "下载完成");
  EXPECT_EQ(list[2]->DownloadStateText(), "未下载");
}

TEST_F(UpdexaList, ChecksByDateTime) {
  const QDateTime listed(QDate(2024, 1, 2), QTime(3, 4, 5));
  // The content is written before the time is set, because writing would move the time again. The
  // file is opened again since setFileTime needs an open file.
  auto touch = [&](const QString &name, const QDateTime &t) {
    WriteFile(App.Folder() + name, "x");
    QFile f(App.Folder() + name);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
  };
  // Listed is 03:04:05. A file of that time or of 03:05:05 is current, while one of 03:04:03 needs
  // an update. The copy of older.dat below Update has the listed time and so counts as downloaded.
  touch("exact.dat", listed);
  touch("newer.dat", listed.addSecs(60));
  touch("older.dat", listed.addSecs(-2)); // file times have two-second steps
  touch("Update/older.dat", listed);
  const TUpdateList list =
      Analyse({Entry("exact.dat", 2), Entry("newer.dat", 2), Entry("older.dat", 2)});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->FileName, "older.dat");
  EXPECT_EQ(list[0]->LocalState, TUpdateFile::lsNeedUpdate);
  EXPECT_EQ(list[0]->DownloadState, TUpdateFile::dsDone);
}

TEST_F(UpdexaList, ChecksByVersionNumberByNumber) {
  // The recorder carries version 1.0.3.3 in its note; other files read 0.0.0.0.
  ASSERT_TRUE(InstallRecorder(App.Folder() + "prog"));
  ASSERT_TRUE(InstallRecorder(App.Folder() + "Update/newprog"));
  WriteFile(App.Folder() + "plain.txt", "no version");
  auto versioned = [](const QString &name, const QString &version) {
    TListEntry e = Entry(name, 1);
    e.Version = version;
    return e;
  };
  const TUpdateList list = Analyse({versioned("prog", "1.0.3.25"), versioned("prog", "1.0.3.2"),
                                    versioned("plain.txt", "0.0.0.1"), versioned("missing", "1.0"),
                                    versioned("newprog", "1.0.3.3")});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]->Version, "1.0.3.25"); // newer than 1.0.3.3 by number
  EXPECT_EQ(list[0]->LocalState, TUpdateFile::lsNeedUpdate);
  EXPECT_EQ(list[1]->FileName, "plain.txt");
  EXPECT_EQ(list[2]->LocalStateText(), "需要创建");
  EXPECT_EQ(list[3]->FileName, "newprog");
  EXPECT_EQ(list[3]->DownloadState, TUpdateFile::dsDone); // Update/ copy has that version
}

TEST_F(UpdexaList, DatabaseFilesUseTheRecordedVersions) {
  QByteArray text = ReadFile(App.Folder() + "App.ini");
  // DBCount must stand in the App section, so it is inserted after UrlCount; appended at the end
  // it would belong to another section.
  text.replace("UrlCount=1", "UrlCount=1\r\nDBCount=2");
  // Blanks around the values and a backslash in the path are deliberate: the record must still
  // match Data/my base.db. DB2 has no Version line.
  text += "[DB1]\r\nName= Data\\my base.db \r\nVersion= 3.0 \r\n[DB2]\r\nName=other.db\r\n";
  WriteFile(App.Folder() + "App.ini", text);
  WriteFile(App.Folder() + "Data/my base.db", "db");
  WriteFile(App.Folder() + "other.db", "db");
  WriteFile(App.Folder() + "Update/Data/my base.db", "db");
  auto db = [](const QString &dest, const QString &version) {
    TListEntry e = Entry(dest, 1);
    e.UpdateType = 4;
    e.Version = version;
    return e;
  };
  // The first entry equals the recorded 3.0 and is dropped. The second finds the same record
  // despite its different case, and 3.1 is above 3.0. other.db has no recorded version, so even
  // 0.1 is an update.
  const TUpdateList list =
      Analyse({db("Data/my base.db", "3.0"), db("data/MY BASE.DB", "3.1"), db("other.db", "0.1")});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Version, "3.1"); // a blank in the path still matches; case ignored
  EXPECT_EQ(list[0]->DownloadState, TUpdateFile::dsNone); // database files always fetched
  EXPECT_EQ(list[1]->FileName, "other.db"); // no recorded version: every version exceeds it
  // The lookup ignores case in the folder part as well as in the file name.
  EXPECT_EQ(list[1]->DBVersionOf(App.Folder() + "DATA/my base.db"), "3.0");
  EXPECT_EQ(list[1]->DBList.size(), 2);
}

TEST_F(UpdexaList, RefusesPathsLeavingTheFolder) {
  QDir().mkpath(App.Parent() + "elsewhere");
  // Judged by its text, link/x.dat lies inside the folder; only following the link shows that it
  // ends up outside.
  ASSERT_TRUE(QFile::link(App.Parent() + "elsewhere", App.Folder() + "link"));
  // a/../b.dat would end inside the folder but is refused as well, so a ".." step is enough for a
  // refusal. The empty name and folder/ name no file, and App.ini holds the program's own
  // settings.
  const char *const bad[] = {"/etc/passwd",
                             "../outside.dat",
                             "a/../../outside.dat",
                             "a/../b.dat",
                             "..\\win.dat",
                             "link/x.dat",
                             "",
                             "folder/",
                             "App.ini"};
  QList<TListEntry> entries;
  for (const char *dest : bad) {
    TListEntry e = Entry("bad");
    e.DestFile = dest;
    entries << e;
  }
  entries << Entry("good.dat");
  const TUpdateList list = Analyse(entries);
  // Refused entries stay in the list in their order, so index i still belongs to bad[i]. The good
  // entry comes last to show that the refusals before it don't affect it.
  ASSERT_EQ(list.size(), std::size(bad) + 1);
  for (size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_FALSE(list[i]->Refused.isEmpty()) << bad[i];
    // With both paths empty, a later step that overlooks Refused has no file name to write to.
    EXPECT_TRUE(list[i]->LocalFile.isEmpty()) << bad[i];
    EXPECT_TRUE(list[i]->TempFile.isEmpty()) << bad[i];
  }
  EXPECT_TRUE(list.back()->Refused.isEmpty());
  // One line per refused entry and none for the good one.
  EXPECT_EQ(Log.size(), qsizetype(std::size(bad)));
  EXPECT_TRUE(Log[0].startsWith("拒绝 bad：")) << Log[0].toStdString();
}

TEST_F(UpdexaList, SignedListsMustVerify) {
  TKeyPair key;
  ASSERT_TRUE(key.Make());
  Analyser.Keys = {key.PublicKey};
  // For fills in the digest of the content, which an entry needs to be usable in a signed list.
  const QByteArray xml = BuildList({Entry("a.dat").For("0123456789")});
  WriteList(xml);
  EXPECT_EQ(Analyser.Analyse().Fault, TListFault::lfUnsigned); // no signature at all
  WriteFile(Analyser.ListFile + ".sig", key.Sign(xml));
  const TUpdateList list = Entries(Analyser.Analyse());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(HexText(list[0]->Sha256), TListEntry().For("0123456789").Sha256);
  EXPECT_TRUE(list[0]->Refused.isEmpty());

  QByteArray tampered = xml;
  // The .sig of the unchanged list is still in place, so this differs from the accepted case by
  // one letter of the list.
  tampered.replace("a.dat", "b.dat");
  WriteList(tampered);
  EXPECT_EQ(Analyser.Analyse().Fault, TListFault::lfUnsigned);
  EXPECT_TRUE(Log.contains("更新列表没有有效的签名，已拒绝"));

  TKeyPair other;
  ASSERT_TRUE(other.Make());
  // The original list is put back, so that the foreign key is the sole reason for the refusal that
  // follows.
  WriteList(xml);
  WriteFile(Analyser.ListFile + ".sig", other.Sign(xml));
  EXPECT_EQ(Analyser.Analyse().Fault, TListFault::lfUnsigned); // signed, but by another key

  // The key can't be decoded but still takes a place in Keys. Whether signatures are required
  // depends on Keys being non-empty, so a typing error in the settings refuses lists instead of
  // switching the requirement off.
  Analyser.Keys = {DecodePublicKey("not base64 at all!")};
  EXPECT_FALSE(Analyser.Keys.isEmpty()); // a broken key never means "unsigned"
  WriteFile(Analyser.ListFile + ".sig", key.Sign(xml));
  EXPECT_EQ(Analyser.Analyse().Fault, TListFault::lfUnsigned);
}

TEST_F(UpdexaList, SignedListsCarryAVersionAndAnExpiryThatOnlyMoveForward) {
  TKeyPair key;
  ASSERT_TRUE(key.Make());
  Analyser.Keys = {key.PublicKey};
  // The highest version accepted so far: 5 itself still passes, 4 does not.
  Analyser.AcceptedListVersion = 5;
  const QString future = "Expires=\"2999-01-01T00:00:00Z\"";
  struct TCase {
    const char *Name;
    QString Attributes;
    enum { Accepted, Refused, Malformed } Result;
    const char *Says; // in the refusal's message
  };
  // A list without a version counts as lower than 5, while one without an expiry is accepted. A
  // stamp that can't be read, such as v9 or a time without a zone, makes the list malformed
  // instead of refused.
  const TCase cases[] = {
      {"same version", "ListVersion=\"5\" " + future, TCase::Accepted, ""},
      {"newer", "ListVersion=\"6\" " + future, TCase::Accepted, ""},
      {"no expiry", "ListVersion=\"7\"", TCase::Accepted, ""},
      {"older: a replay", "ListVersion=\"4\" " + future, TCase::Refused, "低于已接受的版本（5）"},
      {"no version at all", future, TCase::Refused, "低于已接受的版本"},
      {"expired", "ListVersion=\"9\" Expires=\"2001-02-03T04:05:06Z\"", TCase::Refused, "本机时钟"},
      {"version not a number", "ListVersion=\"v9\"", TCase::Malformed, ""},
      {"expiry without zone", "ListVersion=\"9\" Expires=\"2999-01-01 00:00\"", TCase::Malformed,
       ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray xml = BuildList({Entry("a.dat").For("0123456789")}, "UTF-8", c.Attributes);
    WriteList(xml);
    WriteFile(Analyser.ListFile + ".sig", key.Sign(xml));
    // Reset so that a version left by the previous case can't satisfy the check for at least 5.
    Analyser.ListVersion = -1;
    const TListResult r = Analyser.Analyse();
    // The fault that came back picks the branch, and the branch then checks that the case expected
    // it; a wrong fault thus fails with the case's name.
    switch (r.Fault) {
    case TListFault::lfNone:
      EXPECT_EQ(c.Result, TCase::Accepted);
      EXPECT_EQ(r.Entries.size(), 1u);
      EXPECT_GE(Analyser.ListVersion, 5);
      break;
    case TListFault::lfRefused:
      EXPECT_EQ(c.Result, TCase::Refused);
      EXPECT_TRUE(r.Error.contains(QString::fromUtf8(c.Says))) << r.Error.toStdString();
      break;
    default:
      EXPECT_EQ(r.Fault, TListFault::lfUnreadable);
      EXPECT_EQ(c.Result, TCase::Malformed) << r.Error.toStdString();
      break;
    }
  }
  // The signature covers the attributes: raising the version breaks it.
  const QByteArray xml =
      BuildList({Entry("a.dat").For("0123456789")}, "UTF-8", "ListVersion=\"4\"");
  // The signature is for version 4 and the file says 8. By number alone 8 would pass the limit of
  // 5, so the refusal has to come from the signature.
  WriteFile(Analyser.ListFile + ".sig", key.Sign(xml));
  WriteList(QByteArray(xml).replace("ListVersion=\"4\"", "ListVersion=\"8\""));
  EXPECT_EQ(Analyser.Analyse().Fault, TListFault::lfUnsigned);
  // Unsigned lists keep the old rules: the stamp is not looked at.
  Analyser.Keys.clear();
  // Version 4 is below the limit of 5, yet the list is accepted once there is no key. ListVersion
  // then reads 0 and not 4, so an unverified stamp can't raise the limit.
  WriteList(xml);
  EXPECT_EQ(Entries(Analyser.Analyse()).size(), 1u);
  EXPECT_EQ(Analyser.ListVersion, 0);
}

TEST_F(UpdexaList, SignedListsNeverTakeAVersionBack) {
  TKeyPair key;
  ASSERT_TRUE(key.Make());
  // KxPlayer is not on disk here, so the version to compare with comes from AppVersion.
  Analyser.AppMainExe = "KxPlayer";
  Analyser.AppVersion = "1.0.0.2";
  // A program with a version note (1.0.3.3) and a plain data file.
  ASSERT_TRUE(InstallRecorder(App.Folder() + "tool"));
  ASSERT_TRUE(WriteFile(App.Folder() + "data.txt", "old data"));
  auto entry = [](const QString &name, const QString &version) {
    TListEntry e = Entry(name);
    e.Version = version;
    e.For("new content");
    return e;
  };
  const QList<TListEntry> entries = {entry("KxPlayer", "1.0.0.1"), entry("kxplayer", "1.0.0.10"),
                                     entry("tool", "1.0.3.2"), entry("tool", "1.0.3.25"),
                                     entry("data.txt", "0.0.0.1")};
  const QByteArray xml = BuildList(entries);
  WriteList(xml);
  WriteFile(Analyser.ListFile + ".sig", key.Sign(xml));
  // Unverified (no key): no version rule, but no code either.
  TUpdateList list = Entries(Analyser.Analyse());
  ASSERT_EQ(list.size(), 5u);
  // Without a key just the data file remains usable. kxplayer is refused too, although its case
  // differs from AppMainExe and no such file exists.
  for (const auto &e : list)
    EXPECT_EQ(e->Refused.contains(QStringLiteral("未配置更新签名公钥")), e->FileName != "data.txt")
        << e->FileName.toStdString() << " " << e->Refused.toStdString();
  // Signed: the lower versions are refused, compared number by number.
  Analyser.Keys = {key.PublicKey};
  list = Entries(Analyser.Analyse());
  ASSERT_EQ(list.size(), 5u);
  const bool refused[] = {true, false, true, false, false};
  for (size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(!list[i]->Refused.isEmpty(), refused[i])
        << i << " " << list[i]->Refused.toStdString();
  // The message names the version in place, so the log shows what the listed one was compared
  // with.
  EXPECT_TRUE(list[0]->Refused.contains("1.0.0.2"));
}

TEST_F(UpdexaList, SignedListEntriesNeedAWellFormedDigest) {
  TKeyPair key;
  ASSERT_TRUE(key.Make());
  Analyser.Keys = {key.PublicKey};
  TListEntry noDigest = Entry("a.dat");
  TListEntry badDigest = Entry("b.dat");
  // Three digits are not whole bytes, so this decodes to nothing and counts like an absent digest.
  badDigest.Sha256 = "abc";
  const QByteArray xml = BuildList({noDigest, badDigest});
  WriteList(xml);
  WriteFile(Analyser.ListFile + ".sig", key.Sign(xml));
  // The signature is valid and the list as a whole is accepted; the refusal concerns the two
  // entries.
  const TUpdateList list = Entries(Analyser.Analyse());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0]->Refused.isEmpty());
  EXPECT_FALSE(list[1]->Refused.isEmpty());
}

// A size no download can match is refused at the check, not after it.
TEST_F(UpdexaList, ANegativeSizeIsRefusedAtTheCheck) {
  // Unlike an empty size, -5 is a readable number, so the entry is refused while the list stays
  // usable.
  const TUpdateList list = Analyse({Entry("neg.dat", 3, "-5")});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]->Refused.contains("-5")) << list[0]->Refused.toStdString();
}

// Counts written by hand are bounded: a huge one reads as 100, with a line
// for the log, and the database records are read once, with the settings.
TEST(UpdexaSettings, CountsAboveTheBoundReadAsTheBound) {
  struct TCase {
    const char *Urls, *Dbs;
    int Servers, Records, Notes;
  };
  // A count above 100 reads as 100 and adds one note: two for the first case, one for 101 servers
  // beside 3 records. Exactly 100 passes without a note, and negative counts read as 0, also
  // without one.
  const TCase cases[] = {{"2147483647", "200000", 100, 100, 2},
                         {"101", "3", 100, 3, 1},
                         {"100", "100", 100, 100, 0},
                         {"-5", "-1", 0, 0, 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Urls);
    TAppFolder app;
    QByteArray ini = QByteArray("[App]\r\nUrlCount=") + c.Urls + "\r\nDBCount=" + c.Dbs + "\r\n";
    // 150 sections of both kinds exist, so the bound is what stops the reading at 100 and not a
    // lack of sections.
    for (int n = 1; n <= 150; ++n)
      ini += QStringLiteral("[URL%1]\r\nName=s%1\r\nURL=http://127.0.0.1:%1/\r\n"
                            "[DB%1]\r\nName=db %1.dat\r\nVersion=%1\r\n")
                 .arg(n)
                 .toUtf8();
    WriteFile(app.Folder() + "App.ini", ini);
    const TAppSettings s = TAppSettings::Load(app.Folder());
    EXPECT_EQ(s.Servers.size(), c.Servers);
    EXPECT_EQ(s.DBList.size(), c.Records);
    EXPECT_EQ(s.Notes.size(), c.Notes) << s.Notes.join('|').toStdString();
    if (c.Records > 0) {
      // A record is kept as the full path, a question mark and the version.
      EXPECT_EQ(s.DBList[0], app.Folder() + "db 1.dat?1");
    }
    for (const QString &note : s.Notes)
      EXPECT_TRUE(note.contains(QStringLiteral("按 100 读取"))) << note.toStdString();
  }
}

// In a signed list the digest, not ChkType, says whether a file is current;
// an archive's or a database's digest is that of the download.
TEST_F(UpdexaList, InASignedListTheDigestDecides) {
  TKeyPair key;
  ASSERT_TRUE(key.Make());
  const QByteArray content = "the listed bytes";
  // Also writes the local file as a side effect, so the files exist once the table of cases is
  // built. A null array means that no local file is made, which is different from an empty one.
  auto entry = [&](const QString &name, int chk, int type, const QByteArray &local) {
    TListEntry e = Entry(name, chk);
    e.UpdateType = type;
    e.Version = "";
    e.DateTime = "2000-01-01 00:00:00";
    e.For(content);
    if (!local.isNull()) {
      EXPECT_TRUE(WriteFile(App.Folder() + name, local));
    }
    return e;
  };
  struct TCase {
    const char *Name;
    TListEntry Entry;
    bool Listed;     // not current
    bool Downloaded; // "下载完成" from "Update"
  };
  WriteFile(App.Folder() + "Update/waiting.dat", content);
  // The listed text and both differing texts are 16 bytes long. size.dat therefore passes by size
  // and is caught by its digest, while pack.dat, an archive of type 3, is current by that same
  // size. The empty version of nover.dat doesn't matter, because its digest matches.
  const TCase cases[] = {
      {"same size, other bytes", entry("size.dat", 3, 0, "the LISTED bytes"), true, false},
      {"by version, no version", entry("nover.dat", 1, 0, content), false, false},
      {"by date, older file", entry("date.dat", 2, 0, content), false, false},
      {"missing, downloaded", entry("waiting.dat", 3, 0, QByteArray()), true, true},
      // The archive's digest says nothing of the file it holds: by size.
      {"an archive", entry("pack.dat", 3, 3, "other bytes, 16!"), false, false},
  };
  QList<TListEntry> entries;
  for (const TCase &c : cases)
    entries << c.Entry;
  const QByteArray xml = BuildList(entries);
  WriteList(xml);
  WriteFile(Analyser.ListFile + ".sig", key.Sign(xml));
  Analyser.Keys = {key.PublicKey};
  const TUpdateList list = Entries(Analyser.Analyse());
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const auto &e) { return e->FileName == c.Entry.FileName; });
    // Must stop the case when a listed entry is absent, since the iterator is dereferenced below.
    ASSERT_EQ(it != list.end(), c.Listed);
    if (c.Listed) {
      EXPECT_EQ((*it)->DownloadState == TUpdateFile::dsDone, c.Downloaded);
    }
  }
}

TEST(UpdexaSettings, ReadsAppIni) {
  TAppFolder app;
  // The values cover blanks around the key, a login inside an address and a server section without
  // an address.
  WriteFile(app.Folder() + "App.ini",
            QStringLiteral("[App]\r\nAppMainExe=KxPlayer\r\nUpdateDB=DBUpdate\r\n"
                           "StartAfterUpdate=1\r\nUrlCount=3\r\nPublicKey= abc= \r\n"
                           "[Version]\r\nApp=4.1.3.26\r\nDB=2.0\r\n"
                           "[URL1]\r\nName=主服务器\r\nURL=http://u:p@a.example/up/\r\n"
                           "[URL2]\r\nName=无地址\r\n[URL3]\r\nName=备用\r\nURL=http://b/\r\n")
                .toUtf8());
  const TAppSettings s = TAppSettings::Load(app.Folder());
  EXPECT_EQ(s.AppMainExe, "KxPlayer");
  EXPECT_EQ(s.UpdateDB, "DBUpdate");
  EXPECT_TRUE(s.StartAfterUpdate);
  EXPECT_EQ(s.AppVersion, "4.1.3.26");
  EXPECT_EQ(s.DBVersion, "2.0");
  EXPECT_EQ(s.PublicKey, "abc=");
  EXPECT_EQ(s.UpdateFileList, "UpdateFileList.xml");
  ASSERT_EQ(s.Servers.size(), 2); // a server without URL is not listed
  EXPECT_EQ(s.Servers[0].Name, "主服务器");
  // The login is left out of the form meant for display.
  EXPECT_EQ(s.Servers[0].DisplayURL(), "http://a.example/up/");
  // A slash is added just where the address lacks one, so both spellings give the same list
  // address.
  EXPECT_EQ(s.ListURL("http://b"), "http://b/UpdateFileList.xml");
  EXPECT_EQ(s.ListURL("http://b/"), "http://b/UpdateFileList.xml");
  EXPECT_EQ(s.ListFile(), app.Folder() + "UpdateFileList.xml");

  // The settings are loaded again from disk, which shows that the version was written to App.ini
  // and not merely changed in the copy.
  TAppSettings copy = s;
  EXPECT_TRUE(copy.WriteAppVersion("4.2.0.0").Ok());
  EXPECT_EQ(TAppSettings::Load(app.Folder()).AppVersion, "4.2.0.0");

  // Without an App.ini the settings load with defaults instead of failing.
  TAppFolder empty;
  const TAppSettings d = TAppSettings::Load(empty.Folder());
  EXPECT_FALSE(d.StartAfterUpdate);
  EXPECT_TRUE(d.Servers.isEmpty());
  EXPECT_TRUE(d.PublicKey.isEmpty());
}

TEST(UpdexaDownloadList, FetchesPlainGbAndSignedListsFromNginx) {
  TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  TKeyPair key;
  ASSERT_TRUE(key.Make());
  TListEntry e;
  e.FileName = "说明.txt";
  e.DestFile = "说明.txt";
  e.FileURL = "files/说明.txt";
  e.For("hello");
  const QByteArray gb = BuildList({e}, "GB2312");
  nginx.Put("gb/UpdateFileList.xml", gb);
  nginx.Put("signed/UpdateFileList.xml", gb);
  nginx.Put("signed/UpdateFileList.xml.sig", key.Sign(gb));
  // HELLO has the same length as hello, so the two lists differ in the digest; the signature
  // beside it belongs to the other list.
  nginx.Put("tampered/UpdateFileList.xml", BuildList({TListEntry(e).For("HELLO")}, "GB2312"));
  nginx.Put("tampered/UpdateFileList.xml.sig", key.Sign(gb));

  TAppFolder app;
  TTransfer transfer;
  // The analysers share one transfer and one ListFile, so each download meets what the previous
  // one left in the folder. The order of the calls below depends on this.
  auto analyser = [&](const QString &folder, const QByteArray &publicKey) {
    auto a = std::make_unique<TXMLAnalyse>();
    a->Transfer = transfer.Run();
    a->SetLocalPath(app.Folder());
    a->SetServerURL(nginx.Url() + folder);
    // Built from ServerURL after SetServerURL has run, because that call supplies the slash the
    // folder names lack.
    a->ListURL = a->ServerURL + "UpdateFileList.xml";
    a->ListFile = app.Folder() + "UpdateFileList.xml";
    if (!publicKey.isEmpty())
      a->Keys = {publicKey};
    return a;
  };
  auto plain = analyser("gb", {});
  // Run here, on the test's thread: the events come at once.
  QSignalSpy tries(&transfer, &TTransfer::transferTry);
  ASSERT_TRUE(plain->DownloadList(TWorkLink()));
  // One try: without a key no signature is requested.
  EXPECT_EQ(tries.count(), 1);
  const TUpdateList list = Entries(plain->LoadList());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->FileName, "说明.txt");
  EXPECT_EQ(list[0]->SourceURL, nginx.Url() + "gb/files/说明.txt");

  auto signedList = analyser("signed", key.PublicKey);
  ASSERT_TRUE(signedList->DownloadList(TWorkLink()));
  EXPECT_EQ(Entries(signedList->LoadList()).size(), 1u);

  auto tamperedList = analyser("tampered", key.PublicKey);
  // The download succeeds although the signature doesn't fit; LoadList is what judges it.
  ASSERT_TRUE(tamperedList->DownloadList(TWorkLink()));
  EXPECT_EQ(tamperedList->LoadList().Fault, TListFault::lfUnsigned);

  // The signed folder's signature must not vouch for a list that has none.
  auto unsignedWithKey = analyser("gb", key.PublicKey);
  // The list arrived, so the result counts as success and carries the signature's 404 in Error.
  // The .sig left by the earlier downloads must be gone, as the gb list has the same bytes as the
  // signed one and would otherwise verify.
  const TTransferResult fetched = unsignedWithKey->DownloadList(TWorkLink());
  ASSERT_TRUE(fetched);
  EXPECT_TRUE(fetched.Error.contains("404")) << fetched.Error.toStdString(); // the signature's
  EXPECT_FALSE(QFile::exists(app.Folder() + "UpdateFileList.xml.sig"));
  EXPECT_EQ(unsignedWithKey->LoadList().Fault, TListFault::lfUnsigned);

  TXMLAnalyse noTransfer;
  EXPECT_FALSE(noTransfer.DownloadList(TWorkLink()));
  EXPECT_TRUE(app.Outside().isEmpty());
}

TEST(UpdexaCheck, DecidesTheOutcomeAndTheNextStep) {
  TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  TListEntry good;
  good.FileName = "KxPlayer";
  good.DestFile = "KxPlayer";
  good.FileURL = "files/KxPlayer";
  good.Version = "1.0.0.2";
  good.For("new program");
  // Copied from the good entry, so its target path is what makes it unusable.
  TListEntry escape = good;
  escape.FileName = "escape";
  escape.DestFile = "../escape";
  // Signed, so the program itself may be updated.
  TKeyPair key;
  ASSERT_TRUE(key.Make());
  // The broken list is signed as well, so its read error comes from the XML and not from the
  // signature.
  for (const auto &[folder, xml] :
       {std::pair{"found", BuildList({good, escape})}, std::pair{"refused", BuildList({escape})},
        std::pair{"current", BuildList({})}, std::pair{"bad", QByteArray("<L><F>")}}) {
    nginx.Put(QStringLiteral("%1/UpdateFileList.xml").arg(folder), xml);
    nginx.Put(QStringLiteral("%1/UpdateFileList.xml.sig").arg(folder), key.Sign(xml));
  }

  struct TCase {
    const char *Folder;
    TCheckOutcome Outcome;
    TWizardStep Next;
    int Usable;
  };
  // Folder missing/ is not served at all. found/ has two entries of which one is usable. refused/
  // still reports updates, but with none usable the next step is to exit.
  const TCase cases[] = {
      {"missing/", TCheckOutcome::coListFailed, TWizardStep::wsNext, 0},
      {"bad/", TCheckOutcome::coReadError, TWizardStep::wsExit, 0},
      {"current/", TCheckOutcome::coUpToDate, TWizardStep::wsExit, 0},
      {"found/", TCheckOutcome::coUpdatesFound, TWizardStep::wsDownload, 1},
      // Nothing usable left: nothing to download either.
      {"refused/", TCheckOutcome::coUpdatesFound, TWizardStep::wsExit, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Folder);
    TAppFolder app;
    app.WriteIni(nginx.Url() + c.Folder, "KxPlayer", QString(), false, key.PublicKeyBase64());
    // Partial bodies of a killed run are gone after the check.
    WriteFile(app.Folder() + ".UpdateFileList.xml.part-a1B2c3", "cut");
    // Partial files may lie beside the list as well as below Update, so the cleanup has to reach
    // both places. It must also happen when the check fails, as these files are expected to be
    // gone in all five cases.
    WriteFile(app.Folder() + "Update/.KxPlayer.part-Zz9yX8", "cut");
    TUpdateCheck check(TAppSettings::Load(app.Folder()));
    const TCheckResult r = Check(check, nginx.Url() + c.Folder);
    EXPECT_EQ(r.Outcome, c.Outcome);
    EXPECT_EQ(r.NextStep(), c.Next);
    EXPECT_EQ(r.Usable, c.Usable);
    EXPECT_FALSE(QFile::exists(app.Folder() + ".UpdateFileList.xml.part-a1B2c3"));
    EXPECT_FALSE(QFile::exists(app.Folder() + "Update/.KxPlayer.part-Zz9yX8"));
    if (c.Outcome == TCheckOutcome::coUpdatesFound && c.Usable > 0) {
      // Taken from the entry for the program itself. The refused entry keeps its place in the
      // list, where the user can see it.
      EXPECT_EQ(r.LatestVersion, "1.0.0.2");
      ASSERT_EQ(r.List->size(), 2u);
      EXPECT_FALSE((*r.List)[1]->Refused.isEmpty());
    }
  }
}

TEST(UpdexaCheck, TheWholeCheckEndsAtItsDeadline) {
  // A listener that never answers, with a key (so the signature would be
  // fetched too): the check ends at its deadline, not after 3 x 10 s.
  TKeyPair key;
  ASSERT_TRUE(key.Make());
  TAppFolder app;
  // The address ends in an open query value, so the list name appended to it becomes part of x and
  // the request still reaches /hang.
  const QString hang = testsupport::TestHttpBase() + "/hang?seconds=30&x=";
  app.WriteIni(hang, "KxPlayer", QString(), false, key.PublicKeyBase64());
  TUpdateCheck check(TAppSettings::Load(app.Folder()));
  // Far below the 30 seconds the server waits, so the deadline ends the check and not an answer.
  check.SetCheckSeconds(2);
  const TCheckResult r = Check(check, hang);
  EXPECT_EQ(r.Outcome, TCheckOutcome::coListFailed);
  EXPECT_TRUE(r.Detail.contains(QStringLiteral("超过 2 秒"))) << r.Detail.toStdString();
  // The deadline covers the whole check, so running into it must not start a second try.
  EXPECT_EQ(check.Transfer()->LastTries(), 1);
}

} // namespace

namespace {

// Entities are never expanded: a list whose DTD declares any is malformed,
// as is one with a text longer than any real list needs; a DTD without
// declarations is harmless.
TEST_F(UpdexaList, RefusesDeclaredEntitiesAndOverlongTextsAsMalformed) {
  // %1 lengthens the file name or places an entity reference in it; %2 sets the command line.
  const QByteArray entry = "<File><ChkType>3</ChkType><UpdateType>0</UpdateType><FileName>a%1"
                           "</FileName><DestFile>a</DestFile><FileURL>files/a</FileURL>"
                           "<DateTime>2024-01-02 03:04:05</DateTime><FileSize>1</FileSize>"
                           "<CmdLine>%2</CmdLine></File>";
  // Repeats the entry refs times. The DTD is joined on outside of arg, so the percent sign of a
  // parameter entity is not taken for a placeholder.
  auto list = [&](const QByteArray &dtd, const QByteArray &ref, int refs,
                  const QByteArray &cmdLine = "") {
    QByteArray body;
    for (int i = 0; i < refs; ++i)
      body += QString::fromLatin1(entry).arg(QString::fromLatin1(ref), cmdLine).toLatin1();
    return "<?xml version=\"1.0\"?>" + dtd + "<L>" + body + "</L>";
  };
  const QByteArray big(100000, 'x');
  struct TCase {
    const char *Name;
    QByteArray Xml;
    bool Ok;
  };
  // A declaration is enough for the refusal: the parameter entity case has no reference in its
  // entry. With the leading a, names of 4001 characters pass and 4098 fail; command lines of 4000
  // pass and 5000 fail.
  const TCase cases[] = {
      {"internal entity", list("<!DOCTYPE L [<!ENTITY e \"0123456789\">]>", "&e;", 2), false},
      {"parameter entity", list("<!DOCTYPE L [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]>", "", 1),
       false},
      {"nested expansion",
       list("<!DOCTYPE L [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\"><!ENTITY c \"&b;&b;\">]>",
            "&c;", 3),
       false},
      // 100 KB used 500 times: 50 MB if it were expanded.
      {"amplification", list("<!DOCTYPE L [<!ENTITY e \"" + big + "\">]>", "&e;", 500), false},
      {"file name beyond PATH_MAX", list("", QByteArray(4097, 'n'), 1), false},
      {"text beyond its bound", list("", "", 1, QByteArray(5000, 'c')), false},
      {"a DTD without declarations", list("<!DOCTYPE L>", "", 1), true},
      {"long but within bounds", list("", QByteArray(4000, 'n'), 1, QByteArray(4000, 'c')), true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteList(c.Xml);
    const TListResult r = Analyser.Analyse();
    EXPECT_EQ(r.Ok(), c.Ok) << r.Error.toStdString();
    if (!c.Ok) {
      // The same fault as for broken XML, so callers need no separate branch for entities.
      EXPECT_EQ(r.Fault, TListFault::lfUnreadable);
      EXPECT_TRUE(r.Entries.empty());
    }
  }
}

// Through the check, such a list gets the wizard's message for a malformed list.
TEST(UpdexaCheck, AListDeclaringEntitiesIsAReadError) {
  TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  nginx.Put("UpdateFileList.xml",
            ReadFile(testsupport::SourceDir() + "fuzz/corpus/updatelist/nested.xml"));
  TAppFolder app;
  // No PublicKey is set, so the list is read without a signature and its content decides the
  // outcome.
  app.WriteIni(nginx.Url());
  TUpdateCheck check(TAppSettings::Load(app.Folder()));
  const TCheckResult r = Check(check, nginx.Url());
  EXPECT_EQ(r.Outcome, TCheckOutcome::coReadError);
  // The message is the general one for a list that can't be read; the actual cause, the entity, is
  // given in Detail.
  EXPECT_EQ(r.Message, "从网络读取更新文件错误，请检查您的网络是否连通!");
  EXPECT_TRUE(r.Detail.contains(QStringLiteral("实体"))) << r.Detail.toStdString();
}

} // namespace
