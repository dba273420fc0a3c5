// Helpers of the compressor tests: real media files, ffprobe, running programs.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace compressortest {

// What ffprobe says about a file.
struct TProbe {
  bool Ok = false;      // ffprobe read it
  QString Format;       // format_name, e.g. "rm"
  QString VideoCodec;   // codec of the first video stream, empty without one
  double Duration = -1; // container duration in seconds
};
TProbe Probe(const QString &file);

// A video file of the given kind, with audio: "avi" from
// testsupport::MakeMediaFile; "mpg" (MPEG-2 program stream), "mpeg1" (MPEG-1
// program stream) and "dat" (a VCD-style MPEG-1 file) from ffmpeg.
bool MakeVideo(const QString &path, const QString &kind, int seconds, int width = 320,
               int height = 240);

// The built encoder adapter and Squeezo in the program folder.
QString ProducerPath();
QString SqueezoPath();

struct TRun {
  bool Started = false;
  bool NormalExit = false;
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};
// Runs program with args (no shell) and waits up to timeoutMs.
TRun RunProgram(const QString &program, const QStringList &args, int timeoutMs = 120000,
                const QString &workingFolder = QString());

// Names in folder that are not in keep: stray temporary files of a job.
QStringList OtherFiles(const QString &folder, const QStringList &keep);

} // namespace compressortest
