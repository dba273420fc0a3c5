// The list authors' tool, run as a program: key pair, digests, signature; the
// result must satisfy Updexa's own analysis.
#include "TXMLAnalyse.h"
#include "TestSupport.h"
#include "USignature.h"
#include "UpdexaTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace updexatest;
using testsupport::BinDir;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Code starts at -1 and is set only once the process has ended, so a tool that did not finish is
// never taken for exit code 0.
struct TRun {
  int Code = -1;
  QString Out, Err;
};

// Runs the tool to its end and returns its exit code with both output streams decoded as UTF-8.
// The arguments travel as a list without a shell, so paths with spaces or Chinese characters need
// no quoting.
TRun Tool(const QStringList &args) {
  QProcess p;
  p.start(BinDir() + "UpdexaSign", args);
  TRun r;
  // waitForFinished is also false when the program could not be started. The early return then
  // leaves Code at -1 and both texts empty.
  if (!p.waitForFinished(30000))
    return r;
  r.Code = p.exitCode();
  r.Out = QString::fromUtf8(p.readAllStandardOutput());
  r.Err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Takes the key from the first output line that starts with "PublicKey=", a prefix of 10
// characters, hence mid(10). Without such a line the result is empty, which is why callers check
// for 32 bytes before they rely on the key.
QByteArray PublicKeyFrom(const QString &out) {
  for (const QString &line : out.split('\n'))
    if (line.startsWith("PublicKey="))
      return DecodePublicKey(line.mid(10));
  return {};
}

TEST(UpdexaSignTool, MakesKeysOutsideTheProgramFolderOnly) {
  QTemporaryDir keys;
  const QString keyFile = keys.path() + "/author.key";
  const TRun made = Tool({"genkey", keyFile});
  ASSERT_EQ(made.Code, 0) << made.Err.toStdString();
  const QByteArray key = PublicKeyFrom(made.Out);
  ASSERT_EQ(key.size(), 32);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
  // The mask drops the file type bits: a regular file reports 0100600, and 0100600 & 0777 is 0600,
  // readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // pubkey gets only the private key file, so it has to arrive at the same public key that genkey
  // printed.
  EXPECT_EQ(PublicKeyFrom(Tool({"pubkey", keyFile}).Out), key);
  // Read before the second genkey, so that the test sees both the failing exit code and that the
  // file's bytes stayed the same.
  const QByteArray first = ReadFile(keyFile);
  EXPECT_NE(Tool({"genkey", keyFile}).Code, 0); // an existing key is never replaced
  EXPECT_EQ(ReadFile(keyFile), first);
  // The process id keeps the name apart from parallel runs and leftovers; a file already lying
  // there would make the check for its absence meaningless.
  const QString inside =
      BinDir() + "updexa-test-" + QString::number(QCoreApplication::applicationPid()) + ".key";
  EXPECT_NE(Tool({"genkey", inside}).Code, 0);
  EXPECT_FALSE(QFile::exists(inside));
  EXPECT_NE(Tool({"frobnicate"}).Code, 0);
}

TEST(UpdexaSignTool, PublishedListsPassTheAnalysis) {
  QTemporaryDir keys;
  const QString keyFile = keys.path() + "/author.key";
  const TRun made = Tool({"genkey", keyFile});
  ASSERT_EQ(made.Code, 0);
  const QByteArray key = PublicKeyFrom(made.Out);

  // Both encodings go through the whole round, because the tool rewrites the list and has to keep
  // the encoding it declares.
  for (const QString encoding : {"UTF-8", "GB2312"}) {
    TNginx nginx; // the author's server folder
    TListEntry skin;
    // 镕 exists in GBK but not in plain GB2312, so a list labelled GB2312 keeps this name only if
    // its bytes are handled as GBK.
    skin.FileName = "皮肤镕.skn";
    skin.DestFile = "Skins/皮肤镕.skn";
    // The percent-encoded bytes spell 皮肤, three UTF-8 bytes per character. The tool has to decode
    // them to find files/皮肤.skn, whose name differs from both FileName and DestFile.
    skin.FileURL = "files/%E7%9A%AE%E8%82%A4.skn";
    skin.FileSize = "1"; // stale: the tool rewrites it
    TListEntry data;
    data.FileName = "data.txt";
    data.DestFile = "data.txt";
    data.FileURL = "files/data.txt";
    ASSERT_TRUE(nginx.Put("files/皮肤.skn", "skin bytes"));
    ASSERT_TRUE(nginx.Put("files/data.txt", "data"));
    const QString list = nginx.Root() + "UpdateFileList.xml";
    ASSERT_TRUE(WriteFile(list, BuildList({skin, data}, encoding)));
    const TRun r = Tool({"publish", keyFile, list, nginx.Root()});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_TRUE(ReadFile(list).contains(("encoding=\"" + encoding + "\"").toLatin1()));
    EXPECT_TRUE(QFile::exists(list + ".sig"));

    TAppFolder app;
    TXMLAnalyse analyse;
    analyse.ListFile = list;
    // Only the key made above is listed, so the entries have to come through on the signature that
    // publish just wrote.
    analyse.Keys = {key};
    analyse.SetLocalPath(app.Folder());
    const TUpdateList entries = analyse.Analyse().Entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->FileName, "皮肤镕.skn");
    // "skin bytes" is 10 bytes long; a result of 1 would mean that the stale size had survived.
    EXPECT_EQ(entries[0]->FileSize, 10);
    EXPECT_EQ(entries[0]->Sha256, FileSha256(nginx.Root() + "files/皮肤.skn"));
    EXPECT_TRUE(entries[0]->Refused.isEmpty());
    EXPECT_EQ(entries[1]->FileSize, 4);

    // The tool refuses files outside the folder and leaves the list alone.
    const QByteArray before = ReadFile(list);
    // A copy of the good entry with nothing but FileURL changed, so the refusal can only come from
    // the path.
    TListEntry escape = data;
    escape.FileURL = "../../etc/passwd";
    ASSERT_TRUE(WriteFile(list, BuildList({escape}, encoding)));
    EXPECT_NE(Tool({"hash", list, nginx.Root()}).Code, 0);
    // BuildList gives the same bytes for the same entries, so a second call serves as the expected
    // content.
    EXPECT_EQ(ReadFile(list), BuildList({escape}, encoding));
  }
}

