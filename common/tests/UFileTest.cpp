// Listings, the series search, paths, replacing files, zip archives, pictures
// and libraries of UFile.
#include "UFile.h"
#include "PlatNames.h"
#include "TestSupport.h"
#include "UPublic.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// base() ends in a slash, so the tests can append names directly.
class Folder : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString base() const { return dir.path() + "/"; }
  // Every file holds the single byte "x", which the size and content checks further down rely on.
  void Touch(const QStringList &names) {
    for (const QString &n : names)
      ASSERT_TRUE(WriteFile(base() + n, "x"));
  }
  // Keeps the given order, so comparing with it also checks how a listing is sorted.
  QStringList Full(const QStringList &names) const {
    QStringList out;
    for (const QString &n : names)
      out.append(base() + n);
    return out;
  }
};

} // namespace

// ---- Listings ------------------------------------------------------------------

TEST_F(Folder, ListFilesSkipsFoldersAndFilters) {
  Touch({"b.avi", "A.AVI", ".hidden.avi", "c.mpg", "noext"});
  // This folder and the link below carry the wanted extension, so a filter on the name alone would
  // list them.
  QDir(dir.path()).mkpath("sub.avi");
  QDir(dir.path()).mkpath("sub/inner.avi");
  ::symlink((base() + "sub").toUtf8().constData(), (base() + "linkdir.avi").toUtf8().constData());
  // "*.*" also takes names without a dot. The order is byte-wise: "." comes before "A", and "A"
  // before "b".
  EXPECT_EQ(ListFiles(base(), "*.*"), Full({".hidden.avi", "A.AVI", "b.avi", "c.mpg", "noext"}));
  EXPECT_EQ(ListFiles(base(), ".avi"), Full({".hidden.avi", "A.AVI", "b.avi"}));
  // The order of the types does not matter: ".MPG" is asked for first, yet c.mpg comes last by
  // name.
  EXPECT_EQ(ListFilesOfTypes(base(), {".MPG", ".avi"}),
            Full({".hidden.avi", "A.AVI", "b.avi", "c.mpg"}));
  EXPECT_TRUE(ListFiles(base() + "missing/", "*.*").isEmpty());
  // An empty folder name gives an empty list and does not stand for the current folder.
  EXPECT_TRUE(ListFilesOfTypes("", {".avi"}).isEmpty());
}

// ---- Series search ------------------------------------------------------------

TEST(Series, StripCommonEnds) {
  // The common start is cut and then the common end, in both strings. "第1集" and "第12集" share "第1"
  // and "集", which leaves nothing and "2".
  struct Case {
    QString a, b, wantA, wantB;
  } cases[] = {{"Show01", "Show02", "1", "2"},   {"CD9", "CD10", "9", "10"},
               {"abc", "abc", "", ""},           {"ab", "abab", "", "ab"},
               {"PartA_x", "PartB_x", "A", "B"}, {"", "x", "", "x"},
               {"第1集", "第12集", "", "2"}};
  // A copy, because StripCommonEnds changes both of its arguments.
  for (Case c : cases) {
    StripCommonEnds(c.a, c.b);
    EXPECT_EQ(c.a, c.wantA) << c.wantA.toStdString();
    EXPECT_EQ(c.b, c.wantB);
  }
}

TEST(Series, FindFollowersTable) {
  // A follower keeps the reference's extension and sorts after it in the part that differs. For
  // CD9 and CD10 those parts are "9" and "10", and "10" sorts first, so the series ends; CD09 and
  // CD10 go on. Order alone is not enough: "02" and "3" are in order but differ in length, and
  // Show3 is left out. The reference is listed only when it is among the candidates, in the same
  // case.
  struct Case {
    const char *reference;
    QStringList candidates, want;
  } cases[] = {
      {"Show01.avi",
       {"Other.avi", "Show01.avi", "Show02.avi", "Show03.avi"},
       {"Show01.avi", "Show02.avi", "Show03.avi"}},
      {"CD9.dat", {"CD09.dat", "CD10.dat", "CD9.dat"}, {"CD9.dat"}},
      {"CD09.dat", {"CD09.dat", "CD10.dat"}, {"CD09.dat", "CD10.dat"}},
      {"PartA.mpg",
       {"Part1.mpg", "PartA.mpg", "PartB.mpg", "PartC.mpg"},
       {"PartA.mpg", "PartB.mpg", "PartC.mpg"}},
      // Lower-case b sorts after upper-case A byte-wise.
      {"PartA.mpg", {"PartA.mpg", "Partb.mpg"}, {"PartA.mpg", "Partb.mpg"}},
      // Names that differ in case only count once (AddUnique).
      {"PartA.mpg", {"PartB.mpg", "Partb.mpg"}, {"PartB.mpg"}},
      {"Clip.avi", {"Clip.avi", "Clip.mpg"}, {"Clip.avi"}},
      {"Show02.avi", {"Show01.avi", "Show02.avi", "Show3.avi"}, {"Show02.avi"}},
      {"x.avi", {"X.AVI"}, {}},
      {"PartB.mpg", {"PartA.mpg", "PartAA.mpg"}, {}},
  };
  for (const Case &c : cases) {
    QStringList result;
    FindFollowers(c.reference, c.candidates, result);
    EXPECT_EQ(result, c.want) << c.reference;
  }
  // The spelling that is already in the list stays; the second one is not added.
  QStringList result = {"SHOW02.AVI"};
  AddUnique("show02.avi", result);
  EXPECT_EQ(result, QStringList({"SHOW02.AVI"}));
}

