// The suite's desktop entries and icons: where they go, that every entry
// passes desktop-file-validate, that the player's entry claims only the types
// the user ticked (as xdg-mime answers) and keeps them across installs, and a
// real `cmake --install` into a user's folder whose player then starts.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "TDesktopEntries.h"
#include "TFileAssociations.h"
#include "TMapFile.h"
#include "TMimeStore.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::WaitFor;

struct TRun {
  int code = -1;
  QString out;
};

TRun Start(const QString &program, const QStringList &args,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(5000) || !p.waitForFinished(120000))
    return {};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAll())};
}

// A user of our own: home, XDG folders, nothing of the machine's.
struct DesktopUser : ::testing::Test {
  QTemporaryDir root;
  QString Home() const { return root.filePath("home"); }
  QString DataHome() const { return Home() + "/.local/share"; }
  QString ConfigHome() const { return Home() + "/.config"; }
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(DataHome()));
    ASSERT_TRUE(QDir().mkpath(ConfigHome()));
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      saved.append(qgetenv(name));
    qputenv("HOME", Home().toUtf8());
    qputenv("XDG_DATA_HOME", DataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8());
  }
  void TearDown() override {
    int i = 0;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      qputenv(name, saved[i++]);
  }
  QString Validate(const QString &entry) {
    const TRun r = Start("desktop-file-validate", {entry});
    return r.code == 0 && r.out.trimmed().isEmpty()
               ? QString()
               : r.out + "(exit " + QString::number(r.code) + ")";
  }
  QString XdgDefault(const QString &type) {
    return Start("xdg-mime", {"query", "default", type}).out.trimmed();
  }
  QList<QByteArray> saved;
};

TEST(DesktopEntries, DataFolderByWhereTheProgramFolderIs) {
  const struct {
    const char *app, *home, *expected;
  } cases[] = {
      {"/home/ann/.local/opt/vidora/", "/home/ann", "/home/ann/.local/share"},
      {"/home/ann/apps/vidora", "/home/ann/", "/home/ann/.local/share"},
      {"/opt/vidora/", "/home/ann", "/opt/share"},
      {"/usr/local/vidora/", "/home/ann", "/usr/local/share"},
      {"/home/annex/vidora/", "/home/ann", "/home/annex/share"}, // not inside /home/ann
      {"/srv/vidora/", "/", "/srv/share"},                       // a home of "/" is no home
  };
  for (const auto &c : cases)
    EXPECT_EQ(TDesktopEntries::DataFolderFor(c.app, c.home, "/home/ann/.local/share"), c.expected)
        << c.app;
}

TEST_F(DesktopUser, EveryEntryValidatesWithItsIconsInEverySize) {
  // A program folder whose path needs quoting in Exec.
  const QString app = root.filePath("我的 程序/vidora/");
  QString error;
  ASSERT_TRUE(TDesktopEntries::Install(app, VIDORA_ICON_DIR, DataHome(), &error))
      << error.toStdString();
  ASSERT_EQ(TDesktopEntries::Programs().size(), 5);
  for (const TProgramEntry &p : TDesktopEntries::Programs()) {
    const QString entry = DataHome() + "/applications/" + p.Id;
    EXPECT_EQ(Validate(entry), "") << p.Id.toStdString();
    const QByteArray text = ReadFile(entry);
    EXPECT_TRUE(text.contains("Exec=\"" + (app + p.Program).toUtf8() + "\"")) << text.constData();
    EXPECT_TRUE(text.contains("Icon=" + p.Icon.toUtf8() + "\n"));
    EXPECT_FALSE(text.contains("MimeType=")) << "nothing is claimed before the user ticks it";
    if (p.Program == "KxPlayer") {
      // Every file given is taken (%F), by the entry and by its play action.
      const QByteArray exec = "Exec=\"" + (app + p.Program).toUtf8() + "\" %F\n";
      EXPECT_TRUE(text.contains("Actions=Play;\n")) << text.constData();
      EXPECT_TRUE(text.contains("\n[Desktop Action Play]\nName=在 Vidora 中播放\n" + exec))
          << text.constData();
      EXPECT_EQ(text.count(exec), 2) << text.constData();
    }
    for (int size : TDesktopEntries::IconSizes) {
      const QImage icon(QStringLiteral("%1/icons/hicolor/%2x%2/apps/%3.png")
                            .arg(DataHome())
                            .arg(size)
                            .arg(p.Icon));
      EXPECT_EQ(icon.size(), QSize(size, size)) << p.Icon.toStdString() << " " << size;
    }
  }
  // Icons of different programs differ.
  const QImage a(DataHome() + "/icons/hicolor/48x48/apps/vidora-kxplayer.png");
  const QImage b(DataHome() + "/icons/hicolor/48x48/apps/vidora-squeezo.png");
  EXPECT_NE(a, b);
}

