/*
 * Builds folders for the rename tests and turns them into maps that compare with one EXPECT_EQ.
 * Each made file holds its own original name, so after a rename the key tells where a file is and
 * the value which file it was. Snapshot and Expected work on QString names, while the raw
 * functions go through plat for names Qt cannot carry.
 */
#include "RenameFixture.h"

#include "PlatFs.h"
#include "PlatNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace renametest {

QByteArray ContentOf(const QString &original) {
  return "content of " + original.toUtf8();
}

void MakeFiles(const QString &folder, const QStringList &names) {
  for (const QString &name : names) {
    if (name.endsWith(u'/')) {
      ASSERT_TRUE(QDir().mkpath(folder + name)) << name.toStdString();
      continue;
    }
    QFile f(folder + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(ContentOf(name));
  }
}

QMap<QString, QByteArray> Snapshot(const QString &folder) {
  QMap<QString, QByteArray> files;
  const QDir dir(folder);
  for (const QFileInfo &info :
       dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    // Links are tested first because isDir() follows them: a link to a folder would otherwise be
    // recorded as "<dir>".
    if (info.isSymLink())
      files.insert(info.fileName(), "<link>");
    else if (info.isDir())
      files.insert(info.fileName(), "<dir>");
    else {
      QFile f(info.filePath());
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      files.insert(info.fileName(), f.readAll());
    }
  }
  return files;
}

QMap<QString, QByteArray> Expected(const QStringList &pairs) {
  QMap<QString, QByteArray> files;
  for (const QString &pair : pairs) {
    const qsizetype eq = pair.indexOf(u'=');
    QString final = eq < 0 ? pair : pair.left(eq);
    if (final.endsWith(u'/'))
      final.chop(1);
    // "x.jpg=a.jpg" gives key "x.jpg" with "content of a.jpg". The first "=" splits, so a final
    // name cannot contain one.
    const QString original = eq < 0 ? pair : pair.mid(eq + 1);
    files.insert(final, original.endsWith(u'/') ? QByteArray("<dir>") : ContentOf(original));
  }
  return files;
}

void MakeRawFiles(const QString &folder, const QList<QByteArray> &names) {
  for (const QByteArray &name : names) {
    const QByteArray content = ContentOf(plat::NameFromBytes(name));
    ASSERT_EQ(plat::WriteFileAtomic(folder + plat::NameFromBytes(name), content.constData(),
                                    size_t(content.size())),
              0)
        << name.toHex().constData();
  }
}

QMap<QByteArray, QByteArray> RawSnapshot(const QString &folder) {
  QMap<QByteArray, QByteArray> files;
  std::vector<plat::DirEntry> entries;
  EXPECT_TRUE(plat::ReadFolder(folder, entries));
  for (const plat::DirEntry &e : entries) {
    QByteArray content;
    EXPECT_EQ(plat::ReadWholeFile(folder + plat::NameFromBytes(e.name), content), 0);
    files.insert(e.name, content);
  }
  return files;
}

void RemoveRawFiles(const QString &folder) {
  std::vector<plat::DirEntry> entries;
  plat::ReadFolder(folder, entries);
  for (const plat::DirEntry &e : entries)
    plat::RemoveFile(folder + plat::NameFromBytes(e.name));
}

// m_path reads m_dir, so m_dir must stay declared before it in the class: members are built in
// declaration order.
TTempFolder::TTempFolder() : m_path(m_dir.path() + u'/') {}

} // namespace renametest
