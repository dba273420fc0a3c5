// The rename window's logic without its widgets: where it starts, the drive
// of a folder, the source list's editing, the status texts, and its jobs on
// real folders: one at a time without blocking, a request made meanwhile
// waiting its turn, a refused journal told in the status line, and a rename
// under way finished before the session goes.
#include "PlatFs.h"
#include "PlatNames.h"
#include "RenameFixture.h"
#include "TNameListModel.h"
#include "TReNameSession.h"
#include "TestSupport.h"
#include "UReName.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

using namespace renametest;

namespace {

TEST(ReNameStart, FolderToListOrTheNearestToShow) {
  TTempFolder tmp;
  MakeFiles(tmp.Path(), {"sub/", "file.txt"});
  const QString here = plat::AbsoluteName(QStringLiteral(".")) + u'/';
  const struct {
    QString start, open, missing, nearest;
  } cases[] = {
      {"", here, "", ""},
      {tmp.Path() + "sub", tmp.Path() + "sub/", "", ""},
      {tmp.Path() + "sub/", tmp.Path() + "sub/", "", ""},
      {tmp.Path() + "sub/gone/deeper/", "", tmp.Path() + "sub/gone/deeper/", tmp.Path() + "sub/"},
      {tmp.Path() + "file.txt/x", "", tmp.Path() + "file.txt/x", tmp.Path()},
      {"/nonexistent-vidora-folder", "", "/nonexistent-vidora-folder", "/"},
  };
  for (const auto &c : cases) {
    const TReNameSession::TStart s = TReNameSession::StartFolderFor(c.start);
    EXPECT_EQ(s.Open, c.open) << c.start.toStdString();
    EXPECT_EQ(s.Missing, c.missing) << c.start.toStdString();
    EXPECT_EQ(s.Nearest, c.nearest) << c.start.toStdString();
  }
}

TEST(ReNameStart, DriveIsTheDeepestMountThatHoldsTheFolder) {
  const QStringList drives{"/", "/home/", "/home/user/media/"};
  const struct {
    const char *path;
    int drive;
  } cases[] = {{"/etc/", 0},      {"/home/", 1},     {"/home/x/", 1}, {"/home/user/media/a/", 2},
               {"/homework/", 0}, {"/home/user/", 1}};
  for (const auto &c : cases)
    EXPECT_EQ(TReNameSession::DriveIndexOf(c.path, drives), c.drive) << c.path;
  const QStringList roots = TReNameSession::DriveRoots();
  ASSERT_FALSE(roots.isEmpty());
  EXPECT_EQ(roots.front(), "/");
  for (const QString &r : roots) {
    EXPECT_TRUE(r.endsWith(u'/')) << r.toStdString();
    EXPECT_FALSE(r.startsWith("/proc") || r.startsWith("/sys/")) << r.toStdString();
  }
}

TEST(ReNameTexts, ProgressOfWorkAndOfListFills) {
  EXPECT_EQ(TReNameSession::WorkProgressText("正在读取文件夹", "", 0, 0), "正在读取文件夹…");
  EXPECT_EQ(TReNameSession::WorkProgressText("正在准备重命名", "a.jpg", 3, 10),
            "正在更名：a.jpg（3/10）");
  EXPECT_EQ(TReNameSession::WorkProgressText("x", "/sub/b.jpg", 1, 1), "正在更名：b.jpg（1/1）");
  // A name that is not UTF-8 shows in its readable form.
  const QString gbk = plat::NameFromBytes(QByteArray("\xc4\xe3\xba\xc3.txt"));
  EXPECT_EQ(TReNameSession::WorkProgressText("x", gbk, 2, 5),
            "正在更名：" + plat::NameForDisplay(QStringView(gbk)) + "（2/5）");
  EXPECT_EQ(TReNameSession::FillProgressText(20000, 45000), "正在填充列表：20000/45000");
}

class ReNameSession : public ::testing::Test {
protected:
  void SetUp() override { session = std::make_unique<TReNameSession>(app.Path()); }
  void Settle() {
    ASSERT_TRUE(testsupport::WaitFor([&] { return !session->IsBusy(); }, 20000));
  }
  void Open(const QStringList &files) {
    MakeFiles(folder.Path(), files);
    session->SetFolder(folder.Path());
    session->ReadFolder();
    Settle();
    session->CopyFilesToSources();
    Settle();
  }
  QStringList Sources() const { return session->Sources()->Names(); }

