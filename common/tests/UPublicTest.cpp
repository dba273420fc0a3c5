// Strings, INI files, processes and version notes of UPublic.
#include "UPublic.h"
#include "PlatProcess.h"
#include "TestSupport.h"
#include "UFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::WaitFor;
using testsupport::WriteFile;

TEST(Strings, AsciiUpperLeavesOtherCharacters) {
  EXPECT_EQ(AsciiUpper(QStringLiteral("abc.Avi 中文 äz")), QStringLiteral("ABC.AVI 中文 äZ"));
}

TEST(Strings, SplitText) {
  struct Case {
    QString text;
    QChar sep;
    QStringList want;
  } cases[] = {
      {"", u',', {}},
      {"a,,b", u',', {"a", "", "b"}},
      {"a,b,", u',', {"a", "b"}},
      {",a", u',', {"", "a"}},
      {"/home/a/b/", u'/', {"", "home", "a", "b"}},
      {"abc", u',', {"abc"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SplitText(c.text, c.sep), c.want) << c.text.toStdString();
}

TEST(Strings, SplitFirstAndDelimited) {
  QString l = "x", r = "y";
  SplitFirst("key=", u'=', l, r);
  EXPECT_EQ(l, "key");
  EXPECT_EQ(r, "");
  SplitFirst("", u'=', l, r);
  EXPECT_TRUE(l.isEmpty() && r.isEmpty());
  SplitFirst("abc", u' ', l, r);
  EXPECT_EQ(l, "abc");
  EXPECT_EQ(r, "");
  SplitFirst("新闻 http://x/y z", u' ', l, r);
  EXPECT_EQ(l, "新闻");
  EXPECT_EQ(r, "http://x/y z");

  QStringList list = {"old"};
  SplitDelimited(list, "a b|c||d", u'|');
  EXPECT_EQ(list, QStringList({"a b", "c", "", "d"}));
  SplitDelimited(list, "one piece", u'|');
  EXPECT_EQ(list, QStringList({"one piece"}));
  SplitDelimited(list, "", u'|');
  EXPECT_TRUE(list.isEmpty());
}

TEST(Strings, TextInListAndIndexOf) {
  EXPECT_TRUE(TextInList("abc.AVI", {"x", "ABC.avi"}));
  EXPECT_FALSE(TextInList("abc", {}));
  EXPECT_TRUE(TextInList("中文a", {"中文A"}));
  EXPECT_FALSE(TextInList("ä", {"Ä"})); // only ASCII letters fold
}

TEST(Strings, DateAndTimeDigits) {
  const QDateTime t(QDate(2005, 3, 5), QTime(9, 3, 7));
  EXPECT_EQ(DateDigits(t), "20050305");
  EXPECT_EQ(TimeDigits(t), "090307");
  EXPECT_EQ(DateDigits(QDateTime(QDate(2005, 3, 14), QTime(9, 30, 5))) +
                TimeDigits(QDateTime(QDate(2005, 3, 14), QTime(9, 30, 5))),
            "20050314093005");
}

TEST(Strings, IsInteger) {
  struct Case {
    const char *text;
    bool want;
  } cases[] = {{"0", true},
               {"-12", true},
               {"+7", true},
               {"2147483647", true},
               {"2147483648", false},
               {"-2147483648", true},
               {"-2147483649", false},
               {"", false},
               {"-", false},
               {"12a", false},
               {" 1", false},
               {"99999999999999999999", false},
               {"09", true},
               {"1.5", false}};
  for (const Case &c : cases)
    EXPECT_EQ(IsInteger(c.text), c.want) << c.text;
}

TEST(Strings, ReplaceEveryAndPadText) {
  struct Case {
    QString text, from, to, want;
  } cases[] = {{"aaa", "aa", "b", "ba"},
               {"abcabc", "b", "bb", "abbcabbc"},
               {"abc", "", "x", "abc"},
               {"ABC", "b", "x", "ABC"},
               {"第1集第1集", "1", "01", "第01集第01集"}};
  for (Case c : cases) {
    ReplaceEvery(c.text, c.from, c.to);
    EXPECT_EQ(c.text, c.want);
  }
  EXPECT_EQ(PadText("7", "L", 3, "0"), "007");
  EXPECT_EQ(PadText("7", "r", 3, "0"), "700");
  EXPECT_EQ(PadText("1234", "L", 3, "0"), "1234");
  EXPECT_EQ(PadText("123", "L", 3, "0"), "123");
}

TEST(Strings, DecodeTextFallsBackToGbk) {
  EXPECT_EQ(DecodeText(QByteArray("\xEF\xBB\xBF中文")), "中文");
  EXPECT_EQ(DecodeText(QByteArray("\xD6\xD0\xCE\xC4")), "中文"); // GBK
  bool lossless = false;
  EXPECT_EQ(EncodeGbk("中文a", &lossless), QByteArray("\xD6\xD0\xCE\xC4"
                                                      "a"));
  EXPECT_TRUE(lossless);
  EXPECT_EQ(EncodeGbk("a😀b", &lossless), QByteArray("a?b"));
  EXPECT_FALSE(lossless);
}

TEST(Strings, SplitCommandLine) {
  EXPECT_EQ(SplitCommandLine(R"("/a b/Squeezo" "/x y.avi" "/o.rm" -E -D)"),
            QStringList({"/a b/Squeezo", "/x y.avi", "/o.rm", "-E", "-D"}));
  EXPECT_EQ(SplitCommandLine("  prog  a\tb  "), QStringList({"prog", "a", "b"}));
  EXPECT_EQ(SplitCommandLine(R"(p "" x"y z"w)"), QStringList({"p", "", "xy zw"}));
  EXPECT_EQ(SplitCommandLine(R"(p a;rm -rf $HOME `x`)"),
            QStringList({"p", "a;rm", "-rf", "$HOME", "`x`"}));
  EXPECT_TRUE(SplitCommandLine("   ").isEmpty());
}

// ---- INI -------------------------------------------------------------------

class Ini : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString file() const { return dir.filePath("System.ini"); }
};

TEST_F(Ini, MissingFileSectionOrKeyGivesDefault) {
  EXPECT_EQ(ReadIniValue(file(), "Main", "Volume", "50"), "50");
  WriteFile(file(), "[Main]\r\nVolume=80\r\n");
  EXPECT_EQ(ReadIniValue(file(), "Other", "Volume", "d"), "d");
  EXPECT_EQ(ReadIniValue(file(), "Main", "Vol", "d"), "d");
  EXPECT_EQ(ReadIniValue(file(), "main", "VOLUME", "d"), "80");
}

TEST_F(Ini, WriteCreatesAndKeepsTheRest) {
  EXPECT_TRUE(WriteIniValue(file(), "Main", "Volume", "80").Ok());
  EXPECT_EQ(ReadFile(file()), "[Main]\r\nVolume=80\r\n");
  WriteFile(file(), "; settings\n[Main]\nVolume = 80\nSkin=蓝色\n\n[DC]\nPath=/tmp/照片\n");
  EXPECT_TRUE(WriteIniValue(file(), "MAIN", "volume", "30").Ok());
  EXPECT_TRUE(WriteIniValue(file(), "main", "Mode", "2").Ok());
  EXPECT_TRUE(WriteIniValue(file(), "New", "K", "值").Ok());
  EXPECT_EQ(QString::fromUtf8(ReadFile(file())),
            "; settings\r\n[Main]\r\nVolume=30\r\nSkin=蓝色\r\nMode=2\r\n\r\n[DC]\r\n"
            "Path=/tmp/照片\r\n\r\n[New]\r\nK=值\r\n");
  EXPECT_EQ(ReadIniValue(file(), "dc", "path", ""), "/tmp/照片");
  EXPECT_EQ(ReadIniValue(file(), "Main", "Volume", ""), "30");
}

TEST_F(Ini, ValuesStaySingleLine) {
  EXPECT_TRUE(WriteIniValue(file(), "A", "K", "one\r\n[B]\nX=1").Ok());
  EXPECT_EQ(ReadIniValue(file(), "A", "K", ""), "one [B] X=1");
  EXPECT_EQ(ReadIniValue(file(), "B", "X", "none"), "none");
}

TEST_F(Ini, GbkFileIsReadAndRewrittenAsUtf8) {
  // [播放] 皮肤=蓝色 in GBK
  WriteFile(file(), QByteArray("[\xB2\xA5\xB7\xC5]\r\n\xC6\xA4\xB7\xF4=\xC0\xB6\xC9\xAB\r\n"));
  EXPECT_EQ(ReadIniValue(file(), "播放", "皮肤", ""), "蓝色");
  EXPECT_TRUE(WriteIniValue(file(), "播放", "音量", "5").Ok());
  EXPECT_EQ(QString::fromUtf8(ReadFile(file())), "[播放]\r\n皮肤=蓝色\r\n音量=5\r\n");
}

TEST_F(Ini, RewrittenValuesReadBackWhateverTheDetectorThinks) {
  // Undecodable bytes read as U+FFFD; their UTF-8 (EF BF BD) looks more like
  // GBK ("锟斤拷"), so the rewrite must say it is UTF-8.
  WriteFile(file(), QByteArray("\xEF\xBB\xBF[A]\r\nName=a\xF3\xF5\r\n"));
  const QString name = ReadIniValue(file(), "A", "Name", "");
  ASSERT_EQ(name, QString::fromUtf8("a\xEF\xBF\xBD\xEF\xBF\xBD"));
  EXPECT_TRUE(WriteIniValue(file(), "A", "Other", "1").Ok());
  EXPECT_EQ(ReadIniValue(file(), "A", "Name", ""), name);
  for (const QString &text :
       {QString("plain"), QString("蓝色"), QString("a\uFFFD\uFFFD"), QString("\uFEFFmark")})
    EXPECT_EQ(DecodeText(EncodeText(text)), text) << text.toStdString();
  EXPECT_EQ(EncodeText("蓝色"), QByteArray("蓝色")); // no mark where none is needed
}

TEST_F(Ini, FailedWriteSaysWhyAndKeepsTheOldFile) {
  const QString missing = dir.filePath("missing/System.ini");
  const TStatus refused = WriteIniValue(missing, "A", "K", "v");
  ASSERT_FALSE(refused.Ok());
  EXPECT_TRUE(refused.Error().startsWith("无法写入 " + missing + ": "))
      << refused.Error().toStdString();
  // A file whose folder refuses new entries: the replace fails, the old file
  // stays whole. (root ignores permissions, so a full folder stands in: the
  // target name is a folder, the rename over it fails.)
  const QString asDir = dir.filePath("Folder.ini");
  QDir().mkpath(asDir + "/x");
  EXPECT_FALSE(WriteIniValue(asDir, "A", "K", "v").Ok());
  EXPECT_TRUE(QFileInfo(asDir + "/x").isDir());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Ini, CrashDuringWriteLeavesOldFileWhole) {
  // A child writes large values in a loop and is killed mid-way; the file must
  // always parse to one whole value.
  EXPECT_TRUE(WriteIniValue(file(), "A", "K", QString(200000, u'a')).Ok());
  pid_t pid = fork();
  ASSERT_GE(pid, 0); // kill(-1) below would reach every process
  if (pid == 0) {
    for (int i = 0;; ++i)
      (void)WriteIniValue(file(), "A", "K", QString(200000, QChar(u'a' + i % 2)));
  }
  QThread::msleep(300);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  const QString v = ReadIniValue(file(), "A", "K", "");
  ASSERT_EQ(v.size(), 200000);
  EXPECT_TRUE(v == QString(200000, u'a') || v == QString(200000, u'b'));
}

// ---- Processes ---------------------------------------------------------------

TEST(Processes, AppFolderIsTheTestFolder) {
  EXPECT_EQ(AppFolder(), QCoreApplication::applicationDirPath() + "/");
}

TEST(Processes, RunProcessSplitsQuotesAndWaits) {
  QTemporaryDir dir;
  // A program in a folder with a blank, slow to finish: wait must wait.
  const QString script = dir.filePath("my tools/args");
  WriteFile(script, "#!/bin/sh\nsleep 0.3\nprintf '%s|' \"$@\" > \"$0.out\"\n");
  QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner);
  // The arguments reach the program unchanged, never through a shell.
  ASSERT_TRUE(RunProcess("\"" + script + "\" \"x y\" \";echo no\" $HOME `id`", true, true));
  EXPECT_EQ(ReadFile(script + ".out"), "x y|;echo no|$HOME|`id`|");
  EXPECT_FALSE(RunProcess("/nonexistent/program arg", true, true));
  EXPECT_FALSE(RunProcess("", false, true));
}

