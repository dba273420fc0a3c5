// The XML playlist file: a fixed layout written line by line in GBK (declared
// "GB2312"), read back by a lenient parser.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "TPlayList.h"

// The bytes of the file for these entries: CRLF lines, GBK text, the
// entities amp/lt/gt, character references where GBK has no code.
QByteArray PlayListBytes(const QList<TPlayEntry> &entries);

// Replaces file atomically with the list. An empty list removes the file and
// leaves none. On failure the old file stays; returns success.
bool SavePlayList(const QString &file, const QList<TPlayEntry> &entries);

// Reads the entries of file (every child of the document element is one
// entry; PlayName, FileName and PlayTime are taken). With onlyExisting,
// entries whose path is no existing file are dropped. False (nothing in
// entries) when the file is missing or cannot be parsed.
bool LoadPlayList(const QString &file, bool onlyExisting, QList<TPlayEntry> &entries);
// The same for bytes already in memory.
bool ParsePlayList(const QByteArray &bytes, bool onlyExisting, QList<TPlayEntry> &entries);
