// Camora's routines without a display: the settings of section DC, photo
// names, saving photos as BMP files, and the hit zones of the selection frame.
#pragma once

#include "TResult.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>

// The settings of section DC in "System.ini" of the program folder.
struct TCameraSettings {
  QString savePath;  // always ends in "/"
  int countdown = 0; // seconds before a photo: 0, 3 or 10
  int burst = 1;     // photos per release: 1, 3 or 5
};

QString SystemIniOf(const QString &appFolder);
// The default save folder: "DCSave/" in the program folder.
QString DefaultSavePath(const QString &appFolder);
// SavePath as stored, with a trailing "/" added; the default folder is
// created when missing (a stored folder is left as it is).
QString LoadSavePath(const QString &appFolder);
// Writes SavePath; fails when "System.ini" cannot be replaced.
TStatus StoreSavePath(const QString &appFolder, const QString &savePath);
// Countdown and Burst; values other than the offered ones read as the default.
TCameraSettings LoadCameraSettings(const QString &appFolder);
TStatus StoreCountdown(const QString &appFolder, int seconds);
TStatus StoreBurst(const QString &appFolder, int photos);
inline constexpr int kCountdownChoices[] = {0, 3, 10};
inline constexpr int kBurstChoices[] = {1, 3, 5};

// The automatic name: 14 digits of the date and time.
QString AutoPhotoName(const QDateTime &moment);

// A typed photo name checked for use as a file name.
struct TPhotoName {
  QString name;    // trimmed; empty when refused
  QString message; // the message to show when refused
  bool Ok() const { return message.isEmpty(); }
};
// Empty text: "请输入照片名称！"; blanks only, ".", "..", "/" or NUL:
// "照片名称无效".
TPhotoName CheckPhotoName(const QString &typed);

// The file a photo named name gets in folder: name + ".bmp", or with
// "_01", "_02", ... before the extension when taken (index 0 = no suffix).
QString PhotoFileCandidate(const QString &folder, const QString &name, int index);

// Saves image as a BMP file folder + name + ".bmp", never replacing a file:
// a name that exists gets the next free suffix. The file appears complete or
// not at all. The file saved, or why not, in Chinese.
TResult<QString> SavePhotoBmp(const QImage &image, const QString &folder, const QString &name);
// The Chinese reason for an errno of a failed save.
QString SaveErrorText(int error);

// Hit zones of the selection frame; the values are the old system-command
// codes of moving and sizing, so a zone also names its command.
enum class TFrameZone {
  None = 0xF000,
  Left = 0xF001,
  Right = 0xF002,
  Top = 0xF003,
  TopLeft = 0xF004,
  TopRight = 0xF005,
  Bottom = 0xF006,
  BottomLeft = 0xF007,
  BottomRight = 0xF008,
  Move = 0xF009
};
inline constexpr int kFrameBorder = 10;
inline constexpr int kFrameWidth = 240;
inline constexpr int kFrameHeight = 300;
// The zone of point (x, y), relative to a frame of width w and height h; the
// first matching row of the zone table decides.
TFrameZone FrameZoneAt(int x, int y, int w, int h);
// Whether frame (screen rectangle) leaves picture (the picture's screen
// rectangle) on any side.
bool FrameOutsidePicture(const QRect &frame, const QRect &picture);