TEST(Processes, RunProcessWithoutWaitReturnsAtOnce) {
  QTemporaryDir dir;
  const QString marker = dir.filePath("done");
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(RunProcess("/bin/sh -c \"sleep 1; touch " + marker + "; exit 3\"", false, false));
  EXPECT_LT(t.elapsed(), 900);
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_TRUE(WaitFor([&] { return QFile::exists(marker); }, 5000));
}

TEST(Processes, ChildInheritsNoDescriptors) {
  QTemporaryDir dir;
  QFile open(dir.filePath("held"));
  ASSERT_TRUE(open.open(QIODevice::WriteOnly));
  const int fd = ::dup(open.handle()); // dup clears close-on-exec
  const QString out = dir.filePath("fds");
  ASSERT_TRUE(RunProcess("/bin/sh -c \"ls /proc/self/fd > " + out + "\"", true, true));
  ::close(fd);
  QStringList fds = QString::fromUtf8(ReadFile(out)).split('\n', Qt::SkipEmptyParts);
  fds.removeAll("3"); // ls's own directory handle
  EXPECT_EQ(fds, QStringList({"0", "1", "2"}));
}

TEST(Processes, ShellRunStartsExecutablesDirectlyAndOthersWithXdgOpen) {
  QTemporaryDir dir;
  // A stand-in xdg-open first in PATH records what it was handed.
  const QString log = dir.filePath("opened");
  WriteFile(dir.filePath("bin/xdg-open"),
            "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.toUtf8() + "'\n");
  QFile::setPermissions(dir.filePath("bin/xdg-open"), QFile::ReadOwner | QFile::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", dir.filePath("bin").toUtf8() + ":" + oldPath);
  const QString script = dir.filePath("tool");
  WriteFile(script, "#!/bin/sh\npwd > \"$0.out\"\nprintf '%s|' \"$@\" >> \"$0.out\"\n");
  QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner);
  QFile::copy(script, script + "2");

  EXPECT_TRUE(ShellRun("http://example.invalid/a b"));
  EXPECT_TRUE(ShellOpen(dir.path() + "/", true));
  EXPECT_TRUE(ShellOpen("-rf", false));
  EXPECT_TRUE(LaunchFile(script, "\"a b\" c", QDir::tempPath(), true));
  EXPECT_TRUE(LaunchFile("tool2", "", dir.path(), true)); // relative to its folder
  EXPECT_FALSE(ShellRun(""));
  qputenv("PATH", oldPath);
  EXPECT_TRUE(WaitFor(
      [&] { return ReadFile(log).count('\n') == 3 && QFile::exists(script + ".out"); }, 5000));
  // The three openers run at once: their lines come in any order.
  QStringList opened = QString::fromUtf8(ReadFile(log)).split('\n', Qt::SkipEmptyParts);
  opened.sort();
  EXPECT_EQ(opened, QStringList({"./-rf", dir.path() + "/", "http://example.invalid/a b"}));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(script + ".out").endsWith("|"); }, 5000));
  EXPECT_EQ(ReadFile(script + ".out"), QDir::tempPath().toUtf8() + "\na b|c|");
  EXPECT_TRUE(WaitFor([&] { return QFile::exists(script + "2.out"); }, 5000));
  EXPECT_TRUE(ReadFile(script + "2.out").startsWith(dir.path().toUtf8()));
}

