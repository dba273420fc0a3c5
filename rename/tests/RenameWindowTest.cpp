// The rename window and the name editor, driven as a user would, on real
// folders; every message box is answered by the test.
#include "PlatNames.h"
#include "PlatText.h"
#include "RenameFixture.h"
#include "TFolderTreeModel.h"
#include "TFrmEditFileName.h"
#include "TFrmPreview.h"
#include "TFrmReName.h"
#include "TRenamePlan.h"
#include "TestSupport.h"
#include "UReName.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace renametest;

namespace {

// Parent of the answering timers still waiting; each test ends them, so none
// answers a dialog of a later test.
QObject &Waiting() {
  // Function-local, so it is built on the first call and outlives each test's fixture and window.
  // A timer made its child is therefore not tied to a window that a test replaces.
  static QObject waiting;
  return waiting;
}

// Runs fn on the next modal dialog of type T once it is the active one;
// gives up after five seconds so a missing dialog fails the test instead of
// answering a later one.
template <class T> void WhenModal(std::function<void(T *)> fn) {
  // The dialogs these tests answer block the click that opens them, so a waiter has to be started
  // before that click. Its timer goes on firing inside the dialog's own event loop, which is how
  // fn gets to run while the test body is held up.
  auto *timer = new QTimer(&Waiting());
  // QElapsedTimer is no QObject and can't have a parent. It is freed from the timer's destroyed
  // signal, so it goes with the timer whichever way that ends.
  auto *deadline = new QElapsedTimer;
  deadline->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::destroyed, [deadline] { delete deadline; });
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, fn] {
    // The cast gives null both when no modal widget is open and when the active one has another
    // type. A waiter for a QMessageBox thus sits out a QInputDialog in front of it instead of
    // acting on it.
    T *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
    if (!dialog && deadline->elapsed() < 5000)
      return;
    // Stopped before fn runs, because fn may click a button that opens a further dialog. That
    // dialog's event loop would otherwise fire this timer again and run fn a second time. The
    // delete is deferred since this lambda still runs on the timer's own signal.
    timer->stop();
    timer->deleteLater();
    // Null here means the five seconds are over: fn is not run, and the variables it would have
    // filled keep their old values for the test to check.
    if (dialog)
      fn(dialog);
  });
  timer->start();
}

// Answers the "去除后缀" questions: the file type, then the risk with button.
void AnswerKillSuffix(const QString &type, QMessageBox::StandardButton button,
                      QString *prompt = nullptr, QString *risk = nullptr);

// Answers the next message box with button; its text lands in *text.
void AnswerBox(QMessageBox::StandardButton button, QString *text = nullptr) {
  // The lambda runs after AnswerBox has returned, so *text must still exist when the box appears.
  // The button has to be one the box offers, as QMessageBox::button gives null for any other.
  WhenModal<QMessageBox>([button, text](QMessageBox *box) {
    if (text)
      *text = box->text();
    QTest::mouseClick(box->button(button), Qt::LeftButton);
  });
}

void AnswerKillSuffix(const QString &type, QMessageBox::StandardButton button, QString *prompt,
                      QString *risk) {
  // Captured by value for the same reason: type and the two pointers are needed after this
  // function has returned. The strings behind prompt and risk belong to the caller and must
  // outlive both dialogs.
  WhenModal<QInputDialog>([=](QInputDialog *d) {
    EXPECT_EQ(d->windowTitle(), "输入文件类型");
    if (prompt)
      *prompt = d->labelText();
    d->setTextValue(type);
    // The second waiter starts once the first dialog is being answered, so its five seconds count
    // from there. It is set up before accept, which lets the window go on to the risk question.
    AnswerBox(button, risk);
    d->accept();
  });
}

// Common ground of the tests. The folder app stands for the program's own folder, where the name
// file lies, and folder holds the files to rename. A test fills both, calls Open, then works the
// window through its widgets' object names and compares lists, labels and the files on disk.
class RenameWindow : public ::testing::Test {
protected:
  void TearDown() override { qDeleteAll(Waiting().children()); }
  void Open(const QString &startFolder) {
    // The new window is constructed before reset deletes the previous one, so after a second Open
    // the two overlap for a moment. Pointers into the old window, from Find or Editor, are dead
    // afterwards.
    window.reset(new TFrmReName(app.Path(), startFolder));
    window->show();
    Settle();
  }
  // Folder reads, renames and list fills run on; wait until they are done.
  void Settle() {
    // A failed ASSERT in a helper leaves the helper, not the test: after 20 seconds the failure is
    // recorded and the test body goes on.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window->IsBusy(); }, 20000));
    // One more round of events, so that whatever was queued when the work ended is handled before
    // the test looks at the widgets.
    QApplication::processEvents();
  }
  void Open() { Open(folder.Path()); }

  // Matches name and type together, so a widget of the right name but another class also gives
  // null. EXPECT is used because ASSERT can't stand in a function that returns a value. A caller
  // that uses the null pointer crashes, with the missing name already reported.
  template <class T = QWidget> T *Find(const char *name) const {
    T *w = window->findChild<T *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // If the button opens a modal dialog, mouseClick returns once that dialog is closed. The answer
  // must therefore be arranged before Click, or the test hangs here.
  void Click(const char *name) {
    QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton);
    Settle();
  }
  // The rows as the list shows them.
  QStringList Entries(const char *name) const {
    QStringList names;
    // Reads the model behind the view, so rows scrolled out of sight count too. The lists fill on
    // the event loop, which is why this belongs after a Settle.
    const QAbstractItemModel *m = Find<QListView>(name)->model();
    for (int i = 0; i < m->rowCount(); ++i)
      names.append(m->index(i, 0).data().toString());
    return names;
  }
  int Row(const char *name) const {
    const QModelIndex i = Find<QListView>(name)->currentIndex();
    // -1 stands for no current entry, which is also what a list shows when the other one has moved
    // to a row it doesn't have.
    return i.isValid() ? i.row() : -1;
  }
  void SetRow(const char *name, int row) {
    // The change goes through the view, so the window sees it as it would a user's choice. The
    // pairing test relies on that when it sets lstSrc and then reads the row of lstDest.
    auto *list = Find<QListView>(name);
    list->setCurrentIndex(list->model()->index(row, 0));
  }
  QString Info() const { return Find<QLabel>("pnlInfo")->text(); }
  QString Count(const char *name) const { return Find<QLabel>(name)->text(); }
  void WriteNames(const QStringList &lines) {
    // Writes the file on disk and nothing else. The window shows the names after "btnLoadName", or
    // after the editor has been closed.
    ASSERT_TRUE(SaveNameFile(NameFilePath(app.Path()), lines));
  }
  // Raw bytes rather than lines, so that line ends and encoding are part of what a test compares.
  QByteArray NameFileBytes() const { return testsupport::ReadFile(NameFilePath(app.Path())); }
  // The editor is found among the window's children, so it is destroyed with the window and has to
  // be fetched again after a new one is opened.
  TFrmEditFileName *Editor() const { return Find<TFrmEditFileName>("FrmEditFileName"); }

