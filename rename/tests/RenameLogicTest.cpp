// The rename logic on real folders: pairing, unique names, refusals, swaps and
// cycles, the suffix removal, the undo journal and the name file.
#include "PlatNames.h"
#include "RenameFixture.h"
#include "TRenamePlan.h"
#include "TestSupport.h"
#include "UReName.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace renametest;

namespace {

// One row of the table below. Rows are filled by position, so the field order matters, and
// unchanged comes last with a default so that rows without an unchanged file can leave it out.
struct RenameCase {
  const char *name;
  QStringList files;    // made in the folder ("x/" is a folder)
  QStringList sources;  // the source list; empty: every file, sorted by name
  QStringList targets;  // the target list
  QStringList expected; // "final=original" (a bare name: unchanged)
  int renamed;
  int refused;
  int unchanged = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RenameCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const RenameCase &c, std::ostream *os) {
  *os << c.name;
}

class RenameAllTable : public ::testing::TestWithParam<RenameCase> {};

// Runs one row on a fresh folder. The snapshot carries contents as well as names, so a file
// overwritten by another shows up even when the set of names looks right.
TEST_P(RenameAllTable, RenamesRealFilesAndLosesNone) {
  const RenameCase &c = GetParam();
  TTempFolder folder;
  MakeFiles(folder.Path(), c.files);
  QStringList sources = c.sources;
  // Files are taken in the order the row writes them, with no sorting here, so that order decides
  // which target each one gets. Folders are left out because they are there just to occupy a name.
  if (sources.isEmpty())
    for (const QString &f : c.files)
      if (!f.endsWith(u'/'))
        sources.append(f);

  TRenamePlan plan;
  // True means that the lists were fit to run, not that each file was renamed: rows with refused
  // files expect true as well, and the refusals are read from the plan's counts.
  ASSERT_TRUE(RenameAll(folder.Path(), sources, c.targets, plan));
  EXPECT_EQ(Snapshot(folder.Path()), Expected(c.expected));
  EXPECT_EQ(plan.Renamed(), c.renamed);
  EXPECT_EQ(plan.Refused(), c.refused);
  EXPECT_EQ(plan.Unchanged(), c.unchanged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameAllTable,
    ::testing::Values(
        RenameCase{"pairs_in_order",
                   {"a.jpg", "b.jpg"},
                   {},
                   {"x", "y"},
                   {"x.jpg=a.jpg", "y.jpg=b.jpg"},
                   2,
                   0},
        RenameCase{"same_new_name_twice_refuses_the_second",
                   {"a.jpg", "b.jpg"},
                   {},
                   {"x", "x"},
                   {"x.jpg=a.jpg", "b.jpg"},
                   1,
                   1},
        RenameCase{"listed_name_taken_by_extensionless_file",
                   {"a.jpg", "x"},
                   {"a.jpg"},
                   {"x"},
                   {"x_1.jpg=a.jpg", "x"},
                   1,
                   0},
        RenameCase{"first_free_number",
                   {"a.jpg", "x", "x_1"},
                   {"a.jpg"},
                   {"x"},
                   {"x_2.jpg=a.jpg", "x", "x_1"},
                   1,
                   0},
        RenameCase{"new_name_with_extension_keeps_source_extension",
                   {"a.jpg"},
                   {},
                   {"x.png"},
                   {"x.png.jpg=a.jpg"},
                   1,
                   0},
        RenameCase{
            "empty_line_gives_only_the_extension", {"a.jpg"}, {}, {""}, {".jpg=a.jpg"}, 1, 0},
        RenameCase{"empty_line_for_file_without_extension_is_refused",
                   {"readme"},
                   {},
                   {""},
                   {"readme"},
                   0,
                   1},
        RenameCase{"moved_order_changes_pairing",
                   {"a.jpg", "b.jpg"},
                   {"b.jpg", "a.jpg"},
                   {"x", "y"},
                   {"x.jpg=b.jpg", "y.jpg=a.jpg"},
                   2,
                   0},
        RenameCase{
            "swap", {"a.jpg", "b.jpg"}, {}, {"b", "a"}, {"a.jpg=b.jpg", "b.jpg=a.jpg"}, 2, 0},
        RenameCase{"cycle_of_three",
                   {"a.txt", "b.txt", "c.txt"},
                   {},
                   {"b", "c", "a"},
                   {"b.txt=a.txt", "c.txt=b.txt", "a.txt=c.txt"},
                   3,
                   0},
        RenameCase{"chain_runs_from_its_free_end",
                   {"a.txt", "b.txt"},
                   {},
                   {"b", "c"},
                   {"b.txt=a.txt", "c.txt=b.txt"},
                   2,
                   0},
        RenameCase{"chain_onto_a_file_outside_the_list_is_refused_whole",
                   {"a.txt", "b.txt", "d.txt"},
                   {"a.txt", "b.txt"},
                   {"b", "d"},
                   {"a.txt", "b.txt", "d.txt"},
                   0,
                   2},
        RenameCase{"name_of_a_folder_is_taken",
                   {"a.jpg", "x.jpg/"},
                   {"a.jpg"},
                   {"x"},
                   {"a.jpg", "x.jpg/"},
                   0,
                   1},
        RenameCase{"same_name_is_unchanged",
                   {"a.jpg", "b.jpg"},
                   {},
                   {"a", "c"},
                   {"a.jpg", "c.jpg=b.jpg"},
                   1,
                   0,
                   1},
        RenameCase{
            "chinese_spaces_quotes_and_dots",
            {"照片 一.jpg", "it's \"q\".tar.gz", "无后缀"},
            {},
            {"旅行 \"第1天\"", "it's.v2", "新 名字"},
            {"旅行 \"第1天\".jpg=照片 一.jpg", "it's.v2.gz=it's \"q\".tar.gz", "新 名字=无后缀"},
            3,
            0},
        RenameCase{"hostile_names_are_refused_per_file",
                   {"a.txt", "b.txt", "c", "d", "e.txt", "f.txt", "g.txt"},
                   {},
                   {"../escape", "sub/x", ".", "..", QString("nul") + QChar(0) + "x", "/abs", "ok"},
                   {"a.txt", "b.txt", "c", "d", "e.txt", "f.txt", "ok.txt=g.txt"},
                   1,
                   6},
        RenameCase{"source_gone_from_disk",
                   {"a.jpg"},
                   {"ghost.jpg", "a.jpg"},
                   {"x", "y"},
                   {"y.jpg=a.jpg"},
                   1,
                   1}));

// The list check runs before any file is touched: an empty source list and three sources against
// two targets each come back with their message, and the closing snapshot shows the folder as it
// was made.
TEST(RenameAllChecks, EmptyOrMismatchedListsTouchNothing) {
  TTempFolder folder;
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg", "c.jpg"});
  TRenamePlan plan;
  EXPECT_EQ(CheckRenameLists({}, {}), TRenameCheck::EmptySource);
  EXPECT_EQ(CheckRenameLists({"a.jpg", "b.jpg", "c.jpg"}, {"x", "y"}), TRenameCheck::CountMismatch);
  EXPECT_EQ(CheckRenameLists({"a.jpg"}, {"x"}), TRenameCheck::Ready);
  EXPECT_EQ(RenameAll(folder.Path(), {}, {}, plan).Error(), "源文件列表为空！");
  EXPECT_EQ(RenameAll(folder.Path(), {"a.jpg", "b.jpg", "c.jpg"}, {"x", "y"}, plan).Error(),
            "源文件和新文件数目不同!");
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.jpg", "b.jpg", "c.jpg"}));
}

// Each of the four moves ends in a different state. a.jpg claims x.jpg, so b.jpg wanting the same
// name is the Duplicate; z.jpg is on disk but not in the list, so c.jpg gets Exists; the slash in
// "a/b" makes the last one BadName.
TEST(RenamePlanPreview, PlansWithoutTouchingAndMarksConflicts) {
  TTempFolder folder;
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg", "c.jpg", "z.jpg", "w.jpg"});
  const TRenamePlan plan = TRenamePlan::ForRenameAll(
      folder.Path(), {"a.jpg", "b.jpg", "c.jpg", "w.jpg"}, {"x", "x", "z", "a/b"});
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.jpg", "b.jpg", "c.jpg", "z.jpg", "w.jpg"}));
  // Has to be an ASSERT: the lines below index moves 0 to 3 and would read past the end of a
  // shorter plan.
  ASSERT_EQ(plan.moves.size(), 4);
  EXPECT_EQ(plan.moves[0].to, "x.jpg");
  EXPECT_EQ(plan.moves[0].state, TMoveState::Pending);
  EXPECT_EQ(plan.moves[1].state, TMoveState::Duplicate);
  EXPECT_EQ(plan.moves[2].state, TMoveState::Exists);
  EXPECT_EQ(plan.moves[3].state, TMoveState::BadName);
}

// The number goes between base and extension, and counting starts at 1: "x" finds x and x_1 taken
// and becomes x_2, y.png becomes y_1.png. A folder occupies a name like a file does. For ".hidden"
// the whole name counts as the extension, so the base is empty and the result is "_1.hidden".
TEST(UniqueFileNameTable, FirstFreeCandidate) {
  TTempFolder folder;
  MakeFiles(folder.Path(), {"x", "x_1", "y.png", "sub/", ".hidden"});
  const struct {
    QString name, expected;
  } cases[] = {{"free", "free"},  {"x", "x_2"},     {"y.png", "y_1.png"},
               {"y", "y"},        {"sub", "sub_1"}, {".hidden", "_1.hidden"},
               {"a.b.c", "a.b.c"}};
  for (const auto &c : cases)
    EXPECT_EQ(UniqueFileName(folder.Path() + c.name), folder.Path() + c.expected)
        << c.name.toStdString();
}

// Matching ignores ASCII case, so file.dat and FILE2.DAT both lose their ending, and just the last
// extension goes: x.Dat.dat becomes x.Dat. Files that do not match get no move at all, which is
// why keep.txt appears in neither count.
TEST(KillSuffix, StripsMatchingExtensionsOnly) {
  TTempFolder folder;
  MakeFiles(folder.Path(),
            {"file.dat", "FILE2.DAT", "keep.txt", "x.Dat.dat", "blocked.dat", "blocked"});
  const QStringList sources{"FILE2.DAT", "blocked",  "blocked.dat",
                            "file.dat",  "keep.txt", "x.Dat.dat"};
  // KillSuffixExt puts its own dot in front, so ".dat" turns into "..DAT", which no extension here
  // equals. "dat" turns into ".DAT" and matches.
  TRenamePlan none = TRenamePlan::ForKillSuffix(folder.Path(), sources, KillSuffixExt(".dat"));
  EXPECT_TRUE(none.moves.isEmpty()); // with the dot typed, nothing matches

  TRenamePlan plan = TRenamePlan::ForKillSuffix(folder.Path(), sources, KillSuffixExt("dat"));
  plan.Run();
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"file=file.dat", "FILE2=FILE2.DAT", "keep.txt",
                                               "x.Dat=x.Dat.dat", "blocked.dat", "blocked"}));
  EXPECT_EQ(plan.Renamed(), 3);
  // The one refusal is blocked.dat: its shortened name "blocked" already belongs to another file,
  // and here no number is added to get round that.
  EXPECT_EQ(plan.Refused(), 1);
}