// One TXMLAnalyse serves all the rounds; after each Analyse its ListVersion is the version of the
// list just read, which the next round compares with or builds on.
TEST(UpdexaSignTool, PublishStampsTheListWithAVersionThatOnlyGrows) {
  QTemporaryDir keys;
  const QString keyFile = keys.path() + "/author.key";
  const QByteArray key = PublicKeyFrom(Tool({"genkey", keyFile}).Out);
  ASSERT_EQ(key.size(), 32);
  QTemporaryDir server;
  const QString root = server.path() + "/";
  ASSERT_TRUE(WriteFile(root + "files/data.txt", "data"));
  TListEntry data;
  data.FileName = data.DestFile = "data.txt";
  data.FileURL = "files/data.txt";
  const QString list = root + "UpdateFileList.xml";
  ASSERT_TRUE(WriteFile(list, BuildList({data})));
  TAppFolder app;
  TXMLAnalyse analyse;
  analyse.ListFile = list;
  analyse.Keys = {key};
  analyse.SetLocalPath(app.Folder());

  // By default: the time in seconds as version, 90 days of validity.
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  TRun r = Tool({"publish", keyFile, list, root});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  ASSERT_EQ(analyse.Analyse().Entries.size(), 1u);
  const int64_t first = analyse.ListVersion;
  EXPECT_GE(first, before);
  const QByteArray xml = ReadFile(list);
  const int at = xml.indexOf("Expires=\"");
  ASSERT_GE(at, 0) << xml.constData();
  // The search text is 9 characters long, and a UTC time such as 2030-01-02T03:04:05Z takes 20,
  // hence the offset and the length.
  const QDateTime expires =
      QDateTime::fromString(QString::fromLatin1(xml.mid(at + 9, 20)), Qt::ISODate);
  // daysTo counts changes of date, not spans of 24 hours, so a run across midnight can be one day
  // off.
  EXPECT_NEAR(QDateTime::currentDateTimeUtc().daysTo(expires), 90, 1);
  // "<File" does not match the root tag, which reads "<UpdateFileList", so the second search finds
  // the first entry.
  EXPECT_LT(xml.indexOf("ListVersion"), xml.indexOf("<File")); // on the root, not an entry

  // Published again at once, the version still grows; a lower one is refused
  // and leaves list and signature alone.
  r = Tool({"publish", keyFile, list, root, "--days", "1"});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  // If first is 1000 this becomes 1001, the lowest version a growing second publish can carry, and
  // the entry must still come through.
  analyse.AcceptedListVersion = first + 1;
  ASSERT_EQ(analyse.Analyse().Entries.size(), 1u);
  const int64_t second = analyse.ListVersion;
  EXPECT_GT(second, first);
  const QByteArray published = ReadFile(list), signature = ReadFile(list + ".sig");
  // Four ways to be refused: the version the list already has (equal is not growth), a validity of
  // zero days, an option without its value and an unknown option. Each must leave both files byte
  // for byte as they were.
  for (const QStringList &options :
       {QStringList{"--version", QString::number(second)}, QStringList{"--days", "0"},
        QStringList{"--version"}, QStringList{"--later", "3"}}) {
    EXPECT_NE(Tool(QStringList{"publish", keyFile, list, root} + options).Code, 0)
        << options.join(' ').toStdString();
    EXPECT_EQ(ReadFile(list), published);
    EXPECT_EQ(ReadFile(list + ".sig"), signature);
  }
  // A jump is allowed: the version has to be higher, not the next number, and it is stored exactly
  // as given.
  r = Tool({"publish", keyFile, list, root, "--version", QString::number(second + 100)});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  ASSERT_EQ(analyse.Analyse().Entries.size(), 1u);
  EXPECT_EQ(analyse.ListVersion, second + 100);
}