  // Members are destroyed in reverse order, so the window goes before the folders it works on.
  // Keep window declared last.
  TTempFolder app, folder;
  std::unique_ptr<TFrmReName> window;
};

// Also fixes the start-up look: the subfolder "sub/" is neither listed nor counted, the drive box
// holds a prefix of the folder's path, and the tree stands on the folder itself.
TEST_F(RenameWindow, OpensTheCommandLineFolderWithItsFilesSortedByName) {
  MakeFiles(folder.Path(), {"b.jpg", "a.jpg", "照片.png", "sub/"});
  Open(folder.Path().chopped(1)); // without the trailing "/", as a user types it
  EXPECT_EQ(window->Folder(), folder.Path());
  EXPECT_EQ(Entries("lstSrc"), QStringList({"a.jpg", "b.jpg", "照片.png"}));
  EXPECT_FALSE(Find("lstFile")->isVisible());
  EXPECT_EQ(Count("lblSrcFileNum"), "3");
  EXPECT_EQ(Count("lblDestFileNum"), "0");
  auto *drive = Find<QComboBox>("cmbDrv");
  EXPECT_TRUE(folder.Path().startsWith(drive->currentText()));
  EXPECT_GE(drive->findText("/"), 0);
  auto *tree = Find<QTreeView>("cmbDir");
  auto *model = qobject_cast<TFolderTreeModel *>(tree->model());
  // ASSERT, since the next line uses the pointer.
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->PathOf(tree->currentIndex()), folder.Path());
  EXPECT_EQ(window->windowTitle(), "批量重命名");
  EXPECT_EQ(window->size(), QSize(822, 385));

  // Another drive (mount point): its root becomes the folder.
  const int other = drive->currentIndex() == 0 ? (drive->count() > 1 ? 1 : -1) : 0;
  // other is an entry different from the current one, because setting the same index again would
  // signal no change. With entry 0 current and two or more entries it is 1, with a single entry it
  // is -1 and the step is skipped, and with a later entry current it is 0.
  if (other >= 0) {
    drive->setCurrentIndex(other);
    EXPECT_EQ(window->Folder(), drive->itemText(other));
  }
}

// Listing another folder would let "重命名" act on files the user never
// chose: nothing is listed and the folder's commands stay off until one is.
TEST_F(RenameWindow, MissingCommandLineFolderListsNothingUntilOneIsChosen) {
  MakeFiles(folder.Path(), {"a.jpg", "sub/"});
  Open(folder.Path() + "gone/");
  EXPECT_EQ(Info(), "文件夹不存在：" + folder.Path() + "gone/");
  EXPECT_EQ(window->Folder(), "");
  EXPECT_TRUE(Entries("lstSrc").isEmpty());
  EXPECT_EQ(Count("lblSrcFileNum"), "0");
  for (const char *b : {"btnReName", "btnKillSuffix", "btnPreview", "btnSaveList"})
    EXPECT_FALSE(Find(b)->isEnabled()) << b;
  // Loading names needs no chosen folder: the name file lies in the program folder.
  EXPECT_TRUE(Find("btnLoadName")->isEnabled());

  // The tree shows the nearest folder that exists; choosing it lists it.
  auto *tree = Find<QTreeView>("cmbDir");
  auto *model = qobject_cast<TFolderTreeModel *>(tree->model());
  const QModelIndex near = model->IndexOf(folder.Path());
  ASSERT_TRUE(near.isValid());
  // With nothing current, setting the index below is a real change, and that change is what makes
  // the window list the folder.
  EXPECT_FALSE(tree->currentIndex().isValid());
  tree->setCurrentIndex(near);
  Settle();
  EXPECT_EQ(window->Folder(), folder.Path());
  EXPECT_EQ(Entries("lstSrc"), QStringList({"a.jpg"}));
  EXPECT_TRUE(Find("btnReName")->isEnabled());
}

// Deep folders with Chinese names and spaces: the tree always selects the
// listed folder and scrolls so that its name can be read.
TEST_F(RenameWindow, TreeSelectsAndShowsTheListedFolder) {
  QString deep = folder.Path();
  for (const char *part : {"照片 2024", "旅行 第一天", "very long folder name number three",
                           "又一个 很长的 文件夹名字", "最后 一层"})
    deep += QString::fromUtf8(part) + "/";
  // mkpath makes the five nested levels in one go; MakeFiles then puts a single file in the
  // innermost.
  ASSERT_TRUE(QDir().mkpath(deep));
  MakeFiles(deep, {"a.jpg"});
  // Five windows one after the other must all end up the same, so a scroll position that depends
  // on timing has five chances to show. The failure message carries the round.
  for (int start = 0; start < 5; ++start) {
    Open(deep);
    auto *tree = Find<QTreeView>("cmbDir");
    auto *model = qobject_cast<TFolderTreeModel *>(tree->model());
    ASSERT_EQ(model->PathOf(tree->currentIndex()), deep) << start;
    EXPECT_EQ(Entries("lstSrc"), QStringList({"a.jpg"}));
    // visualRect is in the coordinates of the viewport, so a negative left edge would mean the
    // start of the name is scrolled off to the left. The limit of half the width leaves room to
    // read on.
    const QRect row = tree->visualRect(tree->currentIndex());
    // The row is in view, its name starting inside the tree.
    EXPECT_TRUE(tree->viewport()->rect().intersects(row));
    EXPECT_GE(row.left(), 0);
    EXPECT_LT(row.left(), tree->viewport()->width() / 2);
    EXPECT_EQ(tree->currentIndex().data().toString(), "最后 一层");
  }
}

