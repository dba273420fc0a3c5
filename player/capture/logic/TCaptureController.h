// The player's live video and recording: the preview command, the capture
// graph's configuration, recording with the free-space watch, and the
// hand-off of finished recordings to the compressor. Qt Core only; the
// player's session forwards the commands here and passes on what the
// signals tell.
#pragma once

#include "PlaybackRules.h"
#include "TCaptureChoice.h"
#include "TCaptureGraph.h"

#include <QElapsedTimer>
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
// A record folder that is missing, no folder, or not writable.
QString StatusFolderError(const QString &folder); // "无法写入录像文件夹：" + folder
// What failed, in the user's words ("视频设备出错或已断开", ...).
QString FaultText(TCaptureFault fault);
// The recording's size and the room left: "128 MB · 剩余 2.1 GB".
QString RecordSizeText(int64_t written, int64_t free);

// The recording's free-space guard: stop while this much is still free.
struct TDiskGuard {
  static constexpr int64_t kReserve = int64_t(100) << 20; // 100 MB, the index's room and more
  static constexpr double kLeadSeconds = 3;               // writing that may still come
  // Whether free bytes leave less than the reserve plus the lead at rate
  // bytes per second.
  static bool TooLittle(int64_t free, double rate) {
    return double(free) < double(kReserve) + kLeadSeconds * rate;
  }
};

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
  // The free-space guard, every second while recording (whatever IsPart
  // says): it stops the recording before the disk can fill.
  QTimer &GuardTimer() { return m_tmrGuard; }
  // The time labels' step while live video runs (1000 ms), the free-space
  // watch's (5000 ms) and the guard's (1000 ms).
  void SetIntervals(int liveMs, int watchMs, int guardMs = 1000);
  // The lowest free space the guard saw in this run (bytes; -1: none yet)
  // and the highest write rate it measured for the current or last file
  // (bytes per second).
  int64_t LowestFree() const { return m_lowestFree; }
  double WriteRate() const { return m_rate; }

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
  void tmrGuardTimer();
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
  // The size written and the room left while recording; empty when not.
  void RecordSizeChanged(const QString &text);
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
  // Too little room left: stop and hand off instead of cutting.
  void StopForFullDisk();
  // What the recording may write per second, before the guard has measured.
  double ExpectedRate() const;
  void ShowSize(int64_t written, int64_t free);

  const TCaptureChoice &Choice();

  PlayerSettings &m_settings;
  std::unique_ptr<TLiveGraph> m_ownGraph;
  TLiveGraph &m_graph;
  QTimer m_tmrCompress;
  QTimer m_tmrLive; // the time labels while live video runs
  QTimer m_tmrGuard;
  // The guard's last look: when, the file's size and the free space.
  QElapsedTimer m_guardClock;
  int64_t m_lastSize = 0, m_lastFree = -1;
  double m_rate = 0; // bytes per second, the highest measured for this file
  int64_t m_lowestFree = -1;
  // The failure shown for the recording that is being completed.
  QString m_failStatus;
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