// Without the suffix these names become "", "." and "..", which are the three values
// IsAcceptableName turns down besides names with a slash or NUL. Each move must end as BadName and
// leave its file alone.
TEST(KillSuffix, NameThatWouldBecomeDotsOrEmptyIsRefused) {
  TTempFolder folder;
  MakeFiles(folder.Path(), {".dat", "..dat", "...dat"});
  TRenamePlan plan =
      TRenamePlan::ForKillSuffix(folder.Path(), {"...dat", "..dat", ".dat"}, KillSuffixExt("dat"));
  plan.Run();
  EXPECT_EQ(Snapshot(folder.Path()), Expected({".dat", "..dat", "...dat"}));
  EXPECT_EQ(plan.Count(TMoveState::BadName), 3);
}

// The journal lets every rename be put back, also swaps and cycles.
TEST(UndoJournal, PutsBackEveryNameOfTheLastCommand) {
  // The journal goes into a folder of its own, so that it does not turn up as an extra entry in
  // the snapshots of the renamed files.
  TTempFolder app, folder;
  MakeFiles(folder.Path(), {"a.txt", "b.txt", "c.txt", "other"});
  const QString journal = JournalFilePath(app.Path());
  TRenamePlan plan;
  ASSERT_TRUE(
      RenameAll(folder.Path(), {"a.txt", "b.txt", "c.txt"}, {"b", "c", "a"}, plan, journal));
  ASSERT_EQ(plan.Renamed(), 3);
  TRenameJournal saved;
  ASSERT_TRUE(TRenameJournal::Load(journal, saved));
  EXPECT_EQ(saved.folder, folder.Path());
  EXPECT_EQ(saved.kind, "rename");
  EXPECT_EQ(saved.moves.size(), 3);

  TRenamePlan undo;
  ASSERT_TRUE(UndoLast(journal, undo));
  EXPECT_EQ(undo.Renamed(), 3);
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.txt", "b.txt", "c.txt", "other"}));
  // An undo that put everything back removes the journal. The second UndoLast therefore finds
  // nothing to undo and returns false, rather than running the same moves again.
  EXPECT_FALSE(QFile::exists(journal));
  EXPECT_FALSE(UndoLast(journal, undo));
}