// Names pair with files by position and each file keeps its own extension: a.jpg is first and so
// is x, giving x.jpg.
TEST_F(RenameWindow, RenamesWithTheNameFileAndRefillsTheList) {
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg"});
  WriteNames({"x", "y"});
  Open();
  Click("btnLoadName");
  EXPECT_EQ(Entries("lstDest"), QStringList({"x", "y"}));
  EXPECT_EQ(Count("lblDestFileNum"), "2");
  Click("btnReName");
  // In Expected, "x.jpg=a.jpg" means that x.jpg is now the file that was a.jpg. An entry without
  // "=" is a file still under its first name. This is how a swap can be told from two untouched
  // files.
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"x.jpg=a.jpg", "y.jpg=b.jpg"}));
  EXPECT_EQ(Entries("lstSrc"), QStringList({"x.jpg", "y.jpg"}));
  EXPECT_EQ(Entries("lstDest"), QStringList({"x", "y"}));
  EXPECT_EQ(Info(), "完成重命名：更名 2 个，未变 0 个，拒绝 0 个");
}

TEST_F(RenameWindow, EmptyOrMismatchedListsAskNothingAndTouchNothing) {
  Open();
  QString text;
  AnswerBox(QMessageBox::Ok, &text);
  Click("btnReName");
  EXPECT_EQ(text, "源文件列表为空！");
  AnswerBox(QMessageBox::Ok, &text);
  Click("btnKillSuffix");
  EXPECT_EQ(text, "源文件列表为空！");

  // The window from the first half listed an empty folder, so the files made here need a fresh
  // Open to appear in lstSrc.
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg", "c.jpg"});
  WriteNames({"x", "y"});
  Open();
  Click("btnLoadName");
  AnswerBox(QMessageBox::Ok, &text);
  Click("btnReName");
  // Three files against two names: the whole rename is turned down, instead of pairing the first
  // two and leaving c.jpg.
  EXPECT_EQ(text, "源文件和新文件数目不同!");
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.jpg", "b.jpg", "c.jpg"}));
}

// The pairing is by position, so reordering lstSrc decides which file gets which name. Both lists
// start on the row order a, b, c and x, y; the entries are moved and one is removed before the
// rename shows the result.
TEST_F(RenameWindow, MovingAndDeletingEntriesChangesThePairing) {
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg", "c.jpg"});
  WriteNames({"x", "y"});
  Open();
  Click("btnLoadName");
  SetRow("lstSrc", 1);
  Click("btnMoveUp");
  EXPECT_EQ(Entries("lstSrc"), QStringList({"b.jpg", "a.jpg", "c.jpg"}));
  EXPECT_EQ(Row("lstSrc"), 0);
  // The list is b, a, c with row 0 current. This click and the one on the last entry must leave
  // that order alone, which the check after the next real move proves: a goes from row 1 to row 2
  // and gives b, c, a.
  Click("btnMoveUp"); // first entry: nothing happens
  SetRow("lstSrc", 2);
  Click("btnMoveDown"); // last entry: nothing happens
  SetRow("lstSrc", 1);
  Click("btnMoveDown");
  EXPECT_EQ(Entries("lstSrc"), QStringList({"b.jpg", "c.jpg", "a.jpg"}));
  EXPECT_EQ(Row("lstSrc"), 2);
  EXPECT_EQ(Row("lstDest"), -1); // no third name to follow

  SetRow("lstSrc", 1);
  // Choosing a row in lstSrc makes the same row current in lstDest.
  EXPECT_EQ(Row("lstDest"), 1);
  QString text;
  AnswerBox(QMessageBox::Cancel, &text);
  Click("btnDelList");
  EXPECT_EQ(text, "您确定要将文件【c.jpg】从列表中删除吗？");
  EXPECT_EQ(Entries("lstSrc").size(), 3);
  AnswerBox(QMessageBox::Ok);
  Click("btnDelList");
  EXPECT_EQ(Entries("lstSrc"), QStringList({"b.jpg", "a.jpg"}));
  EXPECT_EQ(Count("lblSrcFileNum"), "2");
  // The current row stays at 1, which is now a.jpg, the entry that followed the deleted one.
  EXPECT_EQ(Row("lstSrc"), 1);
  EXPECT_TRUE(QFile::exists(folder.Path() + "c.jpg")); // only the list entry went

  // With c.jpg off the list there are two files for two names, so the count check passes: b.jpg
  // gets x and a.jpg gets y.
  Click("btnReName");
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"x.jpg=b.jpg", "y.jpg=a.jpg", "c.jpg"}));
  // The refill brings back the deleted entry, in name order.
  EXPECT_EQ(Entries("lstSrc"), QStringList({"c.jpg", "x.jpg", "y.jpg"}));
}

