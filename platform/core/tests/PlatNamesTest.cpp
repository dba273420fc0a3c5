/*
 * Checks that file names survive as text even when their bytes are not UTF-8, and that a readable
 * form can be shown for them. One table of byte sequences feeds the round trip, the uniqueness and
 * the file address tests, so a new row goes through all three. The last two tests create such
 * names in a temporary folder and take them through listing, renaming, atomic writing, dialog
 * paths and dropped addresses.
 */
#include "PlatNames.h"
#include "PlatFs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat;

namespace {

struct ByteCase {
  const char *what;
  QByteArray bytes;
  // False also for GBK bytes that happen to be valid UTF-8, such as cd bc c6 ac: the flag is about
  // validity, not about the encoding meant.
  bool raw;      // holds bytes that are not UTF-8
  // May differ from the name's text form: the "gbk" row keeps "ͼƬ01.jpg" as its text but is shown
  // as "图片01.jpg".
  QString shown; // NameForDisplay
};

const QList<ByteCase> &ByteCases() {
  // A literal is split after a hex escape when a hex digit follows, or the escape would swallow it
  // ("\x87" before "01"). The rejected forms are worked out by hand: c0 af is an overlong 0x2F, ed
  // a0 80 would be U+D800, and f4 90 80 80 would be U+110000, one past the limit.
  static const QList<ByteCase> cases{
      {"ascii", "a.jpg", false, QStringLiteral("a.jpg")},
      {"utf-8 chinese",
       "\xE5\x9B\xBE\xE7\x89\x87"
       "01.jpg",
       false, QStringLiteral("图片01.jpg")},
      {"utf-8 outside the BMP", "\xF0\x9F\x98\x80", false, QStringLiteral("😀")},
      // GBK that is valid UTF-8 as well ("ͼƬ01.jpg").
      {"gbk",
       "\xCD\xBC\xC6\xAC"
       "01.jpg",
       false, QStringLiteral("图片01.jpg")},
      {"gbk 2", "\xD6\xD0\xCE\xC4.txt", true, QStringLiteral("中文.txt")},
      {"gbk, other name", "\xD6\xD0\xCE\xC5.txt", true, QStringLiteral("中闻.txt")},
      {"latin-1", "caf\xE9.txt", true, QStringLiteral("caf\\xE9.txt")},
      {"lone 0x80 and 0xFF", QByteArray("\x80x\xFF", 3), true, QStringLiteral("\\x80x\\xFF")},
      {"overlong slash, a GBK pair", "\xC0\xAF", true, QString(QChar(0x8721))},
      // A trailing 0xFF, which GBK never holds, keeps these from reading as GBK.
      {"encoded surrogate", "\xED\xA0\x80\xFF", true, QStringLiteral("\\xED\\xA0\\x80\\xFF")},
      {"past U+10FFFF", "\xF4\x90\x80\x80\xFF", true, QStringLiteral("\\xF4\\x90\\x80\\x80\\xFF")},
      {"cut short", "ab\xE5", true, QStringLiteral("ab\\xE5")},
      {"utf-8 then a stray byte", "\xE4\xB8\xAD\xFF", true, QStringLiteral("中\\xFF")},
      {"empty", "", false, QString()},
  };
  return cases;
}

} // namespace

TEST(PlatNames, BytesSurviveTheRoundTripAndShowReadably) {
  for (const ByteCase &c : ByteCases()) {
    SCOPED_TRACE(c.what);
    const QString text = NameFromBytes(c.bytes);
    EXPECT_EQ(NameToBytes(text), c.bytes);
    EXPECT_EQ(NameHasRawBytes(text), c.raw);
    // Valid UTF-8 must decode plainly, with no guess at GBK, which belongs to the display form
    // alone.
    if (!c.raw) {
      EXPECT_EQ(text, QString::fromUtf8(c.bytes));
    }
    // Both overloads must agree: the one given the bytes on disk and the one given the text form,
    // which has to find the raw bytes again.
    EXPECT_EQ(NameForDisplay(QByteArrayView(c.bytes)), c.shown);
    EXPECT_EQ(NameForDisplay(QStringView(text)), c.shown);
  }
}

TEST(PlatNames, DifferentBytesNeverGiveTheSameText) {
  const QList<ByteCase> &cases = ByteCases();
  // Compares each pair once. Two rows with equal bytes would fail here, so the table must hold no
  // duplicates.
  for (qsizetype i = 0; i < cases.size(); ++i)
    for (qsizetype j = i + 1; j < cases.size(); ++j)
      EXPECT_NE(NameFromBytes(cases[i].bytes), NameFromBytes(cases[j].bytes))
          << cases[i].what << " / " << cases[j].what;
}

