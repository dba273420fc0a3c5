// Playlist files of other players beside our XML list: M3U/M3U8, PLS and
// XSPF. The file's extension decides the format; anything else is our XML.
// Relative entries resolve against the folder of the list file; entries are
// written with absolute paths (or file addresses) so a list stays valid
// wherever it is copied.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "TListRead.h"
#include "TPlayList.h"

enum class TListFormat { Xml, M3u, M3u8, Pls, Xspf };

// By extension, without regard to case; unknown extensions give Xml.
TListFormat PlayListFormatOf(const QString &file);

// The bytes of entries in format (not Xml). Durations "HH:MM:SS" become
// seconds (M3U, PLS) or milliseconds (XSPF); "00:00:00" counts as unknown.
QByteArray ForeignListBytes(TListFormat format, const TPlayListStore &entries);

// The entries of bytes read as format (not Xml); listFolder (ending in "/")
// anchors relative entries. False when the bytes are not such a list (XSPF
// that does not parse); text formats always read.
bool ParseForeignList(TListFormat format, const QByteArray &bytes, const QString &listFolder,
                      QList<TPlayEntry> &entries);

// ReadPlayList's counterpart for the foreign formats: reads file whole
// (bounded in size), filters by existence and delivers in batches.
TListRead ReadForeignPlayList(const QString &file, TListFormat format, bool onlyExisting,
                              const std::function<void(TPlayListStore &batch)> &deliver,
                              int batchSize, const std::atomic<bool> *cancel);

// The filters of the load and save dialogs, our XML first (the default).
QStringList PlayListFilters(bool forLoading);
// The extension (without dot) a save dialog adds for the chosen filter.
QString DefaultSuffixOfFilter(const QString &filter);