TEST_F(RenameWindow, SaveOldNamesWritesTheNamesWithoutExtensions) {
  // Three cases of cutting an extension: a plain one, one where just the last part goes (b.tar.gz
  // gives b.tar), and a name with no dot, which is kept whole.
  MakeFiles(folder.Path(), {"a.jpg", "b.tar.gz", "无后缀"});
  // Five old lines against three new ones, so a save that overwrote from the start without
  // shortening the file would leave "and" and "more" behind.
  WriteNames({"stale", "lines", "here", "and", "more"});
  Open();
  Click("btnSaveList");
  // Every line ends in CR LF, the last one too, and the text is UTF-8 without a byte order mark.
  EXPECT_EQ(NameFileBytes(), QString("a\r\nb.tar\r\n无后缀\r\n").toUtf8());
  EXPECT_EQ(Info(), "待命名的文件列表已保存");
}

TEST_F(RenameWindow, SaveOldNamesReportsAFailure) {
  // A plain file used as the program folder: nothing can be created below it, whatever rights the
  // user running the tests has.
  MakeFiles(app.Path(), {"blocker"});
  MakeFiles(folder.Path(), {"a.jpg"});
  window.reset(new TFrmReName(app.Path() + "blocker/", folder.Path()));
  window->show();
  Settle();
  QString text;
  AnswerBox(QMessageBox::Ok, &text);
  Click("btnSaveList");
  EXPECT_TRUE(text.startsWith("无法保存命名文件：")) << text.toStdString();
  EXPECT_NE(Info(), "待命名的文件列表已保存");
}

// Refusal is decided file by file. Of the six names, the first x is granted, the second x is taken
// by then, two hold a "/" and two are made of dots, which gives 1 renamed and 5 refused.
TEST_F(RenameWindow, SameNewNameTwiceAndHostileNamesAreRefusedPerFile) {
  TTempFolder outer;
  const QString src = outer.Path() + "src/";
  // With the kept extension, "../victim" for c.jpg would point at this very file one level up. It
  // must still be there, unchanged, at the end.
  MakeFiles(outer.Path(), {"src/", "victim.jpg"});
  MakeFiles(src, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f"});
  WriteNames({"x", "x", "../victim", "sub/y", "..", "."});
  Open(src);
  Click("btnLoadName");
  Click("btnReName");
  EXPECT_EQ(Snapshot(src), Expected({"x.jpg=a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f"}));
  EXPECT_EQ(Snapshot(outer.Path()), Expected({"src/", "victim.jpg"}));
  EXPECT_EQ(Info(), "完成重命名：更名 1 个，未变 0 个，拒绝 5 个");
}

TEST_F(RenameWindow, KillSuffixAsksTypeAndRiskThenStrips) {
  MakeFiles(folder.Path(), {"file.dat", "FILE2.DAT", "keep.txt"});
  Open();
  QString prompt, risk;
  // With the dot typed nothing matches.
  AnswerKillSuffix(".dat", QMessageBox::Ok, &prompt, &risk);
  Click("btnKillSuffix");
  EXPECT_EQ(prompt, "请输入您想去掉后缀的文件类型(如file.dat输入dat)");
  EXPECT_EQ(risk, "您正在进行的操作具有一定的风险，确定去掉指定类型文件的后缀吗？");
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"file.dat", "FILE2.DAT", "keep.txt"}));

  // Cancel at the type question stops before the risk question.
  WhenModal<QInputDialog>([](QInputDialog *d) { d->reject(); });
  // No answer is set up for the risk question, so the click returns just because the window stops
  // after the first dialog.
  Click("btnKillSuffix");
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"file.dat", "FILE2.DAT", "keep.txt"}));

  // Cancel at the risk question stops.
  AnswerKillSuffix("dat", QMessageBox::Cancel);
  Click("btnKillSuffix");
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"file.dat", "FILE2.DAT", "keep.txt"}));

  AnswerKillSuffix("dat", QMessageBox::Ok);
  Click("btnKillSuffix");
  // Upper and lower case are treated alike when matching the type: "dat" strips both file.dat and
  // FILE2.DAT.
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"file=file.dat", "FILE2=FILE2.DAT", "keep.txt"}));
  // The order is case-sensitive: "F" comes before "f", so FILE2 stands ahead of file, where a
  // comparison that ignored case would put file first.
  EXPECT_EQ(Entries("lstSrc"), QStringList({"FILE2", "file", "keep.txt"}));
  EXPECT_EQ(Info(), "符合条件的文件后缀已被去掉！");
}

TEST_F(RenameWindow, PreviewShowsConflictsAndTouchesNothing) {
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "z"});
  // The first two names swap a.jpg and b.jpg, the next two ask for the same name, and the last is
  // no valid file name.
  WriteNames({"b", "a", "x", "x", "d/e"});
  Open();
  Click("btnLoadName");
  QStringList rows;
  QString summary;
  // Capturing by reference works here because Click below doesn't return before the preview is
  // closed, so rows and summary are alive while this runs.
  WhenModal<TFrmPreview>([&](TFrmPreview *p) {
    const QAbstractItemModel *m = p->findChild<QTableView *>("tblPreview")->model();
    for (int r = 0; r < m->rowCount(); ++r)
      rows.append(m->index(r, 0).data().toString() + "|" + m->index(r, 1).data().toString() + "|" +
                  m->index(r, 2).data().toString());
    summary = p->findChild<QLabel *>("lblPreviewSummary")->text();
    QTest::mouseClick(p->findChild<QPushButton *>("btnPreviewClose"), Qt::LeftButton);
  });
  Click("btnPreview");
  // A target that exists is no conflict when its owner moves away in the same run, so both halves
  // of the swap are accepted. Of the two claims on x.jpg the earlier row wins, and z has no
  // extension, so its target is shown as d/e.
  EXPECT_EQ(rows, QStringList({"a.jpg|b.jpg|将更名", "b.jpg|a.jpg|将更名", "c.jpg|x.jpg|将更名",
                               "d.jpg|x.jpg|拒绝：新名重复", "z|d/e|拒绝：名字不合法"}));
  // The same counts as the status line after the rename.
  EXPECT_TRUE(summary.startsWith("将更名 3 个，未变 0 个，拒绝 2 个")) << summary.toStdString();
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "z"}));

  // The same plan is carried out from the preview's own button, and the files on disk must match
  // the rows read above.
  WhenModal<TFrmPreview>([&](TFrmPreview *p) {
    QTest::mouseClick(p->findChild<QPushButton *>("btnPreviewReName"), Qt::LeftButton);
  });
  Click("btnPreview");
  EXPECT_EQ(Snapshot(folder.Path()),
            Expected({"b.jpg=a.jpg", "a.jpg=b.jpg", "x.jpg=c.jpg", "d.jpg", "z"}));
  EXPECT_EQ(Info(), "完成重命名：更名 3 个，未变 0 个，拒绝 2 个");
}

