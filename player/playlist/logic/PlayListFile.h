// The XML playlist file: a fixed layout written line by line in GBK (declared
// "GB2312"), read back by a lenient streaming parser.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>

#include "TListRead.h"
#include "TPlayList.h"

// The bytes of the file for these entries: CRLF lines, GBK text, the
// entities amp/lt/gt, character references where GBK has no code.
QByteArray PlayListBytes(const TPlayListStore &entries);
QByteArray PlayListBytes(const QList<TPlayEntry> &entries);

// Replaces file atomically with the list (fsynced). An empty list removes the
// file and leaves none. On failure the old file stays; returns success.
bool SavePlayList(const QString &file, const TPlayListStore &entries);
bool SavePlayList(const QString &file, const QList<TPlayEntry> &entries);

// Streams file (every child of the document element is one entry; PlayName,
// FileName and PlayTime are taken) and hands the entries to deliver in
// batches of about batchSize, in document order; deliver leaves the batch
// empty or not as it likes. With onlyExisting, entries whose path is no
// existing file are dropped (checked here, on the caller's thread). cancel,
// when given, is polled between nodes. Never holds the whole document.
TListRead ReadPlayList(const QString &file, bool onlyExisting,
                       const std::function<void(TPlayListStore &batch)> &deliver,
                       int batchSize = 4096, const std::atomic<bool> *cancel = nullptr);

// All entries of file at once. False (nothing in entries) when the file is
// missing or cannot be parsed.
bool LoadPlayList(const QString &file, bool onlyExisting, QList<TPlayEntry> &entries);
// The same for bytes already in memory.
bool ParsePlayList(const QByteArray &bytes, bool onlyExisting, QList<TPlayEntry> &entries);