class Kill : public ::testing::Test {
protected:
  QTemporaryDir dir;
  // A copy of sleep under a name no other process has.
  QString MakeSleeper(const QString &name) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(QFile::copy("/bin/sleep", path));
    return path;
  }
  static bool Ended(pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) == pid;
  }
};

TEST_F(Kill, ByNameEndsEveryMatchLowerCased) {
  const QString name = QStringLiteral("VidSleep%1").arg(getpid());
  const QString exe = MakeSleeper(name);
  const pid_t a = plat::SpawnProcess(exe, {"60"});
  const pid_t b = plat::SpawnProcess(exe, {"60"});
  const pid_t other = plat::SpawnProcess("/bin/sleep", {"60"});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_TRUE(WaitFor([&] { return plat::ProcessExeName(a) == name; }, 5000));
  ASSERT_TRUE(WaitFor([&] { return plat::ProcessExeName(b) == name; }, 5000));
  KillProcessByName(name.toLower(), 2000);
  EXPECT_TRUE(WaitFor([&] { return Ended(a); }, 2000));
  EXPECT_TRUE(WaitFor([&] { return Ended(b); }, 2000));
  EXPECT_FALSE(Ended(other));
  kill(other, SIGKILL);
  plat::WaitProcess(other);
}

TEST_F(Kill, ForcesProcessesThatIgnoreTheRequest) {
  // A shell that ignores SIGTERM, run under a unique name.
  const QString sh = dir.filePath(QStringLiteral("VidStubborn%1").arg(getpid()));
  ASSERT_TRUE(QFile::copy("/bin/sh", sh));
  const pid_t pid = plat::SpawnProcess(sh, {"-c", "trap '' TERM; while :; do sleep 0.05; done"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return plat::ProcessExePath(pid) == sh; }, 5000));
  QThread::msleep(200); // the trap is set
  QElapsedTimer t;
  t.start();
  // Named through a link and an untidy path: the real file is matched.
  const QString link = dir.filePath("link");
  ASSERT_TRUE(QFile::link(dir.path(), link));
  KillProcessByPath(link + "//./" + QFileInfo(sh).fileName(), 500);
  EXPECT_GE(t.elapsed(), 450);
  EXPECT_TRUE(WaitFor([&] { return Ended(pid); }, 3000));
}