TEST_F(DesktopUser, ThePlayersEntryClaimsOnlyTheTickedTypesAcrossInstalls) {
  const QString app = root.filePath("app/");
  ASSERT_TRUE(QDir().mkpath(app));
  ASSERT_TRUE(QFile::copy(testsupport::BinDir() + "SysAsso.dll", app + "SysAsso.dll"));
  QString error;
  ASSERT_TRUE(TDesktopEntries::Install(app, VIDORA_ICON_DIR, DataHome(), &error));
  EXPECT_NE(XdgDefault("video/x-msvideo"), TFileAssociations::DesktopId);

  // The options dialog's OK with one type ticked: the same id, now with
  // exactly that type.
  TMimeStore store;
  TFileAssociations assoc(app, store);
  assoc.BuildTypeTree();
  assoc.SetTicked("video/x-msvideo", true);
  ASSERT_TRUE(assoc.ApplyTypeTree(app + "KxPlayer"));
  const QString entry = DataHome() + "/applications/" + TFileAssociations::DesktopId;
  EXPECT_EQ(TDesktopEntries::MimeTypesOf(ReadFile(entry)), QStringList{"video/x-msvideo"});
  EXPECT_EQ(XdgDefault("video/x-msvideo"), TFileAssociations::DesktopId);
  EXPECT_NE(XdgDefault("video/mp4"), TFileAssociations::DesktopId);

  // Installing again keeps the tick, and the dialog still sees it as ours.
  ASSERT_TRUE(TDesktopEntries::Install(app, VIDORA_ICON_DIR, DataHome(), &error));
  EXPECT_EQ(TDesktopEntries::MimeTypesOf(ReadFile(entry)), QStringList{"video/x-msvideo"});
  EXPECT_EQ(Validate(entry), "");
  assoc.MarkRegisteredTypes(app + "KxPlayer");
  int ticked = 0;
  for (const TAssoGroup &g : assoc.Groups())
    for (const TAssoType &t : g.Types)
      ticked += t.Ticked;
  EXPECT_GE(ticked, 1);
}

// The real install of the build into a folder of the user's, then the
// installed player started from there.
TEST_F(DesktopUser, CmakeInstallIntoTheUsersFolderAndThePlayerStarts) {
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "needs an X display";
  const QString prefix = Home() + "/.local/opt";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const TRun install = Start("cmake", {"--install", VIDORA_BUILD_DIR, "--prefix", prefix}, env);
  ASSERT_EQ(install.code, 0) << install.out.toStdString();
  const QString app = prefix + "/vidora/";
  for (const TProgramEntry &p : TDesktopEntries::Programs()) {
    EXPECT_TRUE(QFile::exists(app + p.Program)) << p.Program.toStdString();
    const QString entry = DataHome() + "/applications/" + p.Id;
    EXPECT_EQ(Validate(entry), "") << p.Id.toStdString();
    EXPECT_TRUE(ReadFile(entry).contains("Exec=" + (app + p.Program).toUtf8()));
  }
  EXPECT_FALSE(QFile::exists(prefix + "/share/applications")) << "nothing beside the folder";

  // The installed player starts from its folder and shows its window.
  const QString runtime = root.filePath("rt");
  ASSERT_TRUE(QDir().mkpath(runtime));
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString instance = "kxtest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("VIDORA_INSTANCE_NAME", instance);
  env.insert("VIDORA_AUDIO_SINK", "fakesink sync=true");
  env.insert("QT_QPA_PLATFORM", "xcb");
  QProcess player;
  player.setProcessEnvironment(env);
  player.setProcessChannelMode(QProcess::ForwardedChannels);
  player.start(app + "KxPlayer", {});
  ASSERT_TRUE(player.waitForStarted(5000));
  const QString pid = QString::number(player.processId());
  EXPECT_TRUE(WaitFor(
      [&] {
        return !Start("xdotool", {"search", "--pid", pid, "--name", "^Vidora$"}).out.isEmpty();
      },
      20000))
      << "no window of the installed player";
  player.terminate(); // SIGTERM
  EXPECT_TRUE(player.waitForFinished(10000));
  shm_unlink(TMapFile::BlockNameFor(instance, runtime).toUtf8().constData());
}

} // namespace