// An undo may succeed in part. y.jpg goes back to b.jpg, while x.jpg cannot because a.jpg is
// occupied again; UndoLast still returns true, and the journal shrinks to the one move left over.
TEST(UndoJournal, BlockedUndoStaysInTheJournalForAnotherTry) {
  TTempFolder app, folder;
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg"});
  const QString journal = JournalFilePath(app.Path());
  TRenamePlan plan;
  ASSERT_TRUE(RenameAll(folder.Path(), {"a.jpg", "b.jpg"}, {"x", "y"}, plan, journal));
  MakeFiles(folder.Path(), {"a.jpg"}); // someone made a new a.jpg meanwhile

  TRenamePlan undo;
  ASSERT_TRUE(UndoLast(journal, undo));
  EXPECT_EQ(undo.Renamed(), 1);
  EXPECT_EQ(undo.Refused(), 1);
  // MakeFiles gave the newcomer the text "content of a.jpg" too, so a.jpg and x.jpg are expected
  // with equal contents here. It is the presence of both names that shows neither was overwritten.
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.jpg", "x.jpg=a.jpg", "b.jpg"}));
  TRenameJournal rest;
  ASSERT_TRUE(TRenameJournal::Load(journal, rest));
  ASSERT_EQ(rest.moves.size(), 1);
  // A journal pair is (original name, name given), so undoing goes from second to first.
  EXPECT_EQ(rest.moves[0], std::make_pair(QString("a.jpg"), QString("x.jpg")));

  // With the name free again, the remaining move can run on the second try, and the journal goes
  // once it is empty.
  QFile::rename(folder.Path() + "a.jpg", folder.Path() + "new.jpg");
  ASSERT_TRUE(UndoLast(journal, undo));
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.jpg", "new.jpg=a.jpg", "b.jpg"}));
  EXPECT_FALSE(QFile::exists(journal));
}

