// The association tree and the user's XDG MIME store, checked with the real
// xdg-mime, gio and update-mime-database on temporary XDG folders.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "MediaTypes.h"
#include "TFileAssociations.h"
#include "TMimeStore.h"
#include "TestSupport.h"
#include "XdgSandbox.h"

namespace {

QString RunTool(const QString &program, const QStringList &args, int *code = nullptr) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  if (code)
    *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString XdgDefault(const QString &type) {
  return RunTool("xdg-mime", {"query", "default", type});
}

// A program folder with a type list and icons.
struct AppFolder {
  QTemporaryDir dir;
  QString Path() const { return dir.path() + "/"; }
  void WriteList(const QByteArray &types) {
    ASSERT_TRUE(testsupport::WriteFile(Path() + "SysAsso.dll",
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<List>" +
                                           types + "</List>\n"));
  }
  void WriteIcon(const QString &name) {
    QDir().mkpath(Path() + "Ico");
    ASSERT_TRUE(testsupport::WriteFile(
        Path() + "Ico/" + name,
        testsupport::ReadFile(QString(VIDORA_SOURCE_DIR) + "data/Ico/mp3.png")));
  }
};

QByteArray Type(const char *ext, const char *desc, const char *kind, const char *ico) {
  return QByteArray("<T><FileExt>") + ext + "</FileExt><FileDesc>" + desc +
         "</FileDesc><FileKind>" + kind + "</FileKind><FileIco>" + ico + "</FileIco></T>";
}

QStringList Texts(const TFileAssociations &a) {
  QStringList out;
  for (const TAssoGroup &g : a.Groups()) {
    out << g.Caption;
    for (const TAssoType &t : g.Types)
      out << "  " + t.Text();
  }
  return out;
}

TEST(FileAssociationsTree, GroupsInFirstOrderAndUnsafeEntriesLeftOut) {
  XdgSandbox xdg;
  AppFolder app;
  app.WriteList(Type(".avi", "AVI 视频", "视频", "v.png") + Type(".mp3", "", "音频", "a.png") +
                Type(".mpg", "MPEG", "视频", "../../etc/passwd") +
                Type(".a-b", "dash", "视频", "v.png") + Type("avi", "no dot", "视频", "v.png") +
                Type(".x/y", "slash", "视频", "v.png") + Type(".", "bare dot", "视频", "") +
                Type(".m4a", "AAC", "音频", "/abs/icon.png") +
                Type(" .ogg ", "", "音频", "ogg.png"));
  TMimeStore store;
  TFileAssociations a(app.Path(), store);
  a.BuildTypeTree();
  EXPECT_EQ(Texts(a), QStringList({"视频", "  .avi - AVI 视频", "  .mpg - MPEG", "音频", "  .mp3",
                                   "  .m4a - AAC", "  .ogg"}));
  EXPECT_EQ(a.IconOfType(".avi"), "v.png");
  EXPECT_EQ(a.IconOfType(".mpg"), "") << "an icon outside Ico is dropped";
  EXPECT_EQ(a.IconOfType(".m4a"), "");
  EXPECT_EQ(a.IconOfType(".AVI"), "") << "case-sensitive, as the lookup list is";
  EXPECT_EQ(a.IconOfType("avi"), "");
  EXPECT_EQ(a.IconPathOfType(".avi"), "") << "the icon file is missing";
  app.WriteIcon("v.png");
  EXPECT_EQ(a.IconPathOfType(".avi"), app.Path() + "Ico/v.png");

  // Types through shared-mime-info's globs, the audio/video one among several.
  EXPECT_EQ(a.Groups()[0].Types[0].MimeType, "video/x-msvideo");
  EXPECT_EQ(a.Groups()[1].Types[2].MimeType, "audio/ogg");

  // A broken list ends the build silently; a missing one leaves the tree empty.
  ASSERT_TRUE(testsupport::WriteFile(app.Path() + "SysAsso.dll", "<List><T><FileExt>.avi"));
  a.BuildTypeTree();
  EXPECT_TRUE(a.Groups().isEmpty());
  QFile::remove(app.Path() + "SysAsso.dll");
  a.BuildTypeTree();
  EXPECT_TRUE(a.Groups().isEmpty());
}

TEST(FileAssociationsTree, TypesFromGlobsNeverSniffedNorGeneric) {
  XdgSandbox xdg;
  TMimeStore store;
  const struct {
    const char *ext, *type;
  } cases[] = {
      {".ts", "video/mp2t"}, // also a translation file
      {".mpg", "video/mpeg"},
      {".VOB", "video/mpeg"},
      {".rmvb", "application/vnd.rn-realmedia"},
      {".mp2", "audio/mp2"},
      {".dat", ""},
      {".", ""},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(store.TypeOfExtension(c.ext), c.type) << c.ext;
  EXPECT_TRUE(TMimeStore::IsGenericType("application/octet-stream"));
  EXPECT_TRUE(TMimeStore::IsGenericType("text/plain"));
  EXPECT_TRUE(TMimeStore::IsGenericType("inode/x-empty"));
  EXPECT_FALSE(TMimeStore::IsGenericType("video/mpeg"));

  // A user glob file that offers only generic types for an extension.
  QDir().mkpath(xdg.Data() + "/mime");
  ASSERT_TRUE(testsupport::WriteFile(xdg.Data() + "/mime/globs2",
                                     "50:application/octet-stream:*.zzq\n"
                                     "50:text/plain:*.zzq\n"
                                     "60:text/x-zzm:*.zzm\n50:video/x-zzm:*.zzm\n"
                                     "50:video/x-zzc:*.ZZC:cs\n"));
  TMimeStore user;
  EXPECT_EQ(user.TypeOfExtension(".zzq"), "");
  EXPECT_EQ(user.TypeOfExtension(".zzm"), "video/x-zzm");
  EXPECT_EQ(user.TypeOfExtension(".ZZC"), "video/x-zzc");
  EXPECT_EQ(user.TypeOfExtension(".zzc"), "") << "a case-sensitive glob";
}

// The type list the program folder ships: the media types the player plays,
// under the open dialog's group captions, each with a real icon.
TEST(FileAssociationsTree, ShippedListCoversThePlayedMediaTypes) {
  XdgSandbox xdg;
  TMimeStore store;
  TFileAssociations a(testsupport::BinDir(), store);
  a.BuildTypeTree();
  ASSERT_FALSE(a.Groups().isEmpty());
  QStringList captions;
  for (const QString &f : MediaFileFilter())
    captions << f.section(" (", 0, 0);
  const QStringList notPlayed = {".bmp", ".gif", ".jpg", ".jpeg", ".emf", ".wmf", ".swf", ".ifo"};
  QStringList listed;
  for (const TAssoGroup &g : a.Groups()) {
    EXPECT_TRUE(captions.contains(g.Caption)) << g.Caption.toStdString();
    for (const TAssoType &t : g.Types) {
      listed << t.Ext;
      EXPECT_TRUE(MediaExtensions().contains(t.Ext)) << t.Ext.toStdString();
      EXPECT_FALSE(notPlayed.contains(t.Ext)) << t.Ext.toStdString();
      EXPECT_FALSE(t.MimeType.startsWith("image/") || t.MimeType.startsWith("text/"))
          << t.Ext.toStdString() << " " << t.MimeType.toStdString();
      EXPECT_NE(a.IconPathOfType(t.Ext), "") << t.Ext.toStdString();
    }
  }
  for (const char *common : {".avi", ".mp4", ".mkv", ".mp3", ".rmvb", ".mpg", ".vob", ".ogg"})
    EXPECT_TRUE(listed.contains(common)) << common;
  EXPECT_NE(QFile(testsupport::BinDir() + "Ico/KxPlayer.png").size(), 0);
}

struct AssociationFixture : ::testing::Test {
  XdgSandbox xdg;
  AppFolder app;
  QString exe;
  void SetUp() override {
    exe = app.Path() + "KxPlayer";
    // xdg-mime only reports a default whose program exists.
    ASSERT_TRUE(QFile::copy("/usr/bin/true", exe));
    app.WriteIcon("v.png");
    app.WriteIcon("KxPlayer.png");
    app.WriteList(Type(".avi", "AVI 视频", "视频", "v.png") + Type(".mpg", "", "视频", "v.png") +
                  Type(".mpeg", "", "视频", "v.png") + Type(".vidoraq", "Q 影片", "视频", "v.png") +
                  Type(".mkv", "", "视频", "v.png"));
    // Another program owns .avi, and .mkv, before the player is asked.
    ASSERT_TRUE(
        testsupport::WriteFile(xdg.Data() + "/applications/other.desktop",
                               "[Desktop Entry]\nType=Application\nName=Other\n"
                               "Exec=other %F\nMimeType=video/x-msvideo;video/x-matroska;\n"));
    ASSERT_TRUE(testsupport::WriteFile(xdg.Config() + "/mimeapps.list",
                                       "[Added Associations]\nvideo/x-msvideo=other.desktop;\n\n"
                                       "[Default Applications]\nvideo/x-msvideo=other.desktop;\n"
                                       "video/x-matroska=other.desktop;\n"));
  }
  QByteArray MimeApps() { return testsupport::ReadFile(xdg.Config() + "/mimeapps.list"); }
  QStringList Ticked(TFileAssociations &a) {
    QStringList out;
    for (const TAssoGroup &g : a.Groups())
      for (const TAssoType &t : g.Types)
        if (t.Ticked)
          out << t.Ext;
    return out;
  }
};

TEST_F(AssociationFixture, TickingMakesThePlayerTheDefaultAndUntickingRestores) {
  TMimeStore store;
  TFileAssociations a(app.Path(), store);
  a.BuildTypeTree();
  a.MarkRegisteredTypes(exe);
  EXPECT_TRUE(Ticked(a).isEmpty()) << "another program's defaults are not the player's";

  a.SetTicked("video/x-msvideo", true);
  a.SetTicked("video/mpeg", true);
  a.SetTicked(TFileAssociations::OwnTypeOf(".vidoraq"), true);
  ASSERT_TRUE(a.ApplyTypeTree(exe));
  const QString id = TFileAssociations::DesktopId;
  EXPECT_EQ(XdgDefault("video/x-msvideo"), id);
  EXPECT_EQ(XdgDefault("video/mpeg"), id);
  EXPECT_EQ(XdgDefault("application/x-vidora-vidoraq"), id);
  EXPECT_EQ(XdgDefault("video/x-matroska"), "other.desktop") << "not ticked: left alone";
  const QByteArray list = MimeApps();
  EXPECT_TRUE(list.contains("[Default Applications]\nvideo/x-msvideo=" + id.toUtf8() + ";\n"));
  EXPECT_TRUE(list.contains("video/mpeg=" + id.toUtf8() + ";\n"));
  EXPECT_TRUE(list.contains("[Added Associations]\nvideo/x-msvideo=other.desktop;\n"))
      << "other sections stay";
  EXPECT_EQ(store.BackupOf(TFileAssociations::BackupFile, "video/x-msvideo"), "other.desktop;");
  EXPECT_EQ(store.BackupOf(TFileAssociations::BackupFile, "video/mpeg"), "");

  // The own type lives in the user's MIME database, with its icon.
  EXPECT_EQ(store.TypeOfExtension(".vidoraq"), "application/x-vidora-vidoraq");
  EXPECT_TRUE(QFile::exists(xdg.Data() +
                            "/icons/hicolor/48x48/mimetypes/application-x-vidora-vidoraq.png"));
  EXPECT_TRUE(QFile::exists(xdg.Data() + "/icons/hicolor/48x48/apps/vidora-kxplayer.png"));

  // The entry lists only the ticked types and passes desktop-file-validate.
  const QString entry = store.DesktopEntryPath(id);
  int code = -1;
  const QString complaints = RunTool("desktop-file-validate", {entry}, &code);
  EXPECT_EQ(code, 0) << complaints.toStdString();
  EXPECT_EQ(store.DesktopEntryValue(id, "MimeType"),
            "video/x-msvideo;video/mpeg;application/x-vidora-vidoraq;");

  // The tree reads the ticks back, per type; a second OK keeps the first backup.
  a.MarkRegisteredTypes(exe);
  EXPECT_EQ(Ticked(a), QStringList({".avi", ".mpg", ".mpeg", ".vidoraq"}));
  ASSERT_TRUE(a.ApplyTypeTree(exe));
  EXPECT_EQ(store.BackupOf(TFileAssociations::BackupFile, "video/x-msvideo"), "other.desktop;");
  EXPECT_EQ(MimeApps(), list);

  // A moved player shows nothing ticked until OK registers the new path.
  a.MarkRegisteredTypes(app.Path() + "elsewhere/KxPlayer");
  EXPECT_TRUE(Ticked(a).isEmpty());

  // Unticking: the old owner comes back, our lines go, the own type goes.
  a.SetAllTicked(false);
  ASSERT_TRUE(a.ApplyTypeTree(exe));
  EXPECT_EQ(XdgDefault("video/x-msvideo"), "other.desktop");
  EXPECT_EQ(store.DefaultOf("video/mpeg"), "") << "no backup: our line is removed";
  EXPECT_NE(XdgDefault("video/mpeg"), id);
  EXPECT_EQ(XdgDefault("video/x-matroska"), "other.desktop");
  EXPECT_EQ(store.BackupOf(TFileAssociations::BackupFile, "video/x-msvideo"), "");
  EXPECT_EQ(store.TypeOfExtension(".vidoraq"), "");
  EXPECT_EQ(store.DesktopEntryValue(id, "MimeType"), "");
  a.MarkRegisteredTypes(exe);
  EXPECT_TRUE(Ticked(a).isEmpty());
}

TEST_F(AssociationFixture, NothingIsRegisteredWithoutAPlayerPath) {
  TMimeStore store;
  TFileAssociations a(app.Path(), store);
  a.BuildTypeTree();
  a.SetAllTicked(true);
  const QByteArray before = MimeApps();
  ASSERT_TRUE(a.ApplyTypeTree(QString()));
  EXPECT_EQ(MimeApps(), before);
  EXPECT_FALSE(QFile::exists(store.DesktopEntryPath(TFileAssociations::DesktopId)));
  EXPECT_FALSE(a.RegisterFileType("video/mpeg", QString()));
}

// A file of the store that cannot be written (here a folder stands where it
// belongs, which stops root as well) ends the apply with its name, before
// anything that depends on it: no default is taken over without its backup,
// and none points at an entry that was never written.
TEST_F(AssociationFixture, UnwritableStoreFileEndsTheApplyWithItsName) {
  const struct {
    QString blocked; // made a folder
    QString ext;     // the type ticked
  } cases[] = {
      {xdg.Config() + "/vidora-mimeapps.bak", ".avi"}, // the backup of other.desktop
      {xdg.Config() + "/mimeapps.list", ".mpg"},
      {xdg.Data() + "/applications/" + TFileAssociations::DesktopId, ".mpg"},
  };
  for (const auto &c : cases) {
    const QByteArray before = MimeApps();
    const QByteArray was = testsupport::ReadFile(c.blocked);
    QFile::remove(c.blocked);
    ASSERT_TRUE(QDir().mkpath(c.blocked));
    TMimeStore store;
    TFileAssociations a(app.Path(), store);
    a.BuildTypeTree();
    for (TAssoGroup &g : a.Groups())
      for (TAssoType &t : g.Types)
        t.Ticked = t.Ext == c.ext;
    const TStatus applied = a.ApplyTypeTree(exe);
    EXPECT_FALSE(applied.Ok()) << c.blocked.toStdString();
    EXPECT_EQ(applied.Error(), "cannot write " + c.blocked);
    if (c.blocked != xdg.Config() + "/mimeapps.list") {
      EXPECT_EQ(MimeApps(), before) << c.blocked.toStdString();
    }
    ASSERT_TRUE(QDir(c.blocked).removeRecursively());
    if (!was.isEmpty()) {
      ASSERT_TRUE(testsupport::WriteFile(c.blocked, was));
    }
  }
}

// The entry's Exec survives a program folder with blanks, quotes, "$", "`"
// and "\": GLib's own launcher starts the program named there.
TEST(FileAssociationsExec, QuotedPathSurvivesTheDesktopEntryRules) {
  XdgSandbox xdg;
  const QString folder = xdg.root.path() + "/Program Files \"x\" $HOME `id` back\\slash/";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString exe = folder + "KxPlayer";
  ASSERT_TRUE(QFile::copy("/usr/bin/touch", exe)); // records its start by creating the file
  QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  TMimeStore store;
  TFileAssociations a(folder, store);
  ASSERT_TRUE(
      store.WriteDesktopEntry(TFileAssociations::DesktopId, a.DesktopEntry(exe, {"video/mpeg"})));
  const QString entry = store.DesktopEntryPath(TFileAssociations::DesktopId);
  int code = -1;
  const QString complaints = RunTool("desktop-file-validate", {entry}, &code);
  EXPECT_EQ(code, 0) << complaints.toStdString();
  const QString target = xdg.root.path() + "/opened by the player.mpg";
  RunTool("gio", {"launch", entry, target}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(testsupport::WaitFor([&] { return QFile::exists(target); }, 10000));
}

// "%" is doubled inside the quotes (GLib's loader cannot start such a path:
// it looks the program up before expanding "%%"; the entry is still valid).
TEST(FileAssociationsExec, PercentIsDoubledAndTheEntryStaysValid) {
  const struct {
    const char *path, *exec;
  } cases[] = {
      {"/opt/a b/KxPlayer", R"("/opt/a b/KxPlayer" %F)"},
      {"/opt/vidora/KxPlayer", "/opt/vidora/KxPlayer %F"}, // bare: xdg-mime reads it
      {"/opt/100%/KxPlayer", "/opt/100%%/KxPlayer %F"},
      {"/opt/100% x/KxPlayer", R"("/opt/100%% x/KxPlayer" %F)"},
      {"/opt/\"q\"/KxPlayer", R"("/opt/\\"q\\"/KxPlayer" %F)"},
      {"/opt/$x/`y`/KxPlayer", R"("/opt/\\$x/\\`y\\`/KxPlayer" %F)"},
      {"/opt/b\\s/KxPlayer", R"("/opt/b\\\\s/KxPlayer" %F)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TFileAssociations::ExecLine(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec))
        << c.path;
  XdgSandbox xdg;
  TMimeStore store;
  TFileAssociations a(xdg.root.path() + "/", store);
  ASSERT_TRUE(
      store.WriteDesktopEntry(TFileAssociations::DesktopId,
                              a.DesktopEntry("/opt/100% \"sure\" $5/KxPlayer", {"video/mpeg"})));
  int code = -1;
  const QString complaints = RunTool("desktop-file-validate",
                                     {store.DesktopEntryPath(TFileAssociations::DesktopId)}, &code);
  EXPECT_EQ(code, 0) << complaints.toStdString();
}

} // namespace
