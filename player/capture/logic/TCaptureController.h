// The player's live video and recording: the preview command, the capture
// graph's configuration, recording with the free-space watch, and the
// hand-off of finished recordings to the compressor. Qt Core only; the
// player's session forwards the commands here and passes on what the
// signals tell.
#pragma once

#include "PlaybackRules.h"
#include "TCaptureChoice.h"
#include "TCaptureGraph.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class TAudioSources;
struct PlayerSettings;

// The enabled states of the capture commands.
struct TCaptureActions {
  bool Show = false, Start = false, Stop = false;
  bool operator==(const TCaptureActions &) const = default;
};

// Status texts.
QString StatusShowVideo();      // "显示视频"
QString StatusRecording();      // "录像"
QString StatusShowVideoError(); // "显示视频出错：可能没有视频设备"
QString StatusRecordError();    // "录取视频出错：可能没有视频设备"
QString StatusRecordingFailed(const QString &why); // "录像出错：" + why
QString StatusDiskFull();                          // "磁盘空间不足，录像已停止"

class TCaptureController final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TCaptureController)

public:
  // settings belongs to the owner and outlives the controller; this part
  // changes VideoDir, CompressDir, PartSize and IsCompress in memory. graph
  // is the live graph it drives (null: one of its own, the real one).
  explicit TCaptureController(PlayerSettings &settings, TLiveGraph *graph = nullptr,
                              QObject *parent = nullptr);
  ~TCaptureController() override;

  // The options dialog's choice, read at every start. Until one is given:
  // the first device of each list as found once, formats and inputs kept.
  void SetChoice(const TCaptureChoice &choice) { m_choice = choice; }
  // The folder that holds Squeezo, ending in "/" (default AppFolder()).
  void SetProgramFolder(const QString &folder) { m_programFolder = folder; }

  TLiveGraph &Graph() { return m_graph; }
  QTimer &CompressTimer() { return m_tmrCompress; } // tmrCompress, 5000 ms
  // The time labels' step while live video runs (1000 ms) and the
  // free-space watch's (5000 ms).
  void SetIntervals(int liveMs, int watchMs);

  // State.
  // From a successful start until the hand-off at the stop (the file may
  // still be completing then: see Busy).
  bool Recording() const { return m_recording; }
  // A live picture runs (preview or recording).
  bool LivePicture() const { return m_graph.Running() && !m_graph.Finishing(); }
  QString RecordFile() const { return m_recordFile; }
  QString RecordDrive() const { return m_recordDrive; }
  bool Splitting() const { return m_splitting; }
  // Something still ends: a file being completed, or a hand-off or a start
  // waiting for it. The window closes only once this is false (Idle).
  bool Busy() const { return m_graph.Finishing() || m_pendingStart != None; }
  // Squeezo starts so far, each as its program path and argument list.
  const QList<QStringList> &HandOffs() const { return m_handOffs; }

  // Commands.
  void actVideoShowExecute();
  void actVideoStartExecute();
  void actVideoStopExecute();
  void tmrCompressTimer();
  bool ConfigureCaptureGraph();
  // The capture availability rule.
  void ApplyCaptureRule();

  // Steps of the playback stop command, called by it in its order: the
  // graph goes down (keepRecording false: the recording ends without a
  // hand-off, as playing a file does), the watch stops, the hand-off.
  void StopGraph(bool keepRecording);
  void WatchOff();
  void HandOffRecording();

signals:
  // Runs the playback stop command now (connect directly).
  void PlayStopRequested();
  void SourceKindChanged(TSourceKind kind);
  void RecordingChanged(bool recording);
  void CaptureActionsChanged(const TCaptureActions &actions);
  // The play actions as the capture commands set them.
  void PlayActionsChanged(bool play, bool pause, bool stop);
  void StatusChanged(const QString &text);
  void TitleChanged(const QString &title);
  void TrackBarVisibleChanged(bool visible);
  void TimesChanged(const QString &current, const QString &total);
  void FullScreenOffRequested();
  void TopWindowModeRequested();
  // The live picture (the graph's frames); a null image when it ends.
  void FrameReady(const QImage &frame);
  // Nothing is left to finish (see Busy).
  void Idle();

private:
  enum Pending { None, Preview, Record };
  bool StartGraph(bool record);
  void OnFinished(const QString &file, bool ok);
  void OnGraphError(const QString &message);
  void SetRecordingFlag(bool on);
  void SpawnSqueezo(const QString &source);
  // free − 100 MB would leave no room: stop and hand off instead of cutting.
  void StopForFullDisk();

  const TCaptureChoice &Choice();

  PlayerSettings &m_settings;
  std::unique_ptr<TLiveGraph> m_ownGraph;
  TLiveGraph &m_graph;
  QTimer m_tmrCompress;
  QTimer m_tmrLive; // the time labels while live video runs
  std::optional<TCaptureChoice> m_choice;
  std::unique_ptr<TAudioSources> m_sources; // made when an input is first switched
  QString m_programFolder;
  bool m_recording = false;
  bool m_splitting = false;
  QString m_recordFile;
  QString m_recordDrive;
  TCaptureConfig m_config;
  // A stopped recording whose file is still being completed: it is handed
  // off once it is.
  QString m_handOffFile;
  QString m_finishingFile;
  Pending m_pendingStart = None;
  QList<QStringList> m_handOffs;
};