// The second command renames nothing, so it must not replace the journal of the first. If it did,
// the rename of a.jpg to x.jpg could no longer be undone.
TEST(UndoJournal, NothingRenamedKeepsThePreviousJournal) {
  TTempFolder app, folder;
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg"});
  const QString journal = JournalFilePath(app.Path());
  TRenamePlan plan;
  ASSERT_TRUE(RenameAll(folder.Path(), {"a.jpg"}, {"x"}, plan, journal));
  // The bare name "x" is free, so no number is added, but x.jpg is there from the first command
  // and the move is refused. RenameAll still returns true.
  ASSERT_TRUE(RenameAll(folder.Path(), {"b.jpg"}, {"x"}, plan, journal)); // refused: x.jpg exists
  TRenameJournal saved;
  ASSERT_TRUE(TRenameJournal::Load(journal, saved));
  ASSERT_EQ(saved.moves.size(), 1);
  EXPECT_EQ(saved.moves[0].first, "a.jpg");
}

// A cycle whose middle step fails is rolled back: every file keeps its name.
TEST(CycleFailure, RollsBackWhenAStepFails) {
  TTempFolder folder, elsewhere;
  MakeFiles(folder.Path(), {"a.txt", "b.txt", "c.txt"});
  // a to b, b to c and c to a form a closed ring: no step has a free target at the start, so one
  // file has to step aside under a temporary name first.
  TRenamePlan plan =
      TRenamePlan::ForRenameAll(folder.Path(), {"a.txt", "b.txt", "c.txt"}, {"b", "c", "a"});
  // Just before b.txt is renamed, someone moves it away: that step fails.
  plan.Run([&](int, const QString &from) {
    // The callback runs before the step it announces, which makes it the place to interfere. b.txt
    // goes to a second folder so that it does not show in the snapshot of the first.
    if (from == "b.txt")
      QFile::rename(folder.Path() + "b.txt", elsewhere.Path() + "b.txt");
  });
  EXPECT_EQ(Snapshot(folder.Path()), Expected({"a.txt", "c.txt"}));
  EXPECT_EQ(plan.Renamed(), 0);
  // A cycle stands or falls as one: a single failed step marks all three moves Failed, including
  // those already made and then taken back.
  EXPECT_EQ(plan.Count(TMoveState::Failed), 3);
}

// Both ways are blocked in this swap. b.txt cannot become a.txt because the new file holds that
// name, and for the same reason the first file cannot return to it. The run must then leave it
// under the temporary name instead of overwriting the newcomer.
TEST(CycleFailure, FileThatCannotGoBackKeepsItsTemporaryName) {
  TTempFolder folder;
  MakeFiles(folder.Path(), {"a.txt", "b.txt"});
  TRenamePlan plan = TRenamePlan::ForRenameAll(folder.Path(), {"a.txt", "b.txt"}, {"b", "a"});
  // a.txt goes to a temporary name first; an intruder then takes "a.txt".
  plan.Run([&](int, const QString &from) {
    if (from == "b.txt")
      MakeFiles(folder.Path(), {"a.txt"});
  });
  const auto files = Snapshot(folder.Path());
  EXPECT_EQ(files.value("b.txt"), ContentOf("b.txt"));
  EXPECT_EQ(files.value("a.txt"), ContentOf("a.txt")); // the intruder
  // b.txt, the new a.txt and the stranded file: with two entries, one of them would have been
  // overwritten.
  ASSERT_EQ(files.size(), 3);
  // For a stranded move the plan's target is changed to the temporary name, so the caller can tell
  // where the file is now.
  const QString temp = plan.moves[0].to;
  EXPECT_EQ(plan.moves[0].state, TMoveState::Stranded);
  EXPECT_TRUE(temp.startsWith(".ReName-"));
  EXPECT_EQ(files.value(temp), ContentOf("a.txt")); // the original a.txt, not lost
  // Although the swap failed, one file did change its name on disk, and Completed() holds one
  // entry.
  EXPECT_EQ(plan.Completed().size(), 1);
}

