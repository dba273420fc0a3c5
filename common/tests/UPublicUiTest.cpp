// The window helpers: the folder pickers (answered by the test) and
// stay-on-top.
#include "UPublicUi.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Answers the next folder picker: accept with folder selected, or cancel.
void Answer(const QString &folder, bool accept, QString *shownTitle = nullptr,
            QString *shownDir = nullptr) {
  QTimer::singleShot(50, [=] {
    auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->objectName(), "dlgBrowseFolder");
    if (shownTitle)
      *shownTitle = dlg->windowTitle();
    if (shownDir)
      *shownDir = dlg->directory().absolutePath();
    if (accept) {
      // Typed as a user would: the file model loads the folder lazily.
      auto *edit = dlg->findChild<QLineEdit *>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      edit->setText(folder);
      QMetaObject::invokeMethod(dlg, "accept");
    } else {
      dlg->reject();
    }
  });
}

} // namespace

TEST(BrowseFolder, OkCancelAndInitialFolder) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("chosen");
  const QString chosen = dir.filePath("chosen");
  QString title, shown;
  Answer(chosen, true, &title, &shown);
  EXPECT_EQ(BrowseFolder("选择文件夹", dir.path()), chosen + "/");
  EXPECT_EQ(title, "选择文件夹");
  EXPECT_EQ(shown, dir.path());
  Answer({}, false);
  EXPECT_EQ(BrowseFolder("选择文件夹", dir.path()), "");
}

TEST(BrowseFolder, KeepReturnsTheInitialFolderOnCancel) {
  QTemporaryDir dir;
  Answer({}, false);
  EXPECT_EQ(BrowseFolderKeep("保存到", dir.path()), dir.path() + "/");
  Answer({}, false);
  EXPECT_EQ(BrowseFolderKeep("保存到", dir.filePath("missing")), "/");
  QDir(dir.path()).mkpath("b");
  Answer(dir.filePath("b"), true);
  EXPECT_EQ(BrowseFolderKeep("保存到", dir.path() + "/"), dir.filePath("b") + "/");
}

TEST(StayOnTop, KeepsGeometryAndVisibility) {
  QWidget w;
  w.setGeometry(120, 130, 300, 200);
  w.show();
  ASSERT_TRUE(testsupport::WaitFor([&] { return w.isVisible(); }, 2000));
  const QRect before = w.geometry();
  SetStayOnTop(&w, true);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.geometry(), before);
  SetStayOnTop(&w, false);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(w.geometry(), before);
  QWidget hidden;
  SetStayOnTop(&hidden, true);
  EXPECT_FALSE(hidden.isVisible());
  SetStayOnTop(nullptr, true);
}