// The names form a chain, a to b, b to c, c to new, so in both directions a file's target is still
// taken by its neighbour when the run starts.
TEST_F(RenameWindow, UndoWorksAfterARestart) {
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg", "c.jpg"});
  WriteNames({"b", "c", "new"});
  Open();
  // The program folder is new, so there is nothing to undo yet.
  EXPECT_FALSE(Find("btnUndo")->isEnabled());
  Click("btnLoadName");
  Click("btnReName");
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"b.jpg=a.jpg", "c.jpg=b.jpg", "new.jpg=c.jpg"}));
  EXPECT_TRUE(Find("btnUndo")->isEnabled());

  // Without this, Open would construct the second window while the first still existed, and that
  // would not be a restart.
  window.reset(); // the program ends; a new one reads the journal
  Open();
  // ASSERT, because a click on a disabled button would bring up no question and the checks that
  // follow would say nothing.
  ASSERT_TRUE(Find("btnUndo")->isEnabled());
  QString question;
  AnswerBox(QMessageBox::Ok, &question);
  Click("btnUndo");
  EXPECT_TRUE(question.contains(folder.Path())) << question.toStdString();
  EXPECT_TRUE(question.contains("重命名"));
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(Entries("lstSrc"), QStringList({"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(Info(), "完成撤销：恢复 3 个，未变 0 个，拒绝 0 个");
  // Undo goes back one run and is then used up.
  EXPECT_FALSE(Find("btnUndo")->isEnabled());
}

TEST_F(RenameWindow, UndoOfKillSuffixAndCancel) {
  MakeFiles(folder.Path(), {"file.dat"});
  Open();
  // Typed in capitals against a file in small letters: case is ignored from this side too.
  AnswerKillSuffix("DAT", QMessageBox::Ok);
  Click("btnKillSuffix");
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"file=file.dat"}));
  QString question;
  // Cancelling keeps the undo available, which the second click below proves.
  AnswerBox(QMessageBox::Cancel, &question);
  Click("btnUndo");
  EXPECT_TRUE(question.contains("去除后缀"));
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"file=file.dat"}));
  AnswerBox(QMessageBox::Ok);
  Click("btnUndo");
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"file.dat"}));
}

TEST_F(RenameWindow, OpenNameFileStartsTheEditorWithTheFileAsOneArgument) {
  // A program folder whose name would do harm if it ever reached a shell.
  const QString hostileApp = app.Path() + "my app $(touch PWNED) 'q' \"d\"/";
  // The folder has to exist, since the name file is created in it when the editor is started.
  ASSERT_TRUE(QDir().mkpath(hostileApp));
  const QString out = app.Path() + "args.txt";
  const QString script = app.Path() + "fake editor.sh";
  // The script writes one argument per line, first to a ".part" file that it then moves into
  // place. As the move happens within one folder, the test sees args.txt complete or not at all.
  ASSERT_TRUE(testsupport::WriteFile(
      script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.toUtf8() +
                  ".part\"\nmv \"" + out.toUtf8() + ".part\" \"" + out.toUtf8() + "\"\n"));
  QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
  // The program's path holds a space and is in quotes, followed by an option. The window must
  // split this into program and option by the quotes, then add the name file as a last argument.
  qputenv("VISUAL", ("\"" + script + "\" --new-window").toUtf8());

  window.reset(new TFrmReName(hostileApp, folder.Path()));
  window->show();
  Settle();
  Click("btnOpenNameList");
  // The environment belongs to the whole test process, so the variable is taken out again before a
  // later test can see it.
  qunsetenv("VISUAL");
  // The editor is a process of its own and Settle doesn't cover it, so the test waits for the
  // result file.
  ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(out); }, 10000));
  // Exactly two lines: had the path been split at its spaces or quotes, there would be more of
  // them.
  EXPECT_EQ(testsupport::ReadFile(out),
            ("--new-window\n" + NameFilePath(hostileApp) + "\n").toUtf8());
  EXPECT_TRUE(QFile::exists(NameFilePath(hostileApp))); // made empty for the editor
  // A relative path, so this looks in the current folder of the test process; the next line looks
  // in the program folder.
  EXPECT_FALSE(QFile::exists("PWNED"));
  EXPECT_FALSE(QFile::exists(hostileApp + "PWNED"));
}

// ---- The name editor -------------------------------------------------------