  TTempFolder app, folder;
  std::unique_ptr<TReNameSession> session;
};

TEST_F(ReNameSession, SourceListEditingTable) {
  const struct {
    const char *op;
    int row;
    std::optional<int> selected; // nullopt: nothing changed
    QStringList after;
  } cases[] = {
      {"up", 0, std::nullopt, {"a", "b", "c"}},
      {"up", 2, 1, {"a", "c", "b"}},
      {"up", -1, std::nullopt, {"a", "b", "c"}},
      {"down", 2, std::nullopt, {"a", "b", "c"}},
      {"down", 0, 1, {"b", "a", "c"}},
      {"down", -1, std::nullopt, {"a", "b", "c"}},
      {"remove", 2, -1, {"a", "b"}},
      {"remove", 0, 0, {"b", "c"}},
  };
  Open({"a", "b", "c"});
  int counted = -1;
  QObject::connect(session.get(), &TReNameSession::SourcesChanged, [&](int n) { counted = n; });
  for (const auto &c : cases) {
    session->CopyFilesToSources();
    Settle();
    const QString op = c.op;
    const std::optional<int> selected = op == "up" ? session->MoveSourceUp(c.row)
                                        : op == "down"
                                            ? session->MoveSourceDown(c.row)
                                            : std::optional<int>(session->RemoveSource(c.row));
    EXPECT_EQ(selected, c.selected) << c.op << " " << c.row;
    EXPECT_EQ(Sources(), c.after) << c.op << " " << c.row;
    if (op == "remove") {
      EXPECT_EQ(counted, c.after.size());
    }
  }
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a", "b", "c"})) << "the files stay";
}

// "保存旧名", "加载新名", "重命名" in a row change nothing, whatever bytes the
// names hold: not UTF-8 (Latin-1, GBK, no text at all), UTF-8 that reads
// like GBK, plain UTF-8. (A name without an extension is no case: its own
// file holds the new name, so it gets "_1".)
TEST_F(ReNameSession, SavedOldNamesRenameEveryFileToItself) {
  const QList<QByteArray> names{"caf\xE9.txt", "\xD6\xD0\xCE\xC4.txt", "\xCD\xBC\xC6\xAC.jpg",
                                "中文.md", "\xFF\xFE.dat"};
  MakeRawFiles(folder.Path(), names);
  const QMap<QByteArray, QByteArray> before = RawSnapshot(folder.Path());
  Open({});
  ASSERT_EQ(Sources().size(), names.size());
  session->SaveOldNames();
  Settle();
  EXPECT_EQ(session->Info(), "待命名的文件列表已保存");
  QByteArray saved;
  ASSERT_EQ(plat::ReadWholeFile(session->NameFile(), saved), 0);
  EXPECT_TRUE(saved.contains("caf\xE9\r\n")) << saved.toHex().constData();
  session->LoadNames();
  Settle();
  ASSERT_EQ(session->CheckLists(), TRenameCheck::Ready);
  session->Rename();
  Settle();
  EXPECT_EQ(session->Info(), "完成重命名：更名 0 个，未变 5 个，拒绝 0 个");
  EXPECT_EQ(RawSnapshot(folder.Path()), before);
  RemoveRawFiles(folder.Path());
}

// A request made while a job runs (the editor closing during a rename) waits
// its turn instead of holding the window thread; both finish.
TEST_F(ReNameSession, RequestDuringAJobWaitsItsTurn) {
  QStringList files, names;
  for (int i = 0; i < 2000; ++i) {
    files << QStringLiteral("f%1.dat").arg(i, 4, 10, QChar(u'0'));
    names << QStringLiteral("n%1").arg(i, 4, 10, QChar(u'0'));
  }
  Open(files);
  ASSERT_TRUE(SaveNameFile(session->NameFile(), names));
  session->LoadNames();
  Settle();
  ASSERT_EQ(session->CheckLists(), TRenameCheck::Ready);
  ASSERT_TRUE(SaveNameFile(session->NameFile(), {"later"}));
  session->Rename();
  session->LoadNames(); // waits: the rename is still running
  EXPECT_TRUE(session->IsBusy());
  EXPECT_FALSE(session->CanActOnFolder());
  Settle();
  EXPECT_EQ(session->Targets()->Names(), QStringList{"later"});
  EXPECT_EQ(session->Info(), "完成重命名：更名 2000 个，未变 0 个，拒绝 0 个");
  EXPECT_EQ(session->Files()->Names().front(), "n0000.dat") << "the folder is read again";
  EXPECT_TRUE(session->CanUndo());
}

// The journal cannot be written: nothing is renamed and the status line says
// why, as the counts of the run.
TEST_F(ReNameSession, RefusedJournalIsToldAndNothingRenamed) {
  ASSERT_TRUE(testsupport::WriteFile(app.Path() + "blocked", "a file, not a folder"));
  session = std::make_unique<TReNameSession>(app.Path() + "blocked/");
  Open({"a.jpg", "b.jpg"});
  session->Targets()->SetNames({"x", "y"});
  Settle();
  session->Rename();
  Settle();
  EXPECT_TRUE(session->Info().startsWith(
      "完成重命名：更名 0 个，未变 0 个，拒绝 2 个（无法写入撤销记录：系统错误 "))
      << session->Info().toStdString();
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.jpg", "b.jpg"}));
  EXPECT_FALSE(session->CanUndo());
}

// The session going while it renames waits for the run: every file gets its
// new name and the journal can undo them all.
TEST_F(ReNameSession, RenameUnderWayFinishesBeforeTheSessionGoes) {
  QStringList files;
  for (int i = 0; i < 3000; ++i)
    files << QStringLiteral("f%1.dat").arg(i);
  Open(files);
  QStringList names, expected;
  for (const QString &source : Sources()) {
    names << u'n' + source.mid(1).chopped(4);
    expected << names.last() + QStringLiteral(".dat=") + source;
  }
  session->Targets()->SetNames(names);
  Settle();
  session->Rename();
  session.reset();
  EXPECT_TRUE(Snapshot(folder.Path()) == Expected(expected)) << "every file renamed";
  TRenamePlan undo;
  ASSERT_TRUE(UndoLast(JournalFilePath(app.Path()), undo));
  EXPECT_EQ(undo.Count(TMoveState::Done), 3000);
}

} // namespace