TEST_F(Folder, FindSeriesFilesInAFolder) {
  Touch({"Show01.avi", "Show02.avi", "Show03.avi", "Other.avi", "Show04.txt", "Clip.avi",
         "Clip.mpg"});
  const QStringList ext = {".avi", ".mpg"};
  EXPECT_EQ(FindSeriesFiles({base() + "Show01.avi"}, ext),
            Full({"Show01.avi", "Show02.avi", "Show03.avi"}));
  EXPECT_EQ(FindSeriesFiles({base() + "Clip.avi"}, ext), Full({"Clip.avi"}));
  // A series starts at the file given, so Show01 is missing. The results follow the order of the
  // files asked for, which puts Other.avi last although it sorts first.
  EXPECT_EQ(FindSeriesFiles({base() + "Show02.avi", base() + "Other.avi"}, ext),
            Full({"Show02.avi", "Show03.avi", "Other.avi"}));
  // The file exists, but its type is not among the extensions, so not even the file itself is
  // returned.
  EXPECT_TRUE(FindSeriesFiles({base() + "Show04.txt"}, ext).isEmpty());
  EXPECT_TRUE(FindSeriesFiles({}, ext).isEmpty());
}

// ---- Paths ---------------------------------------------------------------------

TEST(Paths, Parts) {
  // Pure text work; none of these paths need exist. The extension runs from the last dot behind
  // the last slash, so the dot in "u.d" does not count and ".bashrc" is all extension. Folder and
  // name joined give the path again, except for a bare name: "name.mp3" would become "/name.mp3".
  struct Case {
    QString path, name, folder, ext;
  } cases[] = {
      {"/home/u/a.b.avi", "a.b.avi", "/home/u/", ".avi"},
      {"name.mp3", "name.mp3", "/", ".mp3"}, // a bare name: the separator alone
      {"/home/u/", "", "/home/u/", ""},
      {"/home/u.d/file", "file", "/home/u.d/", ""},
      {"rel/视频.RMVB", "视频.RMVB", "rel/", ".RMVB"},
      {"/.bashrc", ".bashrc", "/", ".bashrc"},
      {"", "", "/", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path.toStdString();
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path.toStdString();
    EXPECT_EQ(FileExtOf(c.path), c.ext) << c.path.toStdString();
  }
}

TEST_F(Folder, ForceFolderCreatesEveryLevel) {
  EXPECT_TRUE(ForceFolder(base() + "a/b/c/"));
  EXPECT_TRUE(QFileInfo(base() + "a/b/c").isDir());
  // A folder that is already there counts as success, with or without the closing slash.
  EXPECT_TRUE(ForceFolder(base() + "a/b/c"));
  Touch({"file"});
  // A plain file in the path cannot become a folder.
  EXPECT_FALSE(ForceFolder(base() + "file/x/"));
  EXPECT_FALSE(ForceFolder(""));
}

// ---- Queries -------------------------------------------------------------------

TEST_F(Folder, FileQueries) {
  Touch({"a.txt", ".hidden"});
  const QString f = base() + "a.txt";
  EXPECT_EQ(FileSizeOf(f), 1);
  // -1 sets a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(FileSizeOf(base() + "missing"), -1);
  EXPECT_FALSE(FileTimeOf(base() + "missing").isValid());
  const QDateTime t = FileTimeOf(f);
  EXPECT_LE(qAbs(t.secsTo(QDateTime::currentDateTime())), 5);
  // Times come in steps of two seconds, so two files must not be expected to differ by one; the
  // limit of five seconds above leaves room for the rounding.
  EXPECT_EQ(t.toSecsSinceEpoch() % 2, 0);

  EXPECT_TRUE(HasAttributes(f, faArchive));
  // Every bit asked for must be set: archive alone matches, archive with read-only does not until
  // the mode below takes the write permission away.
  EXPECT_FALSE(HasAttributes(f, faArchive | faReadOnly));
  ::chmod(f.toUtf8().constData(), 0555);
  EXPECT_TRUE(HasAttributes(f, faReadOnly | faExecutable | faArchive));
  EXPECT_TRUE(HasAttributes(base() + ".hidden", faHidden));
  EXPECT_TRUE(HasAttributes(dir.path(), faDirectory));
  // No bit is asked for, which any file would meet; the answer is still false because the file
  // must exist.
  EXPECT_FALSE(HasAttributes(base() + "missing", 0));
  EXPECT_GT(DiskFreeBytes(dir.path()), 0);
  // Other tests write meanwhile: the same file system, give or take.
  EXPECT_NEAR(double(DiskFreeBytes(base() + "not/yet/made")), double(DiskFreeBytes(dir.path())),
              double(1 << 30));
  EXPECT_NEAR(double(DiskFreeBytes("")), double(DiskFreeBytes(".")), double(1 << 30));
  // For a folder that does not exist the nearest existing parent is measured, so the space can be
  // asked for before the folder is made.
  EXPECT_EQ(DiskFreeBytes("/proc/no/such"), DiskFreeBytes("/proc"));
}

TEST_F(Folder, FileSizeOfLargeSparseFile) {
  const QString f = base() + "big";
  QFile file(f);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The cast comes before the shift because 5 GiB does not fit in 32 bits. A size cut to 32 bits
  // would read as 1 GiB, since 5 GiB is 4 GiB plus 1.
  ASSERT_TRUE(file.resize(int64_t(5) << 30)); // sparse: costs no space
  file.close();
  EXPECT_EQ(FileSizeOf(f), int64_t(5) << 30);
}

// ---- Replacing files --------------------------------------------------------------

TEST_F(Folder, CopyAndMoveOver) {
  WriteFile(base() + "src", "new");
  WriteFile(base() + "dst", "old");
  ::chmod((base() + "src").toUtf8().constData(), 0750);
  EXPECT_TRUE(CopyFileOver(base() + "src", base() + "dst"));
  EXPECT_EQ(ReadFile(base() + "dst"), "new");
  // The target takes over the source's mode together with its bytes, so a copied program can still
  // be started.
  EXPECT_EQ(QFileInfo(base() + "dst").permissions() & QFile::ExeOwner, QFile::ExeOwner);
  EXPECT_FALSE(CopyFileOver(base() + "missing", base() + "dst"));
  EXPECT_FALSE(CopyFileOver(base() + "src", base() + "nofolder/dst"));

  WriteFile(base() + "m", "moved");
  EXPECT_TRUE(MoveFileOver(base() + "m", base() + "dst"));
  EXPECT_EQ(ReadFile(base() + "dst"), "moved");
  EXPECT_FALSE(QFile::exists(base() + "m"));
  // The source went with the first move. The failure must be noticed before the target is touched,
  // and the next check finds it unchanged.
  EXPECT_FALSE(MoveFileOver(base() + "m", base() + "dst"));
  EXPECT_EQ(ReadFile(base() + "dst"), "moved");
  // Hidden names are listed too, so a temporary file left by one of the failed calls would show.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"dst", "src"}));

  // A target whose name is not UTF-8 (GBK made on Windows) is the file moved to.
  const QByteArray raw = QFile::encodeName(base()) + "\xD6\xD0\xCE\xC4";
  WriteFile(base() + "m", "moved");
  EXPECT_TRUE(MoveFileOver(base() + "m", plat::NameFromBytes(raw)));
  struct stat st {};
  // Asks with the raw bytes, so the check does not depend on the name conversion being tested.
  EXPECT_EQ(::stat(raw.constData(), &st), 0);
  ::unlink(raw.constData());
}

TEST_F(Folder, FailedMoveLeavesTheTargetIntact) {
  // A target that cannot be replaced (a folder with content stands for a file
  // in use): false, and nothing is lost.
  WriteFile(base() + "src", "new");
  Touch({"busy/inner"});
  // A file cannot be renamed over a folder that has content, so this fails even for root. The
  // source has to survive as well as the target.
  EXPECT_FALSE(MoveFileOver(base() + "src", base() + "busy"));
  EXPECT_TRUE(QFile::exists(base() + "busy/inner"));
  EXPECT_EQ(ReadFile(base() + "src"), "new");
}

TEST_F(Folder, MoveAcrossFileSystems) {
  // /dev/shm is a tmpfs; the temporary folder usually is not.
  QTemporaryDir other(QStringLiteral("/dev/shm/vidora-move-XXXXXX"));
  ASSERT_TRUE(other.isValid());
  WriteFile(base() + "src", "across");
  WriteFile(other.filePath("dst"), "old");
  // A rename cannot cross file systems, so the file is copied and its source removed.
  EXPECT_TRUE(MoveFileOver(base() + "src", other.filePath("dst")));
  EXPECT_EQ(ReadFile(other.filePath("dst")), "across");
  EXPECT_FALSE(QFile::exists(base() + "src"));
  // A read-only source whose rename fails is not copied.
  WriteFile(base() + "ro", "ro");
  ::chmod((base() + "ro").toUtf8().constData(), 0444);
  // This holds only if the two folders are on different file systems: on one, the rename itself
  // would succeed, as it needs no write permission on the file.
  EXPECT_FALSE(MoveFileOver(base() + "ro", other.filePath("dst")));
  EXPECT_EQ(ReadFile(other.filePath("dst")), "across");
}

// Tried for real: a folder of ours, a file system that takes no files (even
// from root), a missing folder and a file in the folder's place.
TEST_F(Folder, FolderWritable) {
  EXPECT_TRUE(FolderWritable(base()));
  EXPECT_TRUE(FolderWritable(dir.path()));
  // The probe file must be gone again whatever its name, so hidden entries are listed as well.
  EXPECT_TRUE(
      QDir(base()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
      << "the probe leaves nothing";
  EXPECT_FALSE(FolderWritable("/proc/"));
  EXPECT_FALSE(FolderWritable(base() + "missing/"));
  ASSERT_TRUE(WriteFile(base() + "file", "x"));
  EXPECT_FALSE(FolderWritable(base() + "file"));
}

TEST_F(Folder, WriteFileAtomicAndRenameNoReplace) {
  EXPECT_TRUE(WriteFileAtomic(base() + "f", "one"));
  ::chmod((base() + "f").toUtf8().constData(), 0640);
  // The new bytes replace the file, yet its mode must stay 0640 and not fall back to that of a
  // newly made file.
  EXPECT_TRUE(WriteFileAtomic(base() + "f", "two"));
  EXPECT_EQ(ReadFile(base() + "f"), "two");
  // Qt reports the owner's permissions twice when the owner runs the program, as Owner and as
  // User.
  EXPECT_EQ(QFileInfo(base() + "f").permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ReadUser | QFile::WriteUser |
                                                       QFile::ReadGroup);
  EXPECT_FALSE(WriteFileAtomic(base() + "no/f", "x"));
  Touch({"g"});
  // The result is an errno value, not a bool: 0 is success and EEXIST means the name is taken.
  // After the refusal both files are as before, so "f" can still be renamed below.
  EXPECT_EQ(RenameNoReplace(base() + "f", base() + "g"), EEXIST);
  EXPECT_EQ(ReadFile(base() + "g"), "x");
  EXPECT_EQ(RenameNoReplace(base() + "f", base() + "h"), 0);
  EXPECT_EQ(ReadFile(base() + "h"), "two");
}

TEST_F(Folder, WriteFileAtomicKeepsLinks) {
  // Settings kept elsewhere through a link ("App.ini", "System.ini",
  // "set.ini"): the link stays, its final target gets the bytes, and no
  // temporary file is left in either folder.
  QDir(dir.path()).mkpath("real");
  QDir(dir.path()).mkpath("app");
  WriteFile(base() + "real/App.ini", "old");
  ::chmod((base() + "real/App.ini").toUtf8().constData(), 0600);
  ::symlink("real/App.ini", (base() + "real-link").toUtf8().constData()); // relative
  ::symlink((base() + "real-link").toUtf8().constData(),
            (base() + "app/App.ini").toUtf8().constData()); // a link to a link
  // The write goes through app/App.ini and real-link to real/App.ini. Renaming a new file onto the
  // name given would put a plain file in place of the first link and leave the real settings old.
  EXPECT_TRUE(WriteIniValue(base() + "app/App.ini", "Version", "App", "1.0.0.2").Ok());
  EXPECT_TRUE(QFileInfo(base() + "app/App.ini").isSymLink());
  EXPECT_TRUE(QFileInfo(base() + "real-link").isSymLink());
  EXPECT_EQ(ReadIniValue(base() + "real/App.ini", "Version", "App", ""), "1.0.0.2");
  // The mask drops Qt's Owner bits and keeps User, Group and Other, so 0600 reads as the two User
  // flags alone.
  EXPECT_EQ(QFileInfo(base() + "real/App.ini").permissions() & 0x0777,
            QFile::ReadUser | QFile::WriteUser);
  // System is needed to list a link whose target is missing; without it a broken link would go
  // unseen.
  EXPECT_EQ(QDir(base() + "app").entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList({"App.ini"}));
  EXPECT_EQ(QDir(base() + "real").entryList(QDir::Files | QDir::Hidden), QStringList({"App.ini"}));

  // A dangling link creates the file it names; a loop of links is refused.
  ::symlink("made.ini", (base() + "dangling").toUtf8().constData());
  EXPECT_TRUE(WriteFileAtomic(base() + "dangling", "new"));
  EXPECT_TRUE(QFileInfo(base() + "dangling").isSymLink());
  EXPECT_EQ(ReadFile(base() + "made.ini"), "new");
  ::symlink("loop-b", (base() + "loop-a").toUtf8().constData());
  ::symlink("loop-a", (base() + "loop-b").toUtf8().constData());
  // Each link names the other, so there is no final target. The call must give up instead of
  // following them for ever or replacing a link.
  EXPECT_FALSE(WriteFileAtomic(base() + "loop-a", "x"));
  EXPECT_TRUE(QFileInfo(base() + "loop-a").isSymLink());
}

// ---- Zip archives -------------------------------------------------------------------

namespace {

// The mode includes the file type, so 0120777 makes an entry a symbolic link, with "data" as its
// target.
struct Entry {
  QByteArray name;
  QByteArray data;
  mode_t mode = 0;  // 0: no Unix attributes stored
  bool utf8 = true; // false: the raw name without the UTF-8 flag
  bool folder = false;
};

// Builds an archive with libzip itself, hostile entries included.
bool MakeZip(const QString &path, const std::vector<Entry> &entries) {
  int err = 0;
  // ZIP_TRUNCATE drops what an existing archive holds, so the result contains just the entries
  // given.
  zip_t *za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za)
    return false;
  for (const Entry &e : entries) {
    zip_int64_t idx;
    const zip_flags_t enc = e.utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW;
    if (e.folder) {
      idx = zip_dir_add(za, e.name.constData(), enc);
    } else {
      // The source points at the entry's bytes without copying them, and libzip reads them in
      // zip_close. The entries must therefore stay alive and unchanged until then.
      zip_source_t *src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
      idx = zip_file_add(za, e.name.constData(), src, enc | ZIP_FL_OVERWRITE);
      // zip_file_add takes the source over only when it succeeds; after a failure it still belongs
      // to the caller.
      if (idx < 0)
        zip_source_free(src);
    }
    if (idx < 0)
      return false;
    // Unix modes sit in the upper 16 bits of the attributes: 0100644 is 0x81A4 and is stored as
    // 0x81A40000. The system tag tells a reader to take them that way.
    if (e.mode)
      zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                       zip_uint32_t(e.mode) << 16);
  }
  // Nothing is written before this call, so its result decides whether there is an archive.
  return zip_close(za) == 0;
}

} // namespace

// The archive and out/ lie side by side in the temporary folder, so an entry that climbs one level
// out of out/ lands where Outside() finds it.
class Unzip : public Folder {
protected:
  QString out() const { return base() + "out/"; }
  QString zip() const { return base() + "a.zip"; }
  // Every file below dir except the archive and out/.
  QStringList Outside() const {
    QStringList found;
    QDirIterator it(dir.path(),
                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString p = it.next();
      // out() ends in a slash and the iterator's paths do not, hence the added "/" to skip the
      // folder itself. "outside" is left out because tests put it there as a witness.
      if (p != zip() && !p.startsWith(out()) && p + "/" != out() && p != base() + "outside")
        found.append(p.mid(base().size()));
    }
    return found;
  }
};

TEST_F(Unzip, ExtractsFoldersOverwritesAndAppliesModes) {
  // 0106777 also carries set-gid and group write, and 0755 is what remains. "bin" and "中文" have no
  // entries of their own, so the missing folders must be made on the way.
  ASSERT_TRUE(MakeZip(zip(), {{"docs/", "", 0, true, true},
                              {"docs/readme.txt", "hello", 0100644},
                              {"bin/tool", "#!/bin/sh\n", 0106777}, // set-uid and o+w dropped
                              {"plain.dat", "p"},
                              {"中文/名字.txt", "utf8"}}));
  ForceFolder(out());
  // Longer than the new content "p", so any rest of the old file would show.
  WriteFile(out() + "plain.dat", "old contents");
  EXPECT_TRUE(UnzipAll(out(), zip()));
  EXPECT_EQ(ReadFile(out() + "docs/readme.txt"), "hello");
  EXPECT_EQ(ReadFile(out() + "plain.dat"), "p");
  EXPECT_EQ(ReadFile(out() + "中文/名字.txt"), "utf8");
  struct stat st;
  ASSERT_EQ(::stat((out() + "bin/tool").toUtf8().constData(), &st), 0);
  // 07777 keeps the set-uid and set-gid bits in the comparison; 0777 would hide them.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(UnzipAll(out(), base() + "missing.zip"));
  WriteFile(base() + "bad.zip", "not a zip");
  EXPECT_FALSE(UnzipAll(out(), base() + "bad.zip"));
}

TEST_F(Unzip, GbkNamesWithoutUtf8Flag) {
  // "视频/说明.txt" in GBK, stored raw
  ASSERT_TRUE(MakeZip(zip(), {{"\xCA\xD3\xC6\xB5/\xCB\xB5\xC3\xF7.txt", "gbk", 0, false}}));
  EXPECT_TRUE(UnzipAll(out(), zip()));
  // Without the flag the name is read as GBK, two bytes to a character: CA D3 C6 B5 gives "视频".
  // The slash between the parts still makes a folder.
  EXPECT_EQ(ReadFile(out() + "视频/说明.txt"), "gbk");
}

TEST_F(Unzip, HostileEntriesWriteNothingOutside) {
  ASSERT_TRUE(WriteFile(base() + "outside", "keep"));
  // Five ways out: ".." at the start, ".." further in, a backslash as separator, an absolute path,
  // and a link with a later entry written through it. The process number keeps the absolute name
  // apart from that of a test running at the same time. "good.txt" stands among them to show that
  // a refused entry does not stop the others, though the result is false.
  ASSERT_TRUE(MakeZip(zip(), {{"../evil", "x"},
                              {"a/../../evil2", "x"},
                              {"..\\evil3", "x"},
                              {"/tmp/vidora-absolute-" + QByteArray::number(getpid()), "x"},
                              {"link", "../outside", 0120777},
                              {"good.txt", "fine"},
                              {"link/through", "x"}}));
  EXPECT_FALSE(UnzipAll(out(), zip()));
  EXPECT_EQ(ReadFile(out() + "good.txt"), "fine");
  EXPECT_FALSE(QFileInfo(out() + "link").isSymLink());
  EXPECT_EQ(ReadFile(base() + "outside"), "keep");
  EXPECT_FALSE(QFile::exists("/tmp/vidora-absolute-" + QString::number(getpid())));
  EXPECT_TRUE(Outside().isEmpty()) << Outside().join(" ").toStdString();
}

TEST_F(Unzip, ExistingLinkInTheTargetIsNotFollowed) {
  // A link placed in the target folder before (not by the archive) must not
  // carry an entry out of it.
  ForceFolder(out());
  ForceFolder(base() + "elsewhere/");
  ::symlink((base() + "elsewhere").toUtf8().constData(), (out() + "sub").toUtf8().constData());
  ::symlink((base() + "outside").toUtf8().constData(), (out() + "file").toUtf8().constData());
  WriteFile(base() + "outside", "keep");
  // The link is a folder level for the first entry and the final name for the second. Only the
  // first is refused, and it alone makes the result false; the second is still extracted.
  ASSERT_TRUE(MakeZip(zip(), {{"sub/x.txt", "x"}, {"file", "replaced"}}));
  EXPECT_FALSE(UnzipAll(out(), zip()));
  EXPECT_FALSE(QFile::exists(base() + "elsewhere/x.txt"));
  EXPECT_EQ(ReadFile(base() + "outside"), "keep");
  EXPECT_EQ(ReadFile(out() + "file"), "replaced"); // the link itself was replaced
  EXPECT_FALSE(QFileInfo(out() + "file").isSymLink());
}

TEST_F(Unzip, SizeCapStopsBombs) {
  const QByteArray zeros(4 << 20, '\0'); // compresses to a few KiB
  ASSERT_TRUE(MakeZip(zip(), {{"small.txt", "ok"}, {"bomb1", zeros}, {"bomb2", zeros}}));
  // The archive stays small, so a limit on its packed size would not stop what comes out of it.
  EXPECT_LT(QFileInfo(zip()).size(), 100000);
  // The limit is for all files together. "ok" and bomb1 make 4194306 bytes, below the 4194404
  // allowed; bomb2 would double that. Files finished before the limit stay.
  EXPECT_FALSE(UnzipAll(out(), zip(), (4 << 20) + 100));
  EXPECT_EQ(ReadFile(out() + "small.txt"), "ok");
  EXPECT_EQ(FileSizeOf(out() + "bomb1"), 4 << 20);
  EXPECT_FALSE(QFile::exists(out() + "bomb2"));
  EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporaries
}

TEST_F(Unzip, LimitsCountRealBytesAgainstRatioAndFreeSpace) {
  // 20 MiB of zeros packs into a few KiB: past 16 MiB the ratio bound stops
  // it, with nothing half-written left; below 16 MiB it is fine.
  const QByteArray zeros(20 << 20, '\0');
  ASSERT_TRUE(MakeZip(zip(), {{"small.txt", "ok"}, {"zeros.bin", zeros}, {"after.txt", "a"}}));
  TUnzipLimits limits;
  limits.RatioFrom = 16 << 20;
  // Deflate packs zeros about a thousand to one, far past 200, so the ratio fails as soon as it is
  // looked at.
  limits.MaxRatio = 200;
  QString why;
  EXPECT_FALSE(UnzipAll(out(), zip(), limits, &why));
  EXPECT_TRUE(why.contains("200")) << why.toStdString();
  EXPECT_EQ(ReadFile(out() + "small.txt"), "ok");
  EXPECT_FALSE(QFile::exists(out() + "zeros.bin"));
  EXPECT_FALSE(QFile::exists(out() + "after.txt")); // nothing further once a bound is hit
  EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{"small.txt"});
  // The whole content is about 20 MiB and never reaches 32, so the ratio is not looked at. The
  // same archive now passes, which shows that nothing else had stopped it.
  limits.RatioFrom = 32 << 20;
  EXPECT_TRUE(UnzipAll(out(), zip(), limits, &why)) << why.toStdString();
  EXPECT_EQ(FileSizeOf(out() + "zeros.bin"), 20 << 20);

  // A reserve of free space the extraction may not eat into.
  ASSERT_TRUE(QDir(out()).removeRecursively());
  TUnzipLimits reserve;
  // Keeps all but 8 MiB of what is free now, so the 20 MiB file must run into the reserve. The old
  // output is removed first, because its space counts as free and a zeros.bin left over would
  // spoil the last check.
  reserve.KeepFreeBytes = DiskFreeBytes(base()) - (8 << 20);
  EXPECT_FALSE(UnzipAll(out(), zip(), reserve, &why));
  EXPECT_TRUE(why.contains(QStringLiteral("剩余空间"))) << why.toStdString();
  EXPECT_FALSE(QFile::exists(out() + "zeros.bin"));
}