class NameEditor : public RenameWindow {
protected:
  // The editor is opened with show, not through "btnEditName", so it isn't modal and the test can
  // press its buttons in sequence. The folder is empty, as these tests are about the names alone.
  void SetUp() override {
    Open();
    editor = Editor();
    editor->show();
  }
  // Searches inside the editor. The window and the editor both have a "btnSaveList" with different
  // work, so Find could return the wrong one.
  template <class T = QWidget> T *In(const char *name) const {
    T *w = editor->findChild<T *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Unlike Click there is no Settle here; a test that looks at the window's own lists calls it
  // itself.
  void Press(const char *name) { QTest::mouseClick(In<QPushButton>(name), Qt::LeftButton); }
  QString Text() const { return In<QPlainTextEdit>("memNameList")->toPlainText(); }

  // Not owned: it belongs to the window and dangles once window is reset.
  TFrmEditFileName *editor = nullptr;
};

TEST_F(NameEditor, StartsEmptyWithoutANameFileAndHasItsControls) {
  EXPECT_EQ(editor->windowTitle(), "编辑文件名");
  EXPECT_EQ(editor->size(), QSize(340, 338));
  EXPECT_EQ(Text(), "");
  EXPECT_TRUE(editor->NamesSaved());
  EXPECT_FALSE(In<QCheckBox>("chkNumAsExt")->isChecked());
  EXPECT_FALSE(In("edtNumLen")->isEnabled());
  // The width field is tied to the check box: each click on the box switches both.
  QTest::mouseClick(In<QCheckBox>("chkNumAsExt"), Qt::LeftButton);
  EXPECT_TRUE(In("edtNumLen")->isEnabled());
  QTest::mouseClick(In<QCheckBox>("chkNumAsExt"), Qt::LeftButton);
  EXPECT_FALSE(In("edtNumLen")->isEnabled());
  // "加载" without a name file: the standard error, the text stays.
  In<QPlainTextEdit>("memNameList")->setPlainText("kept");
  QString text;
  AnswerBox(QMessageBox::Ok, &text);
  Press("btnLoadList");
  EXPECT_TRUE(text.startsWith("无法打开文件")) << text.toStdString();
  EXPECT_EQ(Text(), "kept");
  // The text "kept" isn't saved, so closing asks. Without an answer the click on "btnClose" would
  // hang.
  AnswerBox(QMessageBox::No);
  Press("btnClose");
}

TEST_F(NameEditor, SeriesTable) {
  const struct {
    QString prefix;
    int first, last;
    bool fixedWidth;
    int width;
    QString names, message;
  } cases[] = {
      {"img", 1, 3, false, 5, "img1\nimg2\nimg3", ""},
      {"img", 8, 11, true, 3, "img008\nimg009\nimg010\nimg011", ""},
      {"", 99, 101, true, 2, "99\n100\n101", ""},
      {"照片 ", 7, 7, false, 0, "照片 7", ""},
      {"img", 5, 4, false, 0, "", "数字起始位数字有误"},
  };
  // The width is a minimum filled with zeros and cuts nothing: width 2 turns 99 to 101 into 99,
  // 100, 101. Without the check box it is ignored, so width 5 still gives img1. A start above the
  // end reports an error and leaves the text empty.
  for (const auto &c : cases) {
    // Old text in the field shows that a series replaces the names instead of being added to them.
    In<QPlainTextEdit>("memNameList")->setPlainText("old");
    In<QLineEdit>("edtPrefix")->setText(c.prefix);
    In<QSpinBox>("edtStartNum")->setValue(c.first);
    In<QSpinBox>("edtEndNum")->setValue(c.last);
    In<QCheckBox>("chkNumAsExt")->setChecked(c.fixedWidth);
    In<QSpinBox>("edtNumLen")->setValue(c.width);
    QString message;
    // Armed just for the row that reports an error; a waiter left over from another row would
    // answer a box meant for a later one.
    if (!c.message.isEmpty())
      AnswerBox(QMessageBox::Ok, &message);
    Press("btnBuildName");
    EXPECT_EQ(Text(), c.names) << c.prefix.toStdString() << c.first;
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(editor->NamesSaved());
  }
  AnswerBox(QMessageBox::No);
  Press("btnClose");
}

TEST_F(NameEditor, ReplaceTable) {
  const struct {
    QString text, oldText, newText, result;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"aaa\nxaa", "aa", "", "a\nx"},
      {"a.b\nc.b", ".b", ".jpg", "a.jpg\nc.jpg"},
      {"照片1\n照片2", "照片", "旅行", "旅行1\n旅行2"},
      {"Abc\nabc", "a", "z", "Abc\nzbc"},
      {"abc", "", "z", "abc"},
      {"ab", "b", "bb", "abb"},
  };
  // Matches are taken from left to right, don't overlap and are not searched again: "aaa" with
  // "aa" to "b" gives "ba", and "ab" with "b" to "bb" gives "abb" and ends there. Case counts, and
  // an empty search text changes nothing.
  for (const auto &c : cases) {
    In<QPlainTextEdit>("memNameList")->setPlainText(c.text);
    In<QLineEdit>("edtOldStr")->setText(c.oldText);
    In<QLineEdit>("edtNewStr")->setText(c.newText);
    Press("btnReplaceStr");
    EXPECT_EQ(Text(), c.result) << c.text.toStdString();
  }
  AnswerBox(QMessageBox::No);
  Press("btnClose");
}

TEST_F(NameEditor, ClosingWithoutChangesDoesNotAsk) {
  bool asked = false;
  // Set up to catch a question that should not come. It dismisses the box, so a wrong question
  // fails the test instead of blocking it.
  WhenModal<QMessageBox>([&](QMessageBox *box) {
    asked = true;
    box->reject();
  });
  Press("btnClose");
  EXPECT_FALSE(editor->isVisible());
  // Gives a box that appears late some ten turns of the waiter to be noticed.
  QTest::qWait(100);
  EXPECT_FALSE(asked);
}

TEST_F(NameEditor, ClosingAfterAChangeAsksAndNoKeepsTheFileButReloads) {
  // The name file is read when the editor is shown, so it has to be closed before the file is
  // written and shown again after.
  editor->close();
  WriteNames({"x", "y"});
  editor->show();
  EXPECT_EQ(Text(), "x\ny");
  EXPECT_TRUE(editor->NamesSaved());
  In<QPlainTextEdit>("memNameList")->setPlainText("changed");
  EXPECT_FALSE(editor->NamesSaved());
  QString question;
  AnswerBox(QMessageBox::No, &question);
  QTest::keyClick(editor, Qt::Key_Escape); // every way of closing asks
  EXPECT_EQ(question, "您还未保存新文件名称，是否保存？");
  EXPECT_FALSE(editor->isVisible());
  // "No" leaves the file as it was, CR LF line ends included; the changed text is dropped.
  EXPECT_EQ(NameFileBytes(), QByteArray("x\r\ny\r\n"));
  // Closing also makes the window load the name file again, which runs on after the editor has
  // gone.
  Settle();
  EXPECT_EQ(Entries("lstDest"), QStringList({"x", "y"}));
}

