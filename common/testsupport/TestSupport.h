// Small helpers shared by the tests of every module.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace testsupport {

// The program folder with the built programs and shipped data (ends in "/").
QString BinDir();
// The source tree root (ends in "/").
QString SourceDir();

// Writes bytes to a file, creating missing folders. Returns success.
bool WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 10000);

// Generates a small media file with gst-launch-1.0 (real encoders). kind is one
// of "avi", "mp4", "mkv", "mp3", "wav", "ogg", "mpg"; seconds is its length.
// Video has a key frame every second. Returns false when the encoders fail.
bool MakeMediaFile(const QString &path, const QString &kind, int seconds = 2,
                   int width = 320, int height = 240);

// The base URL of the HTTP test server that test.sh starts (or that the test
// starts itself when none runs), e.g. "http://127.0.0.1:18080".
QString TestHttpBase();

} // namespace testsupport
