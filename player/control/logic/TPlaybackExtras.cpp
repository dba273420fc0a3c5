/*
 * Keeps the A-B points, the sync offsets and the picture's shape and turn, while the rate lives in
 * the graph and is read back from it. A change of rate, offset, shape or turn goes to the graph
 * and then out as Changed, on which views read the new values. The A-B repeat is a timer that
 * polls the position and jumps through the controller. Each answer to an open, good or bad, resets
 * everything but the rate.
 */
#include "TPlaybackExtras.h"

#include <algorithm>
#include <cmath>

#include "TPlaybackController.h"
#include "UHttp.h"

namespace {

// Slack for comparing rates, far below the 0.25 between the closest listed ones, so rounding noise
// is neither a change nor a step.
constexpr double kEpsilon = 1e-6;

QString SignedSeconds(TMediaTime offset) {
  // Offsets count 100 ns units: one step of 1000000 gives +0.1, and a negative number brings its
  // own sign.
  const double s = double(offset) / 1e7;
  return (offset > 0 ? QStringLiteral("+") : QString()) + QString::number(s, 'f', 1) +
         QStringLiteral("秒");
}

} // namespace

QString StatusPointBBeforeA() {
  return QStringLiteral("B点必须在A点之后");
}

QString RateText(double rate) {
  // 0.75 and 1.25 need two places, the others one.
  const double tenths = rate * 10;
  const bool one = std::abs(tenths - std::round(tenths)) < kEpsilon;
  return QString::number(rate, 'f', one ? 1 : 2) + QStringLiteral("×");
}