// Random lists full of collisions: whatever happens, every file is still
// there with its own content, and the undo restores the folder exactly.
TEST(HostileNames, RandomListsNeverLoseOrOverwriteAFile) {
  // A fixed seed gives the same draws on each run, so the round number in a failure message leads
  // back to the same lists.
  QRandomGenerator random(20261231);
  // The pool is small so that collisions are frequent. The empty name, the dots and "d/e" can be
  // drawn as targets but are filtered out when files are made; "c" is listed twice and so comes up
  // twice as often.
  const QStringList pool{"a", "b",  "c",   "a.jpg", "b.jpg",    "c",   "x",     "x_1",  "",
                         ".", "..", "d/e", "名字",  "名字.jpg", "a b", "\"q\"", "c.txt"};
  for (int round = 0; round < 150; ++round) {
    TTempFolder app, folder;
    QStringList files;
    const int count = 1 + int(random.bounded(7));
    for (int i = 0; i < count; ++i) {
      QString name = pool[random.bounded(int(pool.size()))];
      // Unfit and repeated names are dropped without a new draw, so a round has between none and
      // seven files.
      if (!IsAcceptableName(name) || files.contains(name))
        continue;
      files.append(name);
    }
    // All draws may have been dropped, for example a single draw of "". RenameAll reports an empty
    // source list as an error, which would fail the ASSERT below without showing anything about
    // renaming.
    if (files.isEmpty())
      continue;
    MakeFiles(folder.Path(), files);
    const auto before = Snapshot(folder.Path());
    QStringList sources = files;
    // Shuffled so that the order of the list is independent of the order in which the files were
    // made.
    std::shuffle(sources.begin(), sources.end(), random);
    QStringList targets;
    for (int i = 0; i < sources.size(); ++i)
      targets.append(pool[random.bounded(int(pool.size()))]);

    TRenamePlan plan;
    const QString journal = JournalFilePath(app.Path());
    ASSERT_TRUE(RenameAll(folder.Path(), sources, targets, plan, journal));
    const auto after = Snapshot(folder.Path());
    // QMap returns values in key order, and renaming changes the keys. Sorting both lists compares
    // the contents alone; since each file's content is distinct, equal lists mean that none was
    // lost, doubled or overwritten.
    QList<QByteArray> contentsBefore = before.values(), contentsAfter = after.values();
    std::sort(contentsBefore.begin(), contentsBefore.end());
    std::sort(contentsAfter.begin(), contentsAfter.end());
    ASSERT_EQ(contentsAfter, contentsBefore) << "round " << round;
    // Each source must land in exactly one of the three counts.
    EXPECT_EQ(plan.Renamed() + plan.Unchanged() + plan.Refused(), sources.size());

    TRenamePlan undo;
    // The result is not checked on purpose of the rounds where nothing was renamed: they leave no
    // journal, so UndoLast returns false, yet the folder must equal its first snapshot all the
    // same.
    UndoLast(journal, undo);
    ASSERT_EQ(Snapshot(folder.Path()), before) << "round " << round;
  }
}

// CR LF counts as one break, otherwise "a\r\nb" would gain an empty line in the middle. A break
// ends a line rather than starting one: "\r\n" is one empty line, while an empty text has none.
// Empty lines inside must survive, because lines are paired with files by position.
TEST(NameFile, LinesTable) {
  const struct {
    QString text;
    QStringList lines;
  } cases[] = {{"", {}},
               {"a\r\nb\r\n", {"a", "b"}},
               {"a\r\nb", {"a", "b"}},
               {"a\nb\rc", {"a", "b", "c"}},
               {"\r\n", {""}},
               {"a\r\n\r\nb", {"a", "", "b"}}};
  for (const auto &c : cases)
    EXPECT_EQ(SplitNameLines(c.text), c.lines) << c.text.toStdString();
  EXPECT_EQ(NameFileText({"a", "", "名"}), QString("a\r\n\r\n名\r\n"));
}