TEST_F(Folder, MoveFileIntoFolderNeverFollowsLinks) {
  const QString app = base() + "app/";
  QDir().mkpath(app + "lib");
  QDir().mkpath(base() + "outside");
  WriteFile(base() + "outside/victim", "victim");
  // A successful move uses the source up, so each call writes it anew and returns its path.
  auto source = [&](const QByteArray &bytes) {
    WriteFile(base() + "src", bytes);
    return base() + "src";
  };
  QString why;
  // Missing levels are created; an existing file is replaced.
  EXPECT_TRUE(MoveFileIntoFolder(source("one"), app, "new/deep/file.txt", &why));
  EXPECT_EQ(ReadFile(app + "new/deep/file.txt"), "one");
  EXPECT_TRUE(MoveFileIntoFolder(source("two"), app, "new/deep/file.txt", &why));
  EXPECT_EQ(ReadFile(app + "new/deep/file.txt"), "two");

  // A final link that leaves the folder is refused and left alone.
  ::symlink((base() + "outside/victim").toUtf8().constData(),
            (app + "KxPlayer").toUtf8().constData());
  // The target of this link lies outside the folder. It is neither followed nor replaced, and the
  // reason given has to name the link.
  EXPECT_FALSE(MoveFileIntoFolder(source("evil"), app, "KxPlayer", &why));
  EXPECT_TRUE(why.contains(QStringLiteral("链接"))) << why.toStdString();
  EXPECT_EQ(ReadFile(base() + "outside/victim"), "victim");
  EXPECT_TRUE(QFileInfo(app + "KxPlayer").isSymLink());
  // A folder level that is a link is refused even when it points inside.
  ::symlink((base() + "outside").toUtf8().constData(), (app + "plugins").toUtf8().constData());
  ::symlink("lib", (app + "lib2").toUtf8().constData());
  EXPECT_FALSE(MoveFileIntoFolder(source("evil"), app, "plugins/victim", &why));
  // lib2 leads to lib in the same folder and is refused all the same: for a folder level it counts
  // that it is a link, not where it goes.
  EXPECT_FALSE(MoveFileIntoFolder(source("evil"), app, "lib2/x.so", &why));
  EXPECT_EQ(ReadFile(base() + "outside/victim"), "victim");
  EXPECT_FALSE(QFile::exists(app + "lib/x.so"));
  // A final link inside the folder: the link is replaced, not its target.
  WriteFile(app + "lib/libx.so.1", "old library");
  ::symlink("libx.so.1", (app + "lib/libx.so").toUtf8().constData());
  // Unlike KxPlayer, this link stays inside the folder, so its name may be taken by the new file.
  // Writing through it would have changed libx.so.1 as well.
  EXPECT_TRUE(MoveFileIntoFolder(source("new library"), app, "lib/libx.so", &why));
  EXPECT_FALSE(QFileInfo(app + "lib/libx.so").isSymLink());
  EXPECT_EQ(ReadFile(app + "lib/libx.so"), "new library");
  EXPECT_EQ(ReadFile(app + "lib/libx.so.1"), "old library");
  // The name must be relative, not empty and without a way up, even where the ".." comes after a
  // folder.
  for (const char *bad : {"../escape", "/abs", "a/../../b", ""})
    EXPECT_FALSE(MoveFileIntoFolder(source("x"), app, bad, &why)) << bad;
  EXPECT_EQ(QDir(base() + "outside").entryList(QDir::Files), QStringList{"victim"});

  // Across file systems the file is copied into the opened folder.
  QTemporaryDir shm(QStringLiteral("/dev/shm/vidora-into-XXXXXX"));
  ASSERT_TRUE(shm.isValid());
  WriteFile(shm.filePath("far"), "far away");
  EXPECT_TRUE(MoveFileIntoFolder(shm.filePath("far"), app, "new/far.txt", &why))
      << why.toStdString();
  EXPECT_EQ(ReadFile(app + "new/far.txt"), "far away");
  // The copy has to end like a move, with the source gone and, as the next check shows, no
  // temporary file beside the target.
  EXPECT_FALSE(QFile::exists(shm.filePath("far")));
  EXPECT_EQ(QDir(app + "new").entryList(QDir::Files | QDir::Hidden), QStringList{"far.txt"});
}