TEST(PlatNames, TextOfOurOwnEncodesAsUtf8) {
  for (const QString &text :
       {QStringLiteral("x.jpg"), QStringLiteral("图片 01"), QStringLiteral("😀 ü"), QString()})
    EXPECT_EQ(NameToBytes(text), text.toUtf8());
  // A lone surrogate that is no escape has no bytes of its own.
  EXPECT_EQ(NameToBytes(QString(QChar(0xD800)) + u'a'), QByteArray("\xEF\xBF\xBD"
                                                                   "a"));
  // The low byte of 0xDC41 is ASCII 'A'. It must come out as U+FFFD (ef bf bd) and not as the byte
  // 0x41, which a name can hold plainly.
  EXPECT_EQ(NameToBytes(QString(QChar(0xDC41))), QByteArray("\xEF\xBF\xBD"));
}

TEST(PlatNames, ArgumentsKeepTheirBytes) {
  const char *argv[] = {"/bin/prog", "\xCD\xBC\xC6\xAC.avi", "-x", "plain", nullptr};
  const QStringList args = ArgumentsFromArgv(4, argv);
  ASSERT_EQ(args.size(), 4);
  EXPECT_EQ(NameToBytes(args[1]), QByteArray("\xCD\xBC\xC6\xAC.avi"));
  EXPECT_EQ(args[2], u"-x");
  EXPECT_EQ(args[3], u"plain");
  // The count decides, not the array: with 0 the result is empty although argv still has entries.
  EXPECT_TRUE(ArgumentsFromArgv(0, argv).isEmpty());
}

TEST(PlatNames, FileUrlsCarryRawBytes) {
  struct UrlCase {
    QByteArray url;
    QByteArray path; // empty: not a local file address
  };
  // Broken escapes ("%2" at the end, "%zz") stay as literal text, a query and a fragment are cut
  // off, and a host other than localhost gives an empty name.
  const QList<UrlCase> cases{
      {"file:///tmp/%CD%BC%C6%AC.avi", "/tmp/\xCD\xBC\xC6\xAC.avi"},
      {"file:///tmp/%E5%9B%BE.avi", "/tmp/\xE5\x9B\xBE.avi"},
      {"file://localhost/a%20b", "/a b"},
      {"file:///a%2", "/a%2"},
      {"file:///a%zz", "/a%zz"},
      {"file:///a?query#frag", "/a"},
      {"http://127.0.0.1/a", ""},
      {"file://otherhost/a", ""},
  };
  for (const UrlCase &c : cases) {
    SCOPED_TRACE(c.url.constData());
    EXPECT_EQ(NameToBytes(NameFromFileUrl(c.url)), c.path);
  }
  for (const ByteCase &c : ByteCases()) {
    // The leading slash makes an absolute path, so even the empty row has an address, that of "/".
    const QString path = u'/' + NameFromBytes(c.bytes);
    const QByteArray url = FileUrlFromName(path);
    EXPECT_TRUE(url.startsWith("file:///")) << c.what;
    EXPECT_EQ(NameFromFileUrl(url), path) << c.what;
  }
  // The percent sign itself has to be escaped, or a name holding "%25" would come back as "%".
  EXPECT_EQ(FileUrlFromName(u"/a b/%.x"), QByteArray("file:///a%20b/%25.x"));
}