// Lines kept as their bytes show readable; saved untouched they keep their
// bytes, and a line the user changed is text.
TEST_F(NameEditor, LinesKeptAsBytesShowReadableAndSaveBack) {
  editor->close();
  const QByteArray file = "\xEF\xBB\xBF"
                          "caf\xE9\r\n\xD6\xD0\xCE\xC4\r\n中文\r\nplain\r\n";
  ASSERT_TRUE(testsupport::WriteFile(NameFilePath(app.Path()), file));
  editor->show();
  // The GBK line and the UTF-8 one look the same: the GBK one shows readable
  // and goes back as text once saved (the shared form is text).
  EXPECT_EQ(Text(), "caf\\xE9\n中文\n中文\nplain");
  Press("btnSaveList");
  // The first line returns to its single byte although it was shown as an escape, the GBK line is
  // now UTF-8, and the byte order mark is gone.
  EXPECT_EQ(NameFileBytes(), QByteArray("caf\xE9\r\n中文\r\n中文\r\nplain\r\n"));
  In<QPlainTextEdit>("memNameList")->setPlainText("caf\\xE9\nnew\ncaf\\xE9x");
  Press("btnSaveList");
  // The first line still equals the shown form of a kept line and gets its byte back. With an x
  // added it equals none, so its backslash and letters are written as typed.
  EXPECT_EQ(NameFileBytes(), QByteArray("caf\xE9\r\nnew\r\ncaf\\xE9x\r\n"));
  Settle();
  editor->close();
}

TEST_F(NameEditor, FailedSaveKeepsTheWindowOpenWithTheText) {
  MakeFiles(app.Path(), {"blocker"});
  window.reset(new TFrmReName(app.Path() + "blocker/", folder.Path()));
  window->show();
  Settle();
  // SetUp's editor went with the window that reset replaced.
  editor = Editor();
  editor->show();
  In<QPlainTextEdit>("memNameList")->setPlainText("precious");
  QString error;
  AnswerBox(QMessageBox::Ok, &error);
  Press("btnSaveList");
  EXPECT_TRUE(error.startsWith("无法保存文件")) << error.toStdString();
  EXPECT_FALSE(editor->NamesSaved());

  // Two boxes in a row: "Yes" starts a save that fails, and the error box then needs its own
  // answer, arranged before the click that leads to it.
  WhenModal<QMessageBox>([&](QMessageBox *box) {
    AnswerBox(QMessageBox::Ok); // the save error after "是"
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
  });
  Press("btnClose");
  // A failed save cancels the closing, so the text isn't lost. "No" is the way out without saving.
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(Text(), "precious");
  AnswerBox(QMessageBox::No);
  Press("btnClose");
  EXPECT_FALSE(editor->isVisible());
}

// The whole road through the modal editor: generate, save on close, rename.
TEST_F(RenameWindow, EditNewNamesThenRename) {
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg", "c.jpg"});
  Open();
  bool ran = false;
  QString question;
  // Here the editor is opened modally by the button, so all work on it has to happen inside this
  // callback, while Click below is still waiting.
  WhenModal<TFrmEditFileName>([&](TFrmEditFileName *e) {
    ran = true;
    EXPECT_EQ(e->findChild<QPlainTextEdit *>("memNameList")->toPlainText(), "");
    e->findChild<QLineEdit *>("edtPrefix")->setText("旅行");
    e->findChild<QSpinBox *>("edtStartNum")->setValue(1);
    e->findChild<QSpinBox *>("edtEndNum")->setValue(3);
    e->findChild<QCheckBox *>("chkNumAsExt")->setChecked(true);
    e->findChild<QSpinBox *>("edtNumLen")->setValue(2);
    QTest::mouseClick(e->findChild<QPushButton *>("btnBuildName"), Qt::LeftButton);
    // Building the series left the text unsaved, so the close button asks, and the answer has to
    // be waiting by then.
    AnswerBox(QMessageBox::Yes, &question);
    QTest::mouseClick(e->findChild<QPushButton *>("btnClose"), Qt::LeftButton);
  });
  Click("btnEditName");
  // Shows that the callback ran at all; if no editor had appeared, the checks inside it would have
  // been skipped silently.
  ASSERT_TRUE(ran);
  EXPECT_EQ(question, "您还未保存新文件名称，是否保存？");
  EXPECT_EQ(NameFileBytes(), QString("旅行01\r\n旅行02\r\n旅行03\r\n").toUtf8());
  // The names are in the list without a click on "btnLoadName": closing the editor loads them.
  EXPECT_EQ(Entries("lstDest"), QStringList({"旅行01", "旅行02", "旅行03"}));
  Click("btnReName");
  EXPECT_EQ(Snapshot(folder.Path()),
            Expected({"旅行01.jpg=a.jpg", "旅行02.jpg=b.jpg", "旅行03.jpg=c.jpg"}));
}

} // namespace

