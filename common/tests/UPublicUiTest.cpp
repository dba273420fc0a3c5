// The window helpers: the folder pickers (answered by the test) and
// stay-on-top.
#include "UPublicUi.h"
#include "PlatFs.h"
#include "PlatNames.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A program folder that takes no files is reported once at start, over the
// window and without holding it; a writable one says nothing.
TEST(ProgramFolder, UnwritableFolderIsReported) {
  QWidget window;
  window.setWindowTitle("Vidora");
  window.show();
  QTemporaryDir writable;
  EXPECT_FALSE(ReportUnwritableProgramFolder(&window, writable.path() + "/"));
  EXPECT_EQ(window.findChild<QMessageBox *>("msgProgramFolderReadOnly"), nullptr);

  EXPECT_TRUE(ReportUnwritableProgramFolder(&window, "/proc/"));
  auto *box = window.findChild<QMessageBox *>("msgProgramFolderReadOnly");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible()) << "shown, and this call already returned";
  EXPECT_EQ(box->text(), "程序目录不可写：/proc/");
  EXPECT_EQ(box->windowTitle(), "Vidora");
  box->button(QMessageBox::Ok)->click();
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return window.findChild<QMessageBox *>("msgProgramFolderReadOnly") == nullptr; }));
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

// A folder and files whose names are not UTF-8, chosen as the dialog shows
// them (Qt's model decodes them lossily): their real names come back.
TEST(NameFileDialog, NamesThatAreNotUtf8AreChosenByTheirRealBytes) {
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path()) + "/\xCD\xBC\xC6\xAC";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  Answer(QFile::decodeName(folder), true);
  EXPECT_EQ(plat::NameToBytes(BrowseFolder("选择文件夹", dir.path())), folder + "/");

  const QByteArray file = folder + "/\xD6\xD0\xCE\xC4.avi";
  ASSERT_EQ(plat::WriteFileAtomic(plat::NameFromBytes(file), "x", 1), 0);
  struct Case {
    QFileDialog::FileMode mode;
    QFileDialog::AcceptMode accept;
    QByteArray typed;
    QByteArray expected; // empty: refused, the dialog stays open
  };
  const QList<Case> cases{
      {QFileDialog::ExistingFiles, QFileDialog::AcceptOpen, file, file},
      {QFileDialog::ExistingFile, QFileDialog::AcceptOpen, folder + "/\xD6\xD0.avi", {}},
      {QFileDialog::AnyFile, QFileDialog::AcceptSave, folder + "/new.xml", folder + "/new.xml"},
  };
  for (const Case &c : cases) {
    TNameFileDialog dlg(nullptr, "打开", QFile::decodeName(folder));
    dlg.setFileMode(c.mode);
    dlg.setAcceptMode(c.accept);
    bool stayedOpen = false;
    QTimer::singleShot(50, [&] {
      dlg.findChild<QLineEdit *>("fileNameEdit")->setText(QFile::decodeName(c.typed));
      // Qt's own "not found" box, if any, is answered.
      QTimer::singleShot(100, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
          box->reject();
      });
      dlg.accept();
      stayedOpen = dlg.isVisible();
      if (stayedOpen)
        dlg.reject();
    });
    const bool accepted = dlg.exec() == QDialog::Accepted;
    EXPECT_EQ(accepted, !c.expected.isEmpty()) << c.typed.constData();
    EXPECT_EQ(stayedOpen, c.expected.isEmpty()) << c.typed.constData();
    if (accepted) {
      ASSERT_EQ(dlg.ChosenNames().size(), 1);
      EXPECT_EQ(plat::NameToBytes(dlg.ChosenNames()[0]), c.expected);
    }
  }
  ::unlink(file.constData());
  ::rmdir(folder.constData()); // Qt's own removal cannot reach such a name
}

// Qt's own texts in Chinese, and a message box wide enough for its title
// whatever its text.
TEST(QtDialogs, ChineseButtonsAndRoomForTheTitle) {
  QMessageBox box(QMessageBox::Question, "Updexa Update Wizard 升级向导 信息提示", "好",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  QTimer::singleShot(50, [&] { box.reject(); });
  box.exec();
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith("是"));
  EXPECT_TRUE(box.button(QMessageBox::Cancel)->text().startsWith("取消"));
  QFont bold = box.font();
  bold.setBold(true);
  EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 100);
  // Shown again with a longer title, the room grows with it.
  box.setWindowTitle(box.windowTitle() + " 再长一些的标题文字");
  QTimer::singleShot(50, [&] { box.reject(); });
  box.exec();
  EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 100);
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

// Return typed while the completion list is open accepts the dialog; the
// list must not stay on the screen after it.
TEST(NameFileDialog, CompletionListGoesWithTheDialog) {
  QTemporaryDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir.filePath("UPPER.RM"), "x"));
  TNameFileDialog dlg(nullptr, "保存", dir.path());
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setDefaultSuffix("rm");
  QWidget *popup = nullptr;
  QTimer::singleShot(50, [&] {
    auto *edit = dlg.findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, "UPP");
    ASSERT_NE(edit->completer(), nullptr);
    popup = edit->completer()->popup();
    if (!testsupport::WaitFor([&] { return popup->isVisible(); }, 5000)) {
      dlg.reject();
      return;
    }
    QTest::keyClick(edit, Qt::Key_Return);
    if (dlg.isVisible())
      dlg.reject();
  });
  dlg.exec();
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->isVisible());
}
