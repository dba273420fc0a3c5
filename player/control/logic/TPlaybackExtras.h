// What a daily viewer reaches for beside play and pause: the playback rate,
// an A-B repeat of a stretch of the medium, single frames while paused and
// the sound's and the subtitles' timing against the picture. It works on the
// player's graph through the playback controller (whose time labels and
// position bar follow) and tells the views what to show.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "TPlaybackGraph.h"
#include "TResult.h"

class TPlaybackController;

// What the file properties show of the open medium.
struct TMediaFacts {
  QString File; // empty: nothing open
  TMediaTime Duration = 0;
  QString VideoDecoder; // empty: no picture
};
// "文件：…", "时长：HH:MM:SS", "视频解码器：…" (or "无视频"), one a line;
// "没有打开的文件" when nothing is open.
QString FileInfoText(const TMediaFacts &facts);

class TPlaybackExtras final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlaybackExtras)

public:
  // The rates of the speed menu, slowest first; 1.0 among them.
  static QList<double> Rates();
  static double MinimumRate();
  static double MaximumRate();
  // One step of the sync commands (100 ms).
  static constexpr TMediaTime kSyncStep = 1000000;

  // graph and control belong to the owner and outlive this object. The A-B
  // repeat watches the position every loopIntervalMs while both points are
  // set (tests set a short one).
  TPlaybackExtras(TPlaybackGraph &graph, TPlaybackController &control, int loopIntervalMs = 40,
                  QObject *parent = nullptr);

  // ------------------------------------------------------------ rate
  double Rate() const { return m_graph.Rate(); }
  // Any rate between the minimum and the maximum (the session bus may ask
  // for one off the menu); out of range is clamped.
  void SetRate(double rate);
  // The next listed rate up or down (from an unlisted one: the nearest
  // listed one that way); back to 1.0.
  void FasterRate();
  void SlowerRate();
  void NormalRate() { SetRate(1.0); }

  // ------------------------------------------------------------ A-B repeat
  // The points are set at the current position of a playing or paused file.
  // B must come after A; a refused point says why (a text for the user).
  TStatus SetPointA();
  TStatus SetPointB();
  void ClearLoop();
  std::optional<TMediaTime> PointA() const { return m_pointA; }
  std::optional<TMediaTime> PointB() const { return m_pointB; }
  bool Looping() const { return m_pointA && m_pointB; }

  // ------------------------------------------------------------ frame steps
  // One frame forward or back while the file is paused; false otherwise.
  bool StepFrame(bool forward);

  // ------------------------------------------------------------ sync
  // The sound's and the subtitles' offsets against the picture (positive:
  // later), in steps of kSyncStep; both go back to 0 with each new medium.
  TMediaTime AudioOffset() const { return m_audioOffset; }
  TMediaTime SubtitleOffset() const { return m_subtitleOffset; }
  void StepAudioOffset(int steps);
  void StepSubtitleOffset(int steps);
  void ResetAudioOffset();
  void ResetSubtitleOffset();

  // ------------------------------------------------------------ chapters
  // The open medium's chapters (none: it has none) and a jump to one.
  QList<TChapter> Chapters() { return m_graph.Chapters(); }
  void JumpToChapter(int index);

  // ------------------------------------------------------------ picture
  // The picture's shape and its turn (quarter turns clockwise), for the
  // open file: each new file starts as it comes (Own, unturned).
  TPictureAspect Aspect() const { return m_aspect; }
  void SetAspect(TPictureAspect aspect);
  // Own, 4:3, 16:9, Fill, and round again.
  void NextAspect();
  int QuarterTurns() const { return m_turns; }
  // By quarter turns: positive clockwise (to the right).
  void Rotate(int quarterTurns);
  void ResetRotation();

  // ------------------------------------------------------------ the file's properties
  TMediaFacts Facts();

  // What the info bar shows: the rate while it is not 1.0, the A-B range and
  // the offsets while they are not 0 ("1.5×  A-B 00:00:10-00:00:20  音画同步 +0.1秒");
  // empty when all is as normal.
  QString InfoText() const;
  // The seconds of the position bar the A-B range covers (-1: no such point).
  int PointASeconds() const;
  int PointBSeconds() const;

signals:
  // The rate, the A-B range or an offset changed (the info bar, the menus'
  // marks and the position bar's range follow).
  void Changed();
  // The open medium's chapters became known or went.
  void ChaptersChanged();

private:
  // A file is open and playing or paused: points and steps apply to it.
  bool FileShown();
  void MediumOpened(bool ok);
  void CheckLoop();
  void ApplyOffsets();
  void UpdateLoopWatch();

  TPlaybackGraph &m_graph;
  TPlaybackController &m_control;
  QTimer m_loopTimer;
  std::optional<TMediaTime> m_pointA, m_pointB;
  TMediaTime m_audioOffset = 0, m_subtitleOffset = 0;
  TPictureAspect m_aspect = TPictureAspect::Own;
  int m_turns = 0;
};

// Texts of the commands' results.
QString StatusPointBBeforeA(); // "B点必须在A点之后"
QString RateText(double rate); // "1.5×"