// Files named in GBK on disk: listed apart and readable, their old names saved
// as proper text, renamed to UTF-8 names with it, and undone to the same bytes.
TEST_F(RenameWindow, GbkNamedFilesShowRenameToUtf8AndUndo) {
  const QByteArray dir = folder.Path().toUtf8();
  const QList<QByteArray> raw{"\xD6\xD0\xCE\xC4.txt", "\xD6\xD0\xCE\xC5.txt",
                              "\xCD\xBC\xC6\xAC"
                              "01.jpg"}; // the last is valid UTF-8 too
  for (const QByteArray &name : raw) {
    // Created through the system call, because the names are raw bytes and a QString path would be
    // encoded on its way to the disk. O_EXCL makes a leftover file an error.
    const int fd = ::open((dir + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  Open();
  const QStringList shown = Entries("lstSrc");
  // Compared as sets, as the test makes no claim on the order of these names.
  EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()),
            QSet<QString>({"中文.txt", "中闻.txt", "图片01.jpg"}));
  // The old names saved and loaded again rename every file to itself.
  Click("btnSaveList");
  Click("btnLoadName");
  const QStringList loaded = Entries("lstDest");
  EXPECT_EQ(QSet<QString>(loaded.begin(), loaded.end()), QSet<QString>({"中文", "中闻", "图片01"}));
  Click("btnReName");
  // Saving and loading must bring back the exact bytes, not the readable form, or these files
  // would count as renamed.
  EXPECT_EQ(Info(), "完成重命名：更名 0 个，未变 3 个，拒绝 0 个");
  for (const QByteArray &name : raw) {
    struct stat st;
    EXPECT_EQ(::stat((dir + name).constData(), &st), 0) << name.toHex().constData();
  }
  // Names typed as text give UTF-8 names.
  QStringList typed;
  // Takes off the extension and its dot: "中文.txt" has a suffix of 3 characters, so 4 are cut.
  // Going through the list in its own order keeps each name paired with its file.
  for (const QString &entry : Entries("lstSrc"))
    typed << entry.chopped(QFileInfo(entry).suffix().size() + 1);
  WriteNames(typed);
  Click("btnLoadName");
  Click("btnReName");
  EXPECT_TRUE(Info().startsWith("完成重命名：更名 3 个")) << Info().toStdString();
  const QStringList renamed = Snapshot(folder.Path()).keys();
  EXPECT_EQ(renamed, QStringList({"中文.txt", "中闻.txt", "图片01.jpg"}));
  for (const QString &name : renamed)
    EXPECT_TRUE(plat::IsValidUtf8(name.toUtf8()));

  AnswerBox(QMessageBox::Ok);
  Click("btnUndo");
  // stat with the old bytes succeeds just if undo restored the name byte for byte; the same text
  // in UTF-8 would be a different file.
  for (const QByteArray &name : raw) {
    struct stat st;
    EXPECT_EQ(::stat((dir + name).constData(), &st), 0) << name.toHex().constData();
    ::unlink((dir + name).constData()); // Qt's own removal cannot reach them
  }
}

// A folder whose own name is not UTF-8, named on the command line (raw
// bytes) and relative to the current folder, is the one listed.
TEST_F(RenameWindow, FolderNamedInGbkIsTheOneListed) {
  const QByteArray dir = folder.Path().toUtf8() + "\xCD\xBC\xC6\xAC \xD6\xD0";
  ASSERT_EQ(::mkdir(dir.constData(), 0755), 0);
  const int fd = ::open((dir + "/a.jpg").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The current folder is shared by the whole process, so it is kept here and set back right after
  // the window has opened.
  const QString here = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder.Path()));
  // A relative name, without a "/" at the end; the window must turn it into the full path.
  Open(plat::NameFromBytes("\xCD\xBC\xC6\xAC \xD6\xD0"));
  QDir::setCurrent(here);
  // Compared as bytes, since the readable text would look the same for a folder named in UTF-8.
  EXPECT_EQ(plat::NameToBytes(window->Folder()), dir + "/");
  EXPECT_EQ(Entries("lstSrc"), QStringList({"a.jpg"}));
  auto *tree = Find<QTreeView>("cmbDir");
  EXPECT_EQ(tree->currentIndex().data().toString(), "图片 中");
  ::unlink((dir + "/a.jpg").constData());
  ::rmdir(dir.constData());
}

// An opener that fails (xdg-open without a configured program ends with 3)
// must not fail silently: the message names the file.
TEST_F(RenameWindow, FailingOpenerShowsWhichFileToOpen) {
  const QString script = app.Path() + "no-opener.sh";
  ASSERT_TRUE(testsupport::WriteFile(script, "#!/bin/sh\nexit 3\n"));
  QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
  qputenv("VISUAL", script.toUtf8());
  Open();
  QString text;
  AnswerBox(QMessageBox::Ok, &text);
  Click("btnOpenNameList");
  qunsetenv("VISUAL");
  // The opener runs as its own process, so its exit code can arrive after Click has returned. A
  // filled text shows that the message came up and was answered.
  ASSERT_TRUE(testsupport::WaitFor([&] { return !text.isEmpty(); }, 10000));
  EXPECT_TRUE(text.contains(NameFilePath(app.Path()))) << text.toStdString();
  EXPECT_EQ(Info(), "无法打开命名文件");
}

// A folder larger than one slice: the lists fill on the event loop, the
// counts are the folder's, and a rename of every file refills them.
TEST_F(RenameWindow, LargeFolderFillsInSlicesAndRenamesEveryFile) {
  // Counting from 100000 keeps all numbers at six digits, so name order equals number order and
  // f100000.dat pairs with n100000, up to f144999.dat.
  const int n = 45000;
  const QByteArray dir = folder.Path().toUtf8();
  QStringList names;
  for (int i = 0; i < n; ++i) {
    const QByteArray name = "f" + QByteArray::number(100000 + i) + ".dat";
    const int fd = ::open((dir + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    names.append("n" + QString::number(100000 + i));
  }
  WriteNames(names);
  Open();
  EXPECT_EQ(Count("lblSrcFileNum"), QString::number(n));
  EXPECT_EQ(Find<QListView>("lstSrc")->model()->rowCount(), n);
  Click("btnLoadName");
  EXPECT_EQ(Find<QListView>("lstDest")->model()->rowCount(), n);
  Click("btnReName");
  EXPECT_EQ(Info(), QStringLiteral("完成重命名：更名 %1 个，未变 0 个，拒绝 0 个").arg(n));
  const QStringList after = Entries("lstSrc");
  // ASSERT, since front and back must not be called on an empty list.
  ASSERT_EQ(after.size(), n);
  EXPECT_EQ(after.front(), "n100000.dat");
  EXPECT_EQ(after.back(), QStringLiteral("n%1.dat").arg(100000 + n - 1));
}
