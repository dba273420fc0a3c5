// The companions started from the main window's menus, for real, from a
// program folder whose name holds blanks, quotes, "%" and "$".
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mman.h>

#include "TFrmMain.h"
#include "TFrmOption.h"
#include "TMapFile.h"
#include "TestSupport.h"

namespace {

// Each test gets its own temporary program folder and instance name. SetUp builds and shows the
// window on them, so a test that needs a companion installs it afterwards, before clicking its
// menu item.
class Companions : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Set before a window exists: the fake sink plays no sound but, with sync=true, still keeps to
    // the clock.
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
  }
  void SetUp() override {
    // The trailing slash matters, because the helpers build paths as folder + name.
    folder = root.path() + "/Vidora \"Player\" 100% $HOME/";
    ASSERT_TRUE(QDir().mkpath(folder));
    TStartOptions o;
    o.AppFolder = folder;
    o.InstanceName = instance;
    w = std::make_unique<TFrmMain>(o);
    w->show();
  }
  void TearDown() override {
    w->close();
    w.reset();
    // A POSIX shared memory name outlives its users until unlinked, so the names are derived again
    // from the instance and removed once the window is gone.
    const TMapFile names(instance);
    shm_unlink(names.BlockName().toUtf8().constData());
    QFile::remove(names.LockPath());
  }
  void Install(const QString &name) {
    // QFile::copy refuses to overwrite, so a name can be installed once per test.
    ASSERT_TRUE(QFile::copy(testsupport::BinDir() + "../tests/ArgsRecorder", folder + name));
    QFile::setPermissions(folder + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Clicks the item of a top menu as the user does.
  void Click(const QString &menuTitle, const QString &item) {
    for (QAction *top : w->menuBar()->actions()) {
      if (top->text() != menuTitle || !top->menu())
        continue;
      for (QAction *a : top->menu()->actions())
        if (a->text() == item) {
          // A disabled action ignores trigger(), so without this check a greyed item would look
          // like a click without effect.
          ASSERT_TRUE(a->isEnabled()) << item.toStdString();
          a->trigger();
          return;
        }
    }
    ADD_FAILURE() << "no menu item " << item.toStdString();
  }
  // An empty optional differs from an empty list, so comparing with QStringList() demands a record
  // holding no arguments.
  std::optional<QStringList> ArgsOf(const QString &name) {
    return testsupport::RecordedArguments(folder + name);
  }

  QTemporaryDir root;
  QString folder;
  const QString instance = "kxcomp-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::unique_ptr<TFrmMain> w;
};

TEST_F(Companions, MenusStartEachCompanionFromTheProgramFolder) {
  for (const char *name : {"Camora", "Updexa", "Squeezo", "ReName"})
    Install(name);
  Click("【视频】", "数码相机");
  EXPECT_EQ(ArgsOf("Camora"), QStringList());
  Click("【视频】", "压缩");
  EXPECT_EQ(ArgsOf("Squeezo"), QStringList());
  Click("【帮助】", "检测更新");
  EXPECT_EQ(ArgsOf("Updexa"), QStringList());

  Click("【文件】", "批量重命名");
  EXPECT_EQ(ArgsOf("ReName"), QStringList()) << "no current file: no folder";
  // The file is never created; only its path counts. The blank in "My Movies" must not split the
  // folder into two arguments.
  w->SetCurrentFile(root.path() + "/My Movies/a.avi");
  Click("【文件】", "批量重命名");
  EXPECT_EQ(ArgsOf("ReName"), QStringList({root.path() + "/My Movies/"}));
}

// Nothing is installed here, yet Click still requires both items to be enabled.
TEST_F(Companions, AMissingCompanionDoesNothingVisible) {
  const QString title = w->windowTitle();
  Click("【视频】", "数码相机");
  Click("【文件】", "批量重命名");
  EXPECT_EQ(w->windowTitle(), title);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(QFile::exists(folder + "Camora.args"));
}

// "设置" on the toolbar shows the options dialog modally; the capture
// commands follow its device lists.
TEST_F(Companions, SetupShowsTheOptionsDialogModally) {
  ASSERT_TRUE(testsupport::WaitFor([&] { return w->FrmOption()->DevicesReady(); }, 20000));
  EXPECT_EQ(w->Action("actVideoShow")->isEnabled(), w->FrmOption()->HasCaptureDevices());
  EXPECT_FALSE(w->Action("actVideoStop")->isEnabled());
  bool modal = false;
  QString title;
  // Queued before the trigger below, which blocks in the dialog's own event loop. The timer fires
  // inside that loop, and reject() ends it so the test can go on.
  QTimer::singleShot(100, [&] {
    QWidget *shown = QApplication::activeModalWidget();
    modal = shown == w->FrmOption();
    title = w->FrmOption()->windowTitle();
    w->FrmOption()->reject();
  });
  w->Action("actFileSetup")->trigger();
  EXPECT_TRUE(modal);
  EXPECT_EQ(title, "高级设置");
  // The dialog was already fetched through FrmOption() above, so the menu action must reuse it.
  EXPECT_EQ(w->findChildren<TFrmOption *>().size(), 1) << "created once";
}

} // namespace