// A publisher signs with two keys while changing them, and checks the tree
// before uploading it: what check finds is what Updexa would refuse.
TEST(UpdexaSignTool, ChecksAPublishedTreeSignedWithTwoKeys) {
  QTemporaryDir keys;
  const QString oldKey = keys.path() + "/old.key", newKey = keys.path() + "/new.key";
  const QByteArray oldPublic = PublicKeyFrom(Tool({"genkey", oldKey}).Out);
  const QByteArray newPublic = PublicKeyFrom(Tool({"genkey", newKey}).Out);
  ASSERT_EQ(oldPublic.size(), 32);
  QTemporaryDir server;
  const QString root = server.path() + "/";
  ASSERT_TRUE(WriteFile(root + "files/data.txt", "data"));
  ASSERT_TRUE(WriteFile(root + "files/more.txt", "more"));
  TListEntry data, more;
  data.FileName = data.DestFile = "data.txt";
  data.FileURL = "files/data.txt";
  more.FileName = more.DestFile = "more.txt";
  more.FileURL = "files/more.txt";
  const QString list = root + "UpdateFileList.xml";
  ASSERT_TRUE(WriteFile(list, BuildList({data, more})));
  TRun r = Tool({"publish", oldKey, list, root, "--also", newKey});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  // An Ed25519 signature has 64 bytes, so two signatures make 128.
  EXPECT_EQ(ReadFile(list + ".sig").size(), 128);
  // Each key is tried alone with a fresh analysis, so an installation that knows just one of the
  // two still accepts the list.
  for (const QByteArray &key : {oldPublic, newPublic}) {
    TXMLAnalyse analyse;
    TAppFolder app;
    analyse.ListFile = list;
    analyse.Keys = {key};
    analyse.SetLocalPath(app.Folder());
    EXPECT_EQ(analyse.Analyse().Entries.size(), 2u);
  }
  const QString newText = QString::fromLatin1(newPublic.toBase64());
  r = Tool({"check", list, root, "--key", newText});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  // The output has to report a valid signature and count two of them, although only the new key
  // was passed.
  EXPECT_TRUE(r.Out.contains(QStringLiteral("签名有效（2 个签名）"))) << r.Out.toStdString();
  EXPECT_TRUE(r.Out.contains(QStringLiteral("可以发布")));

  // Spoil damages one thing in the published tree and Says is a text that check must then print.
  // The lambdas hold references to the locals of this test.
  struct TCase {
    const char *Name;
    std::function<void()> Spoil;
    const char *Says;
  };
  // The good state, used to put the tree back after each case.
  const QByteArray published = ReadFile(list), signature = ReadFile(list + ".sig");
  const TCase cases[] = {
      {"a file changed", [&] { WriteFile(root + "files/more.txt", "MORE"); }, "SHA256 与文件"},
      {"a file of another size", [&] { WriteFile(root + "files/more.txt", "mor"); }, "FileSize"},
      {"a file missing", [&] { QFile::remove(root + "files/more.txt"); }, "不存在"},
      {"the list changed after signing",
       [&] {
         // Only the FileName text changes, while DestFile and FileURL keep theirs, so size and
         // hash still fit the file and the signature is what fails. The copy is needed because
         // replace works in place.
         WriteFile(list, QByteArray(published).replace("data.txt</FileName>", "d.txt</FileName>"));
       },
       "签名无效"},
      {"no signature", [&] { QFile::remove(list + ".sig"); }, ".sig 不存在"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    c.Spoil();
    r = Tool({"check", list, root, "--key", newText});
    EXPECT_NE(r.Code, 0);
    EXPECT_TRUE(r.Out.contains(QString::fromUtf8(c.Says))) << r.Out.toStdString();
    // All three files are written back whatever the case touched, so each case starts from a valid
    // tree and its message has a single cause.
    WriteFile(list, published);
    WriteFile(list + ".sig", signature);
    WriteFile(root + "files/more.txt", "more");
  }
  // A key that did not sign it, and no key at all.
  TKeyPair stranger;
  // A well-formed key that took no part in signing, so the refusal is about the signer and not
  // about the key's format.
  ASSERT_TRUE(stranger.Make());
  EXPECT_NE(Tool({"check", list, root, "--key", stranger.PublicKeyBase64()}).Code, 0);
  EXPECT_NE(Tool({"check", list, root}).Code, 0);

  const TRun help = Tool({"--help"});
  EXPECT_EQ(help.Code, 0);
  for (const char *topic : {"ChkType", "UpdateType", "FileURL", ".sig", "Expires", "--days",
                            "VIDORA_UPDATE_KEY", "--also", "check"})
    EXPECT_TRUE(help.Out.contains(QString::fromLatin1(topic))) << topic;
}

} // namespace