QList<double> TPlaybackExtras::Rates() {
  return {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
}

double TPlaybackExtras::MinimumRate() {
  return Rates().first();
}

double TPlaybackExtras::MaximumRate() {
  return Rates().last();
}

TPlaybackExtras::TPlaybackExtras(TPlaybackGraph &graph, TPlaybackController &control,
                                 int loopIntervalMs, QObject *parent)
    : QObject(parent), m_graph(graph), m_control(control) {
  m_loopTimer.setInterval(loopIntervalMs);
  connect(&m_loopTimer, &QTimer::timeout, this, &TPlaybackExtras::CheckLoop);
  connect(&graph, &TPlaybackGraph::Opened, this, &TPlaybackExtras::MediumOpened);
  connect(&graph, &TPlaybackGraph::FrameStepped, &control, &TPlaybackController::ShowPosition);
  connect(&graph, &TPlaybackGraph::ChaptersChanged, this, &TPlaybackExtras::ChaptersChanged);
}

bool TPlaybackExtras::FileShown() {
  // The graph may report playing while an open still runs, so the state alone would let a point be
  // set before the medium is there.
  const int state = m_control.GraphState();
  return m_control.SourceKind() == TSourceKind::File && !m_control.Opening() &&
         (state == TPlaybackGraph::gsPlaying || state == TPlaybackGraph::gsPaused);
}

void TPlaybackExtras::SetRate(double rate) {
  // NaN compares false with both limits, so the clamp below would pass it on.
  if (std::isnan(rate))
    return;
  rate = std::clamp(rate, MinimumRate(), MaximumRate());
  if (std::abs(rate - Rate()) < kEpsilon)
    return;
  m_graph.SetRate(rate);
  emit Changed();
}

void TPlaybackExtras::FasterRate() {
  for (double r : Rates())
    if (r > Rate() + kEpsilon) {
      SetRate(r);
      return;
    }
}

void TPlaybackExtras::SlowerRate() {
  const QList<double> rates = Rates();
  for (auto it = rates.crbegin(); it != rates.crend(); ++it)
    if (*it < Rate() - kEpsilon) {
      SetRate(*it);
      return;
    }
}

TStatus TPlaybackExtras::SetPointA() {
  if (!FileShown())
    return TFailure{QString()};
  const TMediaTime at = m_graph.CurrentPosition();
  // With A and B at 10 and 20 s, a new A at 15 s keeps B, while one at 25 s drops it and ends the
  // repeat.
  m_pointA = at;
  // A new A after the old B starts a new range.
  if (m_pointB && *m_pointB <= at)
    m_pointB.reset();
  UpdateLoopWatch();
  emit Changed();
  return {};
}

TStatus TPlaybackExtras::SetPointB() {
  if (!FileShown())
    return TFailure{QString()};
  const TMediaTime at = m_graph.CurrentPosition();
  // A refused B leaves an earlier one in force. Equal points are refused too, as an empty range
  // would jump on every check.
  if (!m_pointA || at <= *m_pointA)
    return TFailure{StatusPointBBeforeA()};
  m_pointB = at;
  UpdateLoopWatch();
  emit Changed();
  return {};
}

void TPlaybackExtras::ClearLoop() {
  if (!m_pointA && !m_pointB)
    return;
  m_pointA.reset();
  m_pointB.reset();
  UpdateLoopWatch();
  emit Changed();
}

void TPlaybackExtras::UpdateLoopWatch() {
  if (Looping())
    m_loopTimer.start();
  else
    m_loopTimer.stop();
}

void TPlaybackExtras::CheckLoop() {
  // Held back while the user drags the bar, which the jump would fight. Any position past B
  // counts, so a seek to 50 s with B at 20 s also returns to A.
  if (!Looping() || m_control.GraphState() != TPlaybackGraph::gsPlaying || m_control.Seeking())
    return;
  if (m_graph.CurrentPosition() >= *m_pointB)
    m_control.SeekTo(*m_pointA);
}

bool TPlaybackExtras::StepFrame(bool forward) {
  if (!FileShown() || m_control.GraphState() != TPlaybackGraph::gsPaused)
    return false;
  return m_graph.StepFrame(forward);
}

void TPlaybackExtras::StepAudioOffset(int steps) {
  m_audioOffset += steps * kSyncStep;
  ApplyOffsets();
}

void TPlaybackExtras::StepSubtitleOffset(int steps) {
  m_subtitleOffset += steps * kSyncStep;
  ApplyOffsets();
}

void TPlaybackExtras::ResetAudioOffset() {
  m_audioOffset = 0;
  ApplyOffsets();
}

void TPlaybackExtras::ResetSubtitleOffset() {
  m_subtitleOffset = 0;
  ApplyOffsets();
}

void TPlaybackExtras::ApplyOffsets() {
  // The graph takes both offsets in one call, so the unchanged one is sent along.
  m_graph.SetSyncOffsets(m_audioOffset, m_subtitleOffset);
  emit Changed();
}

void TPlaybackExtras::SetAspect(TPictureAspect aspect) {
  if (aspect == m_aspect)
    return;
  m_aspect = aspect;
  m_graph.SetPicture(m_aspect, m_turns);
  emit Changed();
}

void TPlaybackExtras::NextAspect() {
  // Fill must stay the last enumerator: the wrap to 0 happens after it, and a shape added behind
  // it would be skipped.
  SetAspect(TPictureAspect((int(m_aspect) + 1) % (int(TPictureAspect::Fill) + 1)));
}

void TPlaybackExtras::Rotate(int quarterTurns) {
  // The remainder of a negative number is negative in C++: one turn left from 0 gives -1, and
  // adding 4 makes it 3.
  const int turns = ((m_turns + quarterTurns) % 4 + 4) % 4;
  if (turns == m_turns)
    return;
  m_turns = turns;
  m_graph.SetPicture(m_aspect, m_turns);
  emit Changed();
}

void TPlaybackExtras::ResetRotation() {
  Rotate(-m_turns);
}

void TPlaybackExtras::MediumOpened(bool) {
  // A new medium starts without the last one's range, offsets, shape and
  // turn (the graph has dropped its own with it); the rate goes on.
  const bool had = m_pointA || m_pointB || m_audioOffset != 0 || m_subtitleOffset != 0 ||
                   m_aspect != TPictureAspect::Own || m_turns != 0;
  m_pointA.reset();
  m_pointB.reset();
  m_audioOffset = m_subtitleOffset = 0;
  m_aspect = TPictureAspect::Own;
  m_turns = 0;
  UpdateLoopWatch();
  // Sent after all the resets, so listeners never read a mix of old and new values.
  if (had)
    emit Changed();
}

void TPlaybackExtras::JumpToChapter(int index) {
  const QList<TChapter> chapters = Chapters();
  if (index >= 0 && index < chapters.size())
    m_control.SeekTo(chapters.at(index).Start);
}

TMediaFacts TPlaybackExtras::Facts() {
  TMediaFacts f;
  if (!FileShown())
    return f;
  f.File = m_control.CurrentFile();
  f.Duration = m_control.Duration();
  f.VideoDecoder = m_graph.VideoDecoder();
  return f;
}

QString FileInfoText(const TMediaFacts &facts) {
  if (facts.File.isEmpty())
    return QStringLiteral("没有打开的文件");
  // One arg call fills all places in a single pass, so a %2 within the file name stays as it is.
  return QStringLiteral("文件：%1\n时长：%2\n视频解码器：%3")
      .arg(facts.File, DurationText(facts.Duration),
           facts.VideoDecoder.isEmpty() ? QStringLiteral("无视频") : facts.VideoDecoder);
}

int TPlaybackExtras::PointASeconds() const {
  return m_pointA ? DurationSeconds(*m_pointA) : -1;
}

int TPlaybackExtras::PointBSeconds() const {
  return m_pointB ? DurationSeconds(*m_pointB) : -1;
}

QString TPlaybackExtras::InfoText() const {
  QStringList parts;
  if (std::abs(Rate() - 1.0) > kEpsilon)
    parts << RateText(Rate());
  if (m_pointA)
    parts << QStringLiteral("A-B %1-%2")
                 .arg(DurationText(*m_pointA), m_pointB ? DurationText(*m_pointB) : QString());
  if (m_audioOffset != 0)
    parts << QStringLiteral("音画同步 ") + SignedSeconds(m_audioOffset);
  if (m_subtitleOffset != 0)
    parts << QStringLiteral("字幕延迟 ") + SignedSeconds(m_subtitleOffset);
  return parts.join(QStringLiteral("  "));
}