TEST(NameFile, SavesAtomicallyReadsUtf8AndGbk) {
  TTempFolder app;
  // "new folder" does not exist yet, so this also shows that saving creates it.
  const QString file = NameFilePath(app.Path() + "new folder/");
  ASSERT_TRUE(SaveNameFile(file, {"甲", "b.tar"}));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Names that read back unchanged as plain UTF-8 are written without a byte-order mark, so the
  // bytes match exactly.
  EXPECT_EQ(f.readAll(), QString("甲\r\nb.tar\r\n").toUtf8());
  QStringList lines;
  ASSERT_TRUE(ReadNameFile(file, lines));
  EXPECT_EQ(lines, QStringList({"甲", "b.tar"}));

  // A name file from an older copy, in GBK.
  QStringEncoder gbk("GBK");
  // GBK is not one of Qt's built-in converters, so whether an encoder can be made depends on the
  // Qt build. Stopping here tells that apart from a fault in reading.
  ASSERT_TRUE(gbk.isValid());
  const QByteArray old = gbk.encode(QString("照片\r\n旅行\r\n"));
  QFile g(app.Path() + "old.dat");
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.write(old);
  g.close();
  ASSERT_TRUE(ReadNameFile(app.Path() + "old.dat", lines));
  EXPECT_EQ(lines, QStringList({"照片", "旅行"}));

  // What was read is saved so that it reads back: U+FFFD runs (bytes a file
  // could not decode) look like GBK in UTF-8 and get a byte-order mark.
  for (const QByteArray &bytes : {QByteArray("\xEF\xBB\xBF"
                                             "a/b\xF3\xF5\xD1\xCA\r\n.\r\n"),
                                  QByteArray("\xFE\xFF\xDA\x24\xD2\x45\x00\x41", 8)}) {
    // The second sample contains a zero byte, which is why its length is given: built from the
    // literal alone, the array would end there.
    QFile h(app.Path() + "odd.dat");
    ASSERT_TRUE(h.open(QIODevice::WriteOnly | QIODevice::Truncate));
    h.write(bytes);
    h.close();
    QStringList read, again;
    ASSERT_TRUE(ReadNameFile(h.fileName(), read));
    ASSERT_TRUE(SaveNameFile(h.fileName(), read));
    ASSERT_TRUE(ReadNameFile(h.fileName(), again));
    // The promise is about lines, not bytes: the saved file may differ from the sample, for
    // instance by a mark, as long as it reads back to the same list.
    EXPECT_EQ(again, read);
  }

  EXPECT_FALSE(ReadNameFile(app.Path() + "missing.dat", lines));
  // The program folder is a file: the save fails and says so.
  MakeFiles(app.Path(), {"blocker"});
  // "blocker" is a file, so the folder for the name file cannot be made and saving gives up before
  // writing.
  EXPECT_FALSE(SaveNameFile(app.Path() + "blocker/NameFile.dat", {"x"}));
}

// A name file's lines on real renames: ordinary files read as before, and a
// line that is not text in the file's encoding gives a file of exactly its
// bytes.
TEST(NameFile, LinesThatAreNoTextRenameToTheirBytes) {
  QStringEncoder gbk("GBK");
  ASSERT_TRUE(gbk.isValid());
  const QByteArray zhaopian = gbk.encode(QString("照片")), lvxing = gbk.encode(QString("旅行"));
  // QStringEncoder writes no byte-order mark by default, so the lambda puts the matching one in
  // front.
  const auto utf16 = [](const QString &text, bool bigEndian) {
    QStringEncoder e(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE);
    return QByteArray(bigEndian ? "\xFE\xFF" : "\xFF\xFE") + QByteArray(e.encode(text));
  };
  // Each row pairs a file's bytes with the names it must produce. In the mixed rows the readable
  // lines settle the encoding and the others pass through as bytes. In the last row three bytes
  // follow the mark, an odd length, so the file is not taken as UTF-16: it is split as bytes and
  // the mark stays part of the name.
  const struct {
    const char *name;
    QByteArray file;
    QList<QByteArray> names; // the new names, as bytes
  } cases[] = {
      {"UTF-8", "甲\r\nb\r\n", {"甲", "b"}},
      {"GBK of an older copy", zhaopian + "\r\n" + lvxing + "\r\n", {"照片", "旅行"}},
      {"UTF-16LE", utf16("名\r\nx\r\n", false), {"名", "x"}},
      {"UTF-16BE", utf16("名\r\nx", true), {"名", "x"}},
      {"no text among UTF-8", "中文\r\n\xFF\xFE\r\n", {"中文", "\xFF\xFE"}},
      {"Latin-1 among UTF-8", "caf\xE9\r\n甲\r\n", {"caf\xE9", "甲"}},
      {"no text among GBK", zhaopian + "\r\n\xFF\xFE\r\n", {"照片", "\xFF\xFE"}},
      {"a stray byte after a UTF-8 mark",
       "\xEF\xBB\xBF"
       "a\xFF\r\nb",
       {"a\xFF", "b"}},
      {"a UTF-16 mark on what is no UTF-16", "\xFF\xFE\xFF\r\n", {"\xFF\xFE\xFF"}},
  };
  for (const auto &c : cases) {
    TTempFolder app, folder;
    QStringList sources;
    QMap<QByteArray, QByteArray> expected;
    for (qsizetype i = 0; i < c.names.size(); ++i) {
      sources << QString("s%1.txt").arg(i);
      // The sources end in .txt and keep that extension, so a line "b" must give a file "b.txt".
      // Keys are bytes because some of these names have no faithful text form.
      expected.insert(c.names[i] + ".txt", ContentOf(sources.last()));
    }
    MakeFiles(folder.Path(), sources);
    const QString file = NameFilePath(app.Path());
    ASSERT_TRUE(testsupport::WriteFile(file, c.file)) << c.name;
    QStringList lines;
    ASSERT_TRUE(ReadNameFile(file, lines)) << c.name;
    TRenamePlan plan;
    ASSERT_TRUE(RenameAll(folder.Path(), sources, lines, plan)) << c.name;
    EXPECT_EQ(RawSnapshot(folder.Path()), expected) << c.name;
    // Saved again, the lines read back the same.
    QStringList again;
    // The && fixes the order: the file is saved first and then read, so the second list comes from
    // the new bytes.
    ASSERT_TRUE(SaveNameFile(file, lines) && ReadNameFile(file, again)) << c.name;
    EXPECT_EQ(again, lines) << c.name;
    RemoveRawFiles(folder.Path());
  }
}