TEST_F(Kill, UnknownNameIsHarmless) {
  KillProcessByName(QStringLiteral("no-such-program-%1").arg(getpid()));
  KillProcessByName("");
  SUCCEED();
}

// ---- Version notes -------------------------------------------------------------

TEST(Version, ReadsTheNoteOfABuiltProgram) {
  const QString probe = QCoreApplication::applicationDirPath() + "/versionprobe";
  TVersion v;
  ASSERT_TRUE(ReadVersionBlockOf(probe, v));
  EXPECT_EQ(v.ProductName, "Vidora 测试");
  EXPECT_EQ(v.FileDescription, "版本探针 \"quoted\"");
  EXPECT_EQ(v.FileVersion, "1.0.3.25");
  EXPECT_EQ(v.InternalName, "versionprobe");
  EXPECT_EQ(v.CompanyName, "Vidora Studio");
  EXPECT_EQ(v.LegalTrademarks, "");
  uint16_t a, b, c, d;
  ASSERT_TRUE(ReadFileVersion(probe, a, b, c, d));
  EXPECT_EQ(QString("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d), "1.0.3.25");
  EXPECT_EQ(FileVersionText(probe).ValueOr(""), "1.0.3.25");
}

TEST(Version, FilesWithoutNote) {
  uint16_t a = 9, b = 9, c = 9, d = 9;
  EXPECT_FALSE(ReadFileVersion("/bin/true", a, b, c, d));
  EXPECT_EQ(a + b + c + d, 0);
  EXPECT_EQ(FileVersionText("/bin/true").ValueOr(""), "0.0.0.0");
  QTemporaryDir dir;
  WriteFile(dir.filePath("junk"), QByteArray("\x7f"
                                             "ELF\x02\x01\x01",
                                             7) +
                                      QByteArray(200, '\xff'));
  EXPECT_EQ(FileVersionText(dir.filePath("junk")).ValueOr(""), "0.0.0.0");
  TVersion v;
  EXPECT_FALSE(ReadVersionBlockOf("/bin/true", v));
  const TResult<QString> missing = FileVersionText(dir.filePath("missing"));
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Error(), "指定文件未找到");
}

TEST(Version, ReadVersionBlockOfTheRunningProgram) {
  // The probes print their own ReadVersionBlock: one with a note, one without.
  for (const auto &[name, want] : {std::pair{"versionprobe", "Vidora 测试"},
                                   std::pair{"versionprobe_plain", "版本信息不可用"}}) {
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/" + name, {});
    ASSERT_TRUE(p.waitForFinished(10000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 10) << name;
    EXPECT_EQ(lines[7], want) << name; // ProductName
    if (QString(name) == "versionprobe_plain") {
      for (int i = 0; i < 10; ++i)
        EXPECT_EQ(lines[i], "版本信息不可用");
    }
  }
}
