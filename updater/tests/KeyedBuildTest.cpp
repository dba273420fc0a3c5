// Updexa built with publisher keys through the build setting's way
// (updexa_trust_keys, two keys as during a change of keys): unsigned lists
// are refused, a signed one updates the player end to end, and App.ini may
// add a key but never take the built-in ones away.
#include "TAppSettings.h"
#include "TUpdateCheck.h"
#include "TestSupport.h"
#include "UPublic.h"
#include "USignature.h"
#include "UUpdateKeys.h"
#include "UpdexaBuildKeys.h"
#include "UpdexaTestSupport.h"
#include "WizardDriver.h"

#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

using namespace updexatest;
using testsupport::ReadFile;

namespace {

// As the program's main does it.
struct TBuildKeys : ::testing::Environment {
  // The keys live in process-wide state, so one call ahead of the first test covers both tests
  // below.
  void SetUp() override { SetBuiltInUpdateKeys(QString::fromLatin1(kBuildUpdateKeys)); }
};
// Registration has to happen before RUN_ALL_TESTS, which the static initialiser ensures.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto *const kKeys = ::testing::AddGlobalTestEnvironment(new TBuildKeys);

// Joins one signature per key file, in the order given, into the body of a .sig file. A key file
// that fails to sign adds nothing, so a single failing key gives an empty body instead of an error
// at this point.
QByteArray SignedBy(const QList<const char *> &keyFiles, const QByteArray &list) {
  QByteArray sigs;
  for (const char *file : keyFiles)
    sigs += SignEd25519(QString::fromUtf8(file), list).ValueOr({});
  return sigs;
}

TEST(UpdexaKeyedBuild, RefusesUnsignedListsAndUpdatesThePlayerFromASignedOne) {
  // An ASSERT, because the refusals and acceptances below mean nothing unless both keys reached
  // the program.
  ASSERT_EQ(BuiltInUpdateKeys().size(), 2);
  TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  TAppFolder app;
  const QString folder = app.Folder();
  app.WriteIni(nginx.Url(), "KxPlayer", QString(), true); // no PublicKey in App.ini
  ASSERT_TRUE(testsupport::WriteFile(folder + "KxPlayer", "the old player"));
  const QByteArray player = ReadFile(RecorderProgram()); // its version note: 1.0.3.3
  const QByteArray plugin = ReadFile(ComServerLibrary());
  // The served bytes, the listed digest and the later comparison on disk share the array read
  // here, so the entry can't drift from what nginx delivers.
  TListEntry playerEntry = FileEntry(1, 0, "KxPlayer", player);
  playerEntry.Version = "1.0.3.3";
  const QList<TListEntry> entries{playerEntry, FileEntry(3, 2, "Plugins/libcodec.so", plugin),
                                  FileEntry(3, 0, "help.html", "<p>new help</p>")};
  nginx.Put("files/KxPlayer", player);
  nginx.Put("files/Plugins/libcodec.so", plugin);
  nginx.Put("files/help.html", "<p>new help</p>");
  const QByteArray list = BuildList(entries);
  // The list goes up without its .sig, so the first check meets an unsigned list.
  nginx.Put("UpdateFileList.xml", list);

  wizardtest::TWizard w(folder);
  wizardtest::TBoxAnswerer boxes;
  w.CheckServer();
  EXPECT_EQ(w.Row(0)[0], "更新列表签名无效");
  EXPECT_TRUE(w.Log().contains("更新列表没有有效的签名，已拒绝"));
  EXPECT_FALSE(w.Log().contains("下载配置文件成功"));
  // App.ini has no PublicKey, yet the label stays hidden, since built-in keys count as configured
  // keys.
  EXPECT_FALSE(w.Find<QLabel>("lblNoKey")->isVisibleTo(&w.Form()));
  EXPECT_EQ(w.Next()->text(), "退出");

  // The signature covers exact bytes, so it is made from the same array that is already being
  // served.
  nginx.Put("UpdateFileList.xml.sig", SignedBy({UPDEXA_NEW_KEY}, list));
  w.Pre()->click();
  w.CheckServer();
  // An ASSERT, since ClickNext presses whatever the button currently offers; after a refused list
  // that would be 退出.
  ASSERT_EQ(w.Next()->text(), "下载更新") << w.Log().toStdString();
  EXPECT_EQ(w.Row(w.RowOf("KxPlayer"))[3], "需要更新");
  w.ClickNext(); // 下载更新
  ASSERT_EQ(w.Next()->text(), "完成更新") << w.Log().toStdString();
  w.ClickNext(); // 完成更新
  EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join('|').toStdString();
  EXPECT_EQ(w.Next()->text(), "退出");
  EXPECT_EQ(ReadFile(folder + "KxPlayer"), player);
  EXPECT_EQ(ReadFile(folder + "help.html"), "<p>new help</p>");
  // The server has no file of this name, so its presence shows that a step beyond copying the
  // library was carried out.
  EXPECT_TRUE(QFile::exists(folder + "Plugins/libcodec.so.registered"));
  EXPECT_EQ(ReadIniValue(folder + "App.ini", "Version", "App", ""), "1.0.3.3");
  // The player runs as a process of its own and may write its record after the click has returned,
  // hence the wait before the exact comparison with one entry.
  ASSERT_TRUE(testsupport::WaitFor([&] { return !RecordedRuns(folder + "KxPlayer").isEmpty(); }));
  EXPECT_EQ(RecordedRuns(folder + "KxPlayer"), QStringList{"ARGS"}); // started again

  // Current by the digests: nothing is offered again.
  w.Pre()->click();
  w.CheckServer();
  EXPECT_EQ(w.Row(0)[0], "你的软件现在是最新版本，不需要更新");
}

TEST(UpdexaKeyedBuild, AcceptsAnyBuiltInKeyAndWhatAppIniAdds) {
  TNginx nginx;
  ASSERT_TRUE(nginx.Start());
  // A pair made for this run, so it is not among the built-in keys.
  TKeyPair other;
  ASSERT_TRUE(other.Make());
  const QByteArray list = BuildList({FileEntry(3, 0, "data.txt", "data")});
  nginx.Put("files/data.txt", "data");
  nginx.Put("UpdateFileList.xml", list);
  struct TCase {
    const char *Name;
    QByteArray Signature;
    QString PublicKey; // App.ini's
    bool Accepted;
  };
  // The list stays the same throughout; the cases vary the signature file and App.ini's PublicKey.
  // The last one is refused although its four signatures come from built-in keys, whereas two
  // signatures in one file are accepted.
  const TCase cases[] = {
      {"the old key", SignedBy({UPDEXA_OLD_KEY}, list), "", true},
      {"the new key", SignedBy({UPDEXA_NEW_KEY}, list), "", true},
      {"both, as UpdexaSign --also writes them", SignedBy({UPDEXA_OLD_KEY, UPDEXA_NEW_KEY}, list),
       "", true},
      {"a key nobody trusts", other.Sign(list), "", false},
      {"a key App.ini adds", other.Sign(list), other.PublicKeyBase64(), true},
      // A broken or foreign PublicKey takes nothing away.
      {"built-in beside a broken PublicKey", SignedBy({UPDEXA_OLD_KEY}, list), "broken!", true},
      {"built-in beside another key", SignedBy({UPDEXA_NEW_KEY}, list), other.PublicKeyBase64(),
       true},
      {"four signatures",
       SignedBy({UPDEXA_OLD_KEY, UPDEXA_NEW_KEY, UPDEXA_OLD_KEY, UPDEXA_NEW_KEY}, list), "", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    nginx.Put("UpdateFileList.xml.sig", c.Signature);
    // A new folder per case keeps one case's App.ini and downloaded files away from the next. As
    // data.txt does not exist in it, an accepted list has something to offer.
    TAppFolder app;
    app.WriteIni(nginx.Url(), "KxPlayer", QString(), false, c.PublicKey);
    TUpdateCheck check(TAppSettings::Load(app.Folder()));
    const TCheckResult r = Check(check, nginx.Url());
    EXPECT_EQ(r.Outcome == TCheckOutcome::coUpdatesFound, c.Accepted) << r.Message.toStdString();
    // This holds for the refused cases too: a failed signature is a different state from having no
    // key.
    EXPECT_FALSE(r.Keyless);
  }
}

} // namespace