// Just the last extension goes, so b.tar.gz leaves "b.tar". ".bashrc" is all extension and leaves
// an empty line, which fits the renaming: an empty line plus the extension ".bashrc" gives the
// same name again.
TEST(NameFile, OldNamesDropTheLastExtension) {
  EXPECT_EQ(OldNameLines({"a.jpg", "b.tar.gz", "noext", ".bashrc", "名字.文本"}),
            QStringList({"a", "b.tar", "noext", "", "名字"}));
}

// Width is a minimum: with 3, 8 becomes "008"; with 2, 100 stays as it is; 0 pads nothing. The row
// ending at 2147483647 checks that counting stops at the largest int, and 2000000 names exceed the
// limit of 1000000.
TEST(NameSeries, Table) {
  const struct {
    QString prefix;
    int first, last, width;
    TSeriesResult result;
    QStringList names;
  } cases[] = {
      {"img", 1, 3, 0, TSeriesResult::Ok, {"img1", "img2", "img3"}},
      {"img", 8, 11, 3, TSeriesResult::Ok, {"img008", "img009", "img010", "img011"}},
      {"", 99, 101, 2, TSeriesResult::Ok, {"99", "100", "101"}},
      {"p", 5, 5, 0, TSeriesResult::Ok, {"p5"}},
      {"p", 5, 4, 0, TSeriesResult::LastBelowFirst, {}},
      {"图", 2147483646, 2147483647, 0, TSeriesResult::Ok, {"图2147483646", "图2147483647"}},
      {"p", 1, 2000000, 0, TSeriesResult::TooMany, {}},
  };
  for (const auto &c : cases) {
    // The leftover entry shows that the list is cleared in failing cases too, so a caller cannot
    // mistake old names for the new series.
    QStringList names{"stale"};
    EXPECT_EQ(BuildNameSeries(c.prefix, c.first, c.last, c.width, names), c.result)
        << c.prefix.toStdString() << c.first;
    EXPECT_EQ(names, c.names) << c.prefix.toStdString() << c.first;
  }
}

