// Real folders with real files for the rename tests: every file holds a text
// naming its original name, so a snapshot shows where each file went and
// whether anything was lost or overwritten.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace renametest {

// The content a made file starts with: "content of " + its name.
QByteArray ContentOf(const QString &original);

// Makes each file; a name ending in "/" makes a folder instead.
void MakeFiles(const QString &folder, const QStringList &names);

// Every entry of a folder: name -> content ("<dir>" for a folder, "<link>"
// for a symbolic link).
QMap<QString, QByteArray> Snapshot(const QString &folder);

// The snapshot expected from "final=original" pairs (a bare name stays put).
QMap<QString, QByteArray> Expected(const QStringList &pairs);

// Names as the kernel holds them (bytes that need not be UTF-8): makes each
// file with ContentOf its name's lossless text, lists a folder as name bytes
// -> content, and removes such files (Qt's own removal cannot reach them).
void MakeRawFiles(const QString &folder, const QList<QByteArray> &names);
QMap<QByteArray, QByteArray> RawSnapshot(const QString &folder);
void RemoveRawFiles(const QString &folder);

// A temporary folder whose path ends in "/".
class TTempFolder {
public:
  TTempFolder();
  QString Path() const { return m_path; }

private:
  QTemporaryDir m_dir;
  QString m_path;
};

} // namespace renametest