// Two GBK-named files on disk: listed apart, renamed to proper UTF-8 names and
// back through the text form.
TEST(PlatNames, FilesWithGbkNamesListRenameAndComeBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray folder = dir.path().toUtf8() + '/';
  // The names differ only in their fourth byte, and neither is valid UTF-8.
  const QList<QByteArray> raw{"\xD6\xD0\xCE\xC4.txt", "\xD6\xD0\xCE\xC5.txt"};
  for (const QByteArray &name : raw) {
    // The system call takes the bytes as they are, and O_EXCL makes the test stop if the name
    // already exists.
    const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  std::vector<DirEntry> entries;
  ASSERT_TRUE(ReadFolder(dir.path(), entries));
  // Exactly the two files: the entries "." and ".." are not expected in the list.
  ASSERT_EQ(entries.size(), 2u);
  QStringList texts;
  for (const DirEntry &e : entries)
    texts.append(NameFromBytes(e.name));
  EXPECT_NE(texts[0], texts[1]);
  EXPECT_NE(NameForDisplay(QStringView(texts[0])), NameForDisplay(QStringView(texts[1])));

  const QString base = NameFromBytes(folder);
  for (const QString &t : texts) {
    const QString readable = NameForDisplay(QStringView(t));
    // The display form is used as a real name here, so the file gets a proper UTF-8 name, which
    // the stat below looks up by its bytes.
    ASSERT_EQ(RenameNoReplace(base + t, base + readable), 0);
    struct stat st;
    EXPECT_EQ(::stat((folder + readable.toUtf8()).constData(), &st), 0);
    ASSERT_EQ(RenameNoReplace(base + readable, base + t), 0);
  }
  for (const QByteArray &name : raw) {
    struct stat st;
    EXPECT_EQ(::stat((folder + name).constData(), &st), 0);
  }
  // Atomic replacement finds its way to such a name too.
  EXPECT_EQ(WriteFileAtomic(base + NameFromBytes(raw[0]), "x", 1), 0);
  struct stat st;
  ASSERT_EQ(::stat((folder + raw[0]).constData(), &st), 0);
  // The file was created empty, so a size of 1 shows that the write reached this very name.
  EXPECT_EQ(st.st_size, 1);
  // Qt's own removal cannot reach these names.
  for (const QByteArray &name : raw)
    ::unlink((folder + name).constData());
}

// Dropped addresses and the paths Qt's file dialogs give back, for names that
// are not UTF-8: the real bytes come back, or nothing that would name another
// file.
TEST(PlatNames, DialogAndDropNamesComeBackWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray top = dir.path().toUtf8() + '/';
  // The folder's name is not UTF-8 either, so recovering a path takes more than mending its last
  // part.
  const QByteArray sub = top + "\xB0\xA1 dir/"; // "啊 dir" in GBK
  ASSERT_EQ(::mkdir(sub.constData(), 0755), 0);
  // The first is alone in its lossy form; the other two decode alike.
  const QList<QByteArray> raw{"\xD6\xD0\xCE\xC4.avi", "\xFF\xFE.avi", "\xFE\xFF.avi"};
  for (const QByteArray &name : raw) {
    const int fd = ::open((sub + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const QString real = NameFromBytes(sub + raw[0]);
  EXPECT_TRUE(IsRegularFile(real));
  EXPECT_FALSE(IsFolder(real));
  EXPECT_TRUE(IsFolder(NameFromBytes(sub)));
  EXPECT_TRUE(PathExists(real));
  // Plain decoding puts U+FFFD in place of the bad bytes, and that text names no file here.
  EXPECT_FALSE(IsRegularFile(QString::fromUtf8(sub + raw[0])));

  struct LossyCase {
    const char *what;
    QString given;
    QString expected;
  };
  // ff fe and fe ff both decode to two U+FFFD, so nothing in the text tells which file was meant.
  const QString ambiguous = QFile::decodeName(sub + raw[1]);
  const QList<LossyCase> cases{
      {"both parts recovered", QFile::decodeName(sub + raw[0]), real},
      {"two names alike: left as given", ambiguous, ambiguous},
      {"proper names untouched", dir.path() + QStringLiteral("/x.avi"),
       dir.path() + QStringLiteral("/x.avi")},
      {"no such folder", QStringLiteral("/nonexistent\uFFFD/a"),
       QStringLiteral("/nonexistent\uFFFD/a")},
  };
  for (const LossyCase &c : cases)
    EXPECT_EQ(NameToBytes(NameFromLossyPath(c.given)), NameToBytes(c.expected)) << c.what;

  struct UrlCase {
    QUrl url;
    QByteArray name;
  };
  // A file address becomes a path with its escapes undone, while an http address stays an address
  // and keeps its "%20".
  const QList<UrlCase> urls{
      {QUrl::fromEncoded(FileUrlFromName(real)), sub + raw[0]},
      {QUrl::fromEncoded("file:///tmp/a%20b.avi"), "/tmp/a b.avi"},
      {QUrl::fromEncoded("http://127.0.0.1:1/a%20b.avi"), "http://127.0.0.1:1/a%20b.avi"},
  };
  for (const UrlCase &c : urls)
    EXPECT_EQ(NameToBytes(NameFromUrl(c.url)), c.name) << c.url.toEncoded().constData();
  // The files go first, since rmdir refuses a folder that still has entries.
  for (const QByteArray &name : raw)
    ::unlink((sub + name).constData());
  ::rmdir(sub.constData()); // Qt's own removal cannot reach such a name
}
