// The chapter list of an MP4 file (the "chpl" box under moov/udta), which
// GStreamer's MP4 demuxer does not announce.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "TPlaybackGraph.h"

// The chapters of the moov box's contents (the bytes after its header);
// none when it holds no chapter list or the list is cut short.
QList<TChapter> ParseMp4Chapters(const QByteArray &moov);
// The chapters of an MP4 file, read from its moov box wherever it lies;
// none when the file cannot be read or has no list.
QList<TChapter> ReadMp4Chapters(const QString &file);