// The path holds a space, quotes and "$(x)", which would be split or altered if it were ever
// joined into a command line. The rows also fix the order of choice: the first setting wins unless
// it is blank, then xdg-open, then the editor, and that one just with a terminal.
TEST(TextEditor, FileIsAlwaysItsOwnArgument) {
  const QString file = "/opt/my app/\"quoted\" $(x)/NameFile.dat";
  const struct {
    QString visual, xdg, editor;
    bool terminal;
    QStringList command;
  } cases[] = {
      {"gedit", "/usr/bin/xdg-open", "vi", false, {"gedit", file}},
      {"\"/opt/my editor/ed\" --new-window",
       "",
       "",
       false,
       {"/opt/my editor/ed", "--new-window", file}},
      {"", "/usr/bin/xdg-open", "vi", true, {"/usr/bin/xdg-open", file}},
      {"  ", "", "mousepad -n", true, {"mousepad", "-n", file}},
      {"", "", "vi", false, {}}, // nothing would show it
      {"", "", "", true, {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TextEditorCommand(c.visual, c.xdg, c.editor, c.terminal, file), c.command)
        << c.visual.toStdString();
}

} // namespace

// The preview's plan and the run count alike: a name longer than the file
// system allows is refused before anything runs, not by the rename.
TEST(PlanCounts, PreviewAndRunAgreeAndLongNamesAreRefusedUpFront) {
  TTempFolder folder;
  MakeFiles(folder.Path(), {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  // With ".jpg" this makes 304 bytes, over the limit of 255. The next one has 251 + 4 = 255 and
  // must still pass, which pins the boundary from both sides.
  const QString longName(300, u'x');
  const QString longest(255 - 4, u'y'); // with ".jpg": exactly 255 bytes
  const QStringList sources{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
  const QStringList targets{"a", longName, longest, "名"};
  const TRenamePlan preview = TRenamePlan::ForRenameAll(folder.Path(), sources, targets);
  // The lengths above are built on this limit. In a temporary folder on a file system with another
  // limit, this line fails and explains the failures after it.
  EXPECT_EQ(preview.nameMax, 255);
  EXPECT_EQ(preview.moves[1].state, TMoveState::TooLong);
  EXPECT_EQ(preview.moves[2].state, TMoveState::Pending);
  // b.jpg is refused for its length, a.jpg already has its name, and the other two move. The run
  // below must arrive at the same numbers.
  EXPECT_EQ(preview.CountsText("将更名"), "将更名 2 个，未变 1 个，拒绝 1 个");

  TRenamePlan run;
  ASSERT_TRUE(RenameAll(folder.Path(), sources, targets, run));
  EXPECT_EQ(run.CountsText("更名"), "更名 2 个，未变 1 个，拒绝 1 个");
  EXPECT_EQ(Snapshot(folder.Path()),
            Expected({"a.jpg", "b.jpg", longest + ".jpg=c.jpg", "名.jpg=d.jpg"}));
}

// Names that are not UTF-8 (GBK from Windows copies): each file is its own
// entry, renames to a proper UTF-8 name, and the journal brings the very
// bytes back.
TEST(RawNames, GbkNamesRenameToUtf8AndUndoToTheSameBytes) {
  TTempFolder app, folder;
  const QByteArray dir = folder.Path().toUtf8();
  // The two names differ in one byte. A conversion that replaced undecodable bytes could make them
  // equal, which the ASSERT_NE below rules out.
  const QList<QByteArray> raw{"\xD6\xD0\xCE\xC4.txt", "\xD6\xD0\xCE\xC5.txt"};
  for (const QByteArray &name : raw)
    ASSERT_TRUE(QFile(QString::fromUtf8(dir + "probe")).open(QIODevice::WriteOnly) &&
                ::rename((dir + "probe").constData(), (dir + name).constData()) == 0);
  const QStringList sources{plat::NameFromBytes(raw[0]), plat::NameFromBytes(raw[1])};
  ASSERT_NE(sources[0], sources[1]);
  // The display form turns the GBK bytes into readable text, and OldNameLines then drops ".txt",
  // leaving lines as a user would see and save them.
  const QStringList targets = OldNameLines({plat::NameForDisplay(QStringView(sources[0])),
                                            plat::NameForDisplay(QStringView(sources[1]))});
  EXPECT_EQ(targets, QStringList({"中文", "中闻"}));

  const QString journal = JournalFilePath(app.Path());
  TRenamePlan plan;
  ASSERT_TRUE(RenameAll(folder.Path(), sources, targets, plan, journal));
  EXPECT_EQ(plan.Renamed(), 2);
  // The ordinary snapshot can be used here because the names are proper UTF-8 by now.
  EXPECT_EQ(Snapshot(folder.Path()).keys(), QStringList({"中文.txt", "中闻.txt"}));
  TRenameJournal saved;
  ASSERT_TRUE(TRenameJournal::Load(journal, saved));
  // The journal has to hold the old name without loss; if it stored the display form, the undo
  // would create a UTF-8 name instead of the original bytes.
  EXPECT_EQ(plat::NameToBytes(saved.moves[0].first), raw[0]);

  TRenamePlan undo;
  ASSERT_TRUE(UndoLast(journal, undo));
  EXPECT_EQ(undo.Renamed(), 2);
  // Looked up with ::stat on the raw bytes, so a file that came back under a merely similar name
  // does not count.
  for (const QByteArray &name : raw) {
    struct stat st;
    EXPECT_EQ(::stat((dir + name).constData(), &st), 0);
    ::unlink((dir + name).constData()); // Qt's own removal cannot reach them
  }
}