// ---- Pictures, libraries, the file manager ----------------------------------------

TEST_F(Folder, BmpToJpeg) {
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(QColor(200, 30, 30));
  ASSERT_TRUE(img.save(base() + "shot.bmp", "BMP"));
  EXPECT_TRUE(BmpToJpeg(base() + "shot.bmp", base() + "shot.jpg"));
  QImage jpg;
  ASSERT_TRUE(jpg.load(base() + "shot.jpg", "JPEG"));
  EXPECT_EQ(jpg.size(), QSize(64, 48));
  // JPEG does not keep colours exactly, so red may be off by up to 12.
  EXPECT_NEAR(qRed(jpg.pixel(10, 10)), 200, 12);
  EXPECT_FALSE(BmpToJpeg(base() + "missing.bmp", base() + "x.jpg"));
  // Begins with the "BM" mark of a bitmap but holds no picture, so the mark alone must not be
  // enough.
  WriteFile(base() + "bad.bmp", "BMjunk");
  EXPECT_FALSE(BmpToJpeg(base() + "bad.bmp", base() + "x.jpg"));
  EXPECT_FALSE(BmpToJpeg(base() + "shot.bmp", base() + "nofolder/x.jpg"));
  // Two failed conversions named this target; neither may leave an empty or broken file behind.
  EXPECT_FALSE(QFile::exists(base() + "x.jpg"));
}

TEST(Libraries, RegisterComServer) {
  const QString dir = QCoreApplication::applicationDirPath() + "/";
  // The libraries are looked for beside the test program, so the result does not depend on the
  // current folder. Only the first one registers: one that reports failure, one without the entry
  // point, a missing file and a program all give false.
  EXPECT_TRUE(RegisterComServer(dir + "libcomserver_ok.so"));
  EXPECT_FALSE(RegisterComServer(dir + "libcomserver_fail.so"));
  EXPECT_FALSE(RegisterComServer(dir + "libcomserver_none.so"));
  EXPECT_FALSE(RegisterComServer(dir + "missing.so"));
  EXPECT_FALSE(RegisterComServer("/bin/true"));
}

TEST(Libraries, ShowFilePropertiesWithoutFileManager) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("a.txt"), "x");
  // Covers both calls together. The limit is generous because it is there to catch a wait without
  // end, not to measure speed.
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(ShowFileProperties(dir.filePath("missing")));
  // No file manager serves the session bus here: a clean false, no hang.
  EXPECT_FALSE(ShowFileProperties(dir.filePath("a.txt")));
  EXPECT_LT(t.elapsed(), 10000);
}
