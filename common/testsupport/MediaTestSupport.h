// Helpers of the tests and benchmarks that drive the media graphs.
#pragma once

#include <QImage>
#include <QString>

class TCaptureGraph;
class TMediaGraph;

namespace testsupport {

// Opens fileOrUrl in graph and runs the event loop until Opened tells the
// result (at most timeoutMs); that result, false on time-out.
bool RenderFile(TMediaGraph &graph, const QString &fileOrUrl, int timeoutMs = 60000);

// Whether MIDI files play here (the parser and a synthesiser with its sound
// font), so tests of slow seeks can use them.
bool MidiPlays();

// Stops graph and, when a recording finishes on the side, runs the event
// loop until its file is complete (Finished) or the graph's finishing bound
// is past. Whether the graph is down.
bool StopAndWait(TCaptureGraph &graph);

// The colour bars of the test camera's pattern: the first is a light grey,
// the second yellow, the last blue; each check samples the middle of a
// bar's top part. why says what was seen when they are not there.
bool HasColourBars(const QImage &image, QString *why = nullptr);

// The colours of the four quadrants of area in image (the whole image when
// area is empty), sampled two pixels in from their outer corners, top left,
// top right, bottom left, bottom right: 'R' red, 'G' green, 'B' blue, 'W'
// white, 'K' black, '?' anything else. The picture of MakeQuadrantFile reads "RGBW".
QString QuadrantColours(const QImage &image, QRect area = {});

// Registers, once per process, an H.264 decoder marked as hardware and
// ranked above every software one that refuses each stream it is given (it
// cannot get ready), as a machine's decoder without its device does.
bool RegisterRefusingDecoder();
// Ranks it below every decoder again, for the tests that follow in the process.
void RetireRefusingDecoder();
// How often that decoder has refused so far.
int DecoderRefusals();

} // namespace testsupport
