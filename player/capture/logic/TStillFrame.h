// Still frames of the video window: the picture as shown, saved as a bitmap
// in the snapshot folder and converted to JPEG.
#pragma once

#include <QImage>
#include <QString>

struct PlayerSettings;

QString StatusSnapshotError(); // "抓图出错，可能没有视频内容"

// A name of the form folder + base + [_N] + each extension that none of the
// files exists under: base, base_1, base_2, ... The files are created empty
// (exclusively), so a second caller can never get the same name; empty when
// the folder cannot be written. exts carry their dot.
QString ReserveUniqueName(const QString &folder, const QString &base, const QStringList &exts);

enum class TSnapshotResult { Saved, NoPicture, Failed };

// actPlayCapturePicExecute's work: picture is what the video window shows
// (window size, black bars included). Creates CapDir (given a trailing "/"
// in memory), saves <DateDigits><TimeDigits>[_N].bmp, converts it to .jpg
// (quality 60) and removes the bitmap once the JPEG is complete; a failed
// JPEG leaves the bitmap as the snapshot. snapshotFile gets the bitmap's
// path. A null or empty picture saves nothing (NoPicture).
TSnapshotResult SaveStillFrame(const QImage &picture, PlayerSettings &settings,
                               QString &snapshotFile);
