// What the playback controller needs of a media graph: the operations of the
// player's graph and its notifications. TMediaGraph is the GStreamer one;
// the controller's tests drive a scripted one.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

// Media time is counted in 100-ns units throughout (GStreamer nanoseconds / 100).
using TMediaTime = qint64;

enum class TTrackKind { Audio, Subtitle };

// How long a graph waits before it gives up: a local file's open, a seek,
// and a network source without data. Tests set short ones.
struct TGraphTimeouts {
  int OpenMs = 10000;
  int SeekMs = 3000;
  int SourceMs = 10000;
};

// One audio or subtitle track of the open medium, as its tags name it.
struct TMediaTrack {
  QString Language; // e.g. "zh", empty when untagged
  QString Title;    // empty when untagged
};

// How the picture takes its place: the medium's own display aspect, a
// fixed 4:3 or 16:9 shape (each letter-boxed), or the whole place.
enum class TPictureAspect { Own, Ratio4x3, Ratio16x9, Fill };

// One chapter of the open medium: where it starts and its title (may be empty).
struct TChapter {
  TMediaTime Start = 0;
  QString Title;
  bool operator==(const TChapter &) const = default;
};

class TPlaybackGraph : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlaybackGraph)

public:
  // The application name the graph's sound streams carry on the sound
  // server, which keeps the player's level under it.
  static constexpr const char *kStreamName = "Vidora";

  // Graph states as the player reads them.
  enum GraphState { gsUninitialised = 0, gsStopped = 1, gsPaused = 2, gsPlaying = 3 };

  explicit TPlaybackGraph(QObject *parent = nullptr) : QObject(parent) {}
  ~TPlaybackGraph() override = default;

  virtual bool Active() const = 0;
  virtual void SetActive(bool active) = 0;
  // Stops and removes the medium; a pending open is cancelled (no Opened).
  virtual void ClearGraph() = 0;
  // Starts opening a file or URL; Opened tells the result (possibly before
  // this returns). Activates the graph.
  virtual void Open(const QString &fileOrUrl) = 0;
  virtual bool Play() = 0;
  virtual bool Pause() = 0;
  virtual bool Stop() = 0;
  // The state asked for last while a change is under way, else the current one.
  virtual int State() = 0;
  virtual TMediaTime Duration() = 0;
  virtual TMediaTime CurrentPosition() = 0;
  virtual TMediaTime StopPosition() = 0;
  virtual bool SetPositions(TMediaTime current, TMediaTime stop) = 0;
  virtual QString LastError() const = 0;
  // Whether a seek is under way (a graph that seeks at once never is).
  virtual bool Seeking() const { return false; }
  // The bounds of the opens and seeks that follow (a graph without any
  // ignores them).
  virtual void SetTimeouts(const TGraphTimeouts &) {}
  // The open medium's tracks of a kind (an external subtitle file beside it
  // is one of its subtitle tracks), the one in use (-1: none, for subtitles
  // also switched off) and the choice of one (-1 switches subtitles off).
  // A graph without tracks has none to offer.
  virtual QList<TMediaTrack> Tracks(TTrackKind) { return {}; }
  virtual int CurrentTrack(TTrackKind) { return -1; }
  virtual bool SelectTrack(TTrackKind, int) { return false; }

  // The playback rate (1.0 normal), kept from one medium to the next; it
  // applies at once to a medium that can seek. Sound keeps its pitch.
  virtual void SetRate(double) {}
  virtual double Rate() const { return 1.0; }
  // One frame forward or back while paused; false when there is nothing to
  // step (no picture, not paused). FrameStepped tells when it is shown.
  virtual bool StepFrame(bool /*forward*/) { return false; }
  // How much later (positive) or earlier the sound, or the subtitles, come
  // than the picture; 0 for each new medium.
  virtual void SetSyncOffsets(TMediaTime /*audio*/, TMediaTime /*subtitle*/) {}
  // The open medium's chapters in order (none: it has no chapter list);
  // ChaptersChanged tells when they become known or go.
  virtual QList<TChapter> Chapters() { return {}; }
  // The picture's shape and its turn in quarter turns clockwise (0..3) as
  // shown; the aspect is that of the turned picture. Both go back to Own
  // and 0 with each new medium.
  virtual void SetPicture(TPictureAspect, int /*quarterTurns*/) {}
  // Whether the machine's video decoders may be used for the media opened
  // next (a refused stream falls back to a software decoder by itself), and
  // the video decoder the open medium uses (empty: none, or no picture).
  virtual void SetHardwareDecoding(bool) {}
  virtual QString VideoDecoder() { return {}; }

signals:
  // The result of Open. On failure the graph is empty again.
  void Opened(bool ok);
  // End of the stream of the opened medium.
  void GraphComplete();
  // An error while the medium plays (a cut stream, a vanished file, a
  // decoder error), with its reason in words for the user.
  void GraphError(const QString &message);
  // The duration became known or changed (MP3 may report it only after PLAYING).
  void DurationChanged(TMediaTime duration);
  // A network stream fills its buffer (0..100); 100 = playing on.
  void BufferingChanged(int percent);
  // A frame step is done; the position shows the new frame.
  void FrameStepped();
  void ChaptersChanged();
};
