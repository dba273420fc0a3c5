// Subtitle files beside a video: the same base name with a subtitle
// extension, and the encoding their text is in (Chinese .srt files are often
// GBK), decided by the same detector as every other undeclared text.
#pragma once

#include <QByteArray>
#include <QString>

// The subtitle file for mediaFile: "<folder>/<base>.srt", ".ass", ".ssa" or
// ".sub" (in that order of preference, the extension in any case), or empty.
QString ExternalSubtitleOf(const QString &mediaFile);
// The encoding name for the subtitle parser ("UTF-8", "GBK", "UTF-16LE",
// "UTF-16BE"), read from the file's start; empty when it cannot be read.
QByteArray SubtitleEncodingOf(const QString &subtitleFile);
