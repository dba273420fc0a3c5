// Our XML readers (the playlist, the type list, XSPF) on documents that try
// to make them expand entities or hold huge fields: each is refused as
// malformed, and plain documents of the same shape still read.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PlayListFile.h"
#include "PlayListFormats.h"
#include "TMimeStore.h"
#include "TestSupport.h"
#include "XdgSandbox.h"
#include "XmlRecords.h"

namespace {

enum class TReader { PlayList, TypeList, Xspf };

// The document the reader expects, with prolog before it and text in its
// name field.
QByteArray Document(TReader reader, const QByteArray &prolog, const QByteArray &text) {
  switch (reader) {
  case TReader::PlayList:
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog +
           "<PlayLists><PlayFile><PlayName>" + text +
           "</PlayName><FileName>/m/a.avi</FileName><PlayTime>00:00:01</PlayTime>"
           "</PlayFile></PlayLists>\n";
  case TReader::TypeList:
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog +
           "<List><Type><FileExt>.avi</FileExt><FileDesc>" + text +
           "</FileDesc><FileKind>视频</FileKind></Type></List>\n";
  case TReader::Xspf:
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog +
           "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList><track>"
           "<location>/m/a.avi</location><title>" +
           text + "</title></track></trackList></playlist>\n";
  }
  return {};
}

// Whether the reader took the document, and the name field it read.
bool Read(TReader reader, const QByteArray &doc, QString &name) {
  name.clear();
  switch (reader) {
  case TReader::PlayList: {
    QList<TPlayEntry> entries;
    const bool ok = ParsePlayList(doc, false, entries);
    if (ok && !entries.isEmpty())
      name = entries[0].Name;
    return ok;
  }
  case TReader::TypeList: {
    QList<QStringList> records;
    const bool ok = ParseXmlRecords(doc, {"FileExt", "FileDesc"}, records);
    if (ok && !records.isEmpty())
      name = records[0].value(1);
    return ok;
  }
  case TReader::Xspf: {
    QList<TPlayEntry> entries;
    const bool ok = ParseForeignList(TListFormat::Xspf, doc, "/", entries);
    if (ok && !entries.isEmpty())
      name = entries[0].Name;
    return ok;
  }
  }
  return false;
}

const char *NameOf(TReader r) {
  return r == TReader::PlayList ? "playlist" : r == TReader::TypeList ? "typelist" : "xspf";
}

constexpr TReader kReaders[] = {TReader::PlayList, TReader::TypeList, TReader::Xspf};

TEST(HostileXml, DocumentTypesThatDeclareAnythingAreRefused) {
  // A 100 KB entity used 50,000 times: expanded, 5 GB.
  const QByteArray big(100 * 1024, 'x');
  QByteArray many;
  for (int i = 0; i < 50000; ++i)
    many += "&e;";
  const struct {
    const char *what;
    QByteArray prolog, text;
  } cases[] = {
      {"internal entity", "<!DOCTYPE r [<!ENTITY e \"" + big + "\">]>", many},
      {"parameter entity", "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'pe'>\"> %p;]>", "&e;"},
      {"nested expansion",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>",
       "&d;&d;&d;&d;"},
      {"declared, never used", "<!DOCTYPE r [<!ENTITY e \"x\">]>", "plain"},
      {"external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>", "&e;"},
      {"element declaration", "<!DOCTYPE r [<!ELEMENT r ANY>]>", "plain"},
      {"undeclared reference", "", "&e;"},
  };
  for (const TReader reader : kReaders)
    for (const auto &c : cases) {
      QString name;
      EXPECT_FALSE(Read(reader, Document(reader, c.prolog, c.text), name))
          << NameOf(reader) << ": " << c.what;
      EXPECT_TRUE(name.isEmpty()) << NameOf(reader) << ": " << c.what;
    }
}

TEST(HostileXml, PlainDocumentsStillRead) {
  const struct {
    const char *what;
    QByteArray prolog, text;
    QString name;
  } cases[] = {
      {"no prolog", "", "甲 &amp; &#x4E59;", "甲 & 乙"},
      {"a document type naming only its root", "<!DOCTYPE r>", "片", "片"},
      {"CDATA", "", "<![CDATA[<b>]]>", "<b>"},
      {"a caption at the bound", "", QByteArray(8192, 'c'), QString(8192, u'c')},
  };
  for (const TReader reader : kReaders)
    for (const auto &c : cases) {
      QString name;
      EXPECT_TRUE(Read(reader, Document(reader, c.prolog, c.text), name))
          << NameOf(reader) << ": " << c.what;
      EXPECT_EQ(name, c.name) << NameOf(reader) << ": " << c.what;
    }
}

TEST(HostileXml, FieldsLongerThanTheirBoundAreRefused) {
  // A caption of a few KB is the most any real list holds.
  for (const TReader reader : {TReader::PlayList, TReader::Xspf}) {
    QString name;
    EXPECT_FALSE(Read(reader, Document(reader, "", QByteArray(8193, 'c')), name)) << NameOf(reader);
    // Split over text, CDATA and character references, it counts whole.
    EXPECT_FALSE(
        Read(reader,
             Document(reader, "",
                      QByteArray(4096, 'c') + "<![CDATA[" + QByteArray(4096, 'd') + "]]>&#x4E2D;"),
             name))
        << NameOf(reader);
  }
  // A file name up to PATH_MAX bytes reads; beyond three bytes a byte, no.
  const QByteArray path = "/" + QByteArray(PATH_MAX - 1, 'p');
  const QByteArray tooLong = "/" + QByteArray(PATH_MAX * 3, 'p');
  QList<TPlayEntry> entries;
  const auto list = [](const QByteArray &file) {
    return "<r><e><FileName>" + file + "</FileName></e></r>";
  };
  ASSERT_TRUE(ParsePlayList(list(path), false, entries));
  EXPECT_EQ(entries.value(0).Path.size(), PATH_MAX);
  EXPECT_FALSE(ParsePlayList(list(tooLong), false, entries));
  QList<QStringList> records;
  EXPECT_TRUE(
      ParseXmlRecords("<r><t><FileIco>" + path + "</FileIco></t></r>", {"FileIco"}, records));
  EXPECT_FALSE(
      ParseXmlRecords("<r><t><FileIco>" + tooLong + "</FileIco></t></r>", {"FileIco"}, records));
  EXPECT_FALSE(ParseForeignList(TListFormat::Xspf,
                                "<playlist><trackList><track><location>" + tooLong +
                                    "</location></track></trackList>"
                                    "</playlist>",
                                "/", entries));
}

TEST(HostileXml, AHostileDefaultListOnDiskIsRefusedWhole) {
  // Read from the file as the player does at start, in batches.
  QTemporaryDir dir;
  QByteArray many;
  for (int i = 0; i < 50000; ++i)
    many += "&e;";
  const QString file = dir.filePath("DefaultPlayList.xml");
  ASSERT_TRUE(testsupport::WriteFile(
      file, Document(TReader::PlayList,
                     "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(100 * 1024, 'x') + "\">]>", many)));
  int delivered = 0;
  EXPECT_EQ(ReadPlayList(file, false, [&](TPlayListStore &batch) { delivered += batch.Count(); }),
            TListRead::Failed);
  EXPECT_EQ(delivered, 0);
}

// Our own MIME package file in the user's data folder, read back by the
// store: one with a document type is not ours, and none of it is read.
TEST(HostileXml, TheMimePackageWithADocumentTypeIsNotRead) {
  XdgSandbox xdg;
  ASSERT_TRUE(QDir().mkpath(xdg.Data() + "/mime/packages"));
  const QString file = xdg.Data() + "/mime/packages/vidora-test.xml";
  const QByteArray body =
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
      "<mime-type type=\"application/x-vidora-test\"><comment>&e;</comment>"
      "<glob pattern=\"*.vt\"/></mime-type></mime-info>\n";
  TMimeStore store;
  ASSERT_TRUE(testsupport::WriteFile(file, "<?xml version=\"1.0\"?>\n<!DOCTYPE m [<!ENTITY e \"" +
                                               QByteArray(1000, 'x') + "\">]>\n" +
                                               QByteArray(body).replace("&e;", "&e;&e;&e;&e;")));
  EXPECT_TRUE(store.OwnTypes("vidora-test").isEmpty());
  ASSERT_TRUE(testsupport::WriteFile(file, "<?xml version=\"1.0\"?>\n" +
                                               QByteArray(body).replace("&e;", "视频")));
  const QList<TOwnMimeType> types = store.OwnTypes("vidora-test");
  ASSERT_EQ(types.size(), 1);
  EXPECT_EQ(types[0].Comment, "视频");
  EXPECT_EQ(types[0].Pattern, "*.vt");
}

} // namespace
