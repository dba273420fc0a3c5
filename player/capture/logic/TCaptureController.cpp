#include "TCaptureController.h"

#include "PlatFs.h"
#include "PlayerSettings.h"
#include "TAudioSources.h"
#include "TCompanions.h"
#include "TStillFrame.h"
#include "UFile.h"
#include "UHttp.h"
#include "UPublic.h"

#include <QDateTime>

QString StatusShowVideo() {
  return QStringLiteral("显示视频");
}
QString StatusRecording() {
  return QStringLiteral("录像");
}
QString StatusShowVideoError() {
  return QStringLiteral("显示视频出错：可能没有视频设备");
}
QString StatusRecordError() {
  return QStringLiteral("录取视频出错：可能没有视频设备");
}
QString StatusRecordingFailed(const QString &why) {
  return QStringLiteral("录像出错：") + why;
}
QString StatusDiskFull() {
  return QStringLiteral("磁盘空间不足，录像已停止");
}

namespace {

constexpr double kMegabyte = 1048576.0;
const QString kZeroTime = QStringLiteral("00:00:00");

void EnsureSlash(QString &folder) {
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
}

// PartSize as a number; text that is not one reads as the default.
double PartSizeOf(PlayerSettings &s) {
  bool ok = false;
  const double v = s.PartSize.trimmed().toDouble(&ok);
  if (!ok) {
    s.PartSize = QStringLiteral("1024");
    return 1024;
  }
  return v;
}

TCaptureChoice FirstDevices() {
  TCaptureChoice c;
  const QList<TCaptureDevice> video = TCaptureDevices::VideoDevices();
  const QList<TCaptureDevice> audio = TCaptureDevices::AudioDevices();
  c.available = !video.isEmpty() && !audio.isEmpty();
  if (!video.isEmpty())
    c.video = video.first();
  if (!audio.isEmpty())
    c.audio = audio.first();
  return c;
}

// A chosen format must be one the device offers.
bool Offers(const TCaptureDevice &device, const QString &caps) {
  for (const TCaptureFormat &f : device.formats)
    if (f.caps == caps)
      return true;
  return false;
}

} // namespace

TCaptureController::TCaptureController(PlayerSettings &settings, TLiveGraph *graph, QObject *parent)
    : QObject(parent), m_settings(settings),
      m_ownGraph(graph ? nullptr : std::make_unique<TCaptureGraph>()),
      m_graph(graph ? *graph : *m_ownGraph), m_programFolder(AppFolder()) {
  m_tmrCompress.setInterval(5000);
  m_tmrLive.setInterval(1000);
  connect(&m_tmrCompress, &QTimer::timeout, this, &TCaptureController::tmrCompressTimer);
  connect(&m_tmrLive, &QTimer::timeout, this,
          [this] { emit TimesChanged(DurationText(m_graph.Position()), kZeroTime); });
  connect(&m_graph, &TLiveGraph::FrameReady, this, &TCaptureController::FrameReady);
  connect(&m_graph, &TLiveGraph::Finished, this, &TCaptureController::OnFinished);
  connect(&m_graph, &TLiveGraph::GraphError, this, &TCaptureController::OnGraphError);
}

void TCaptureController::SetIntervals(int liveMs, int watchMs) {
  m_tmrLive.setInterval(liveMs);
  m_tmrCompress.setInterval(watchMs);
}

const TCaptureChoice &TCaptureController::Choice() {
  // The lists as found once, as the options dialog keeps them.
  if (!m_choice)
    m_choice = FirstDevices();
  return *m_choice;
}

TCaptureController::~TCaptureController() = default;

void TCaptureController::SetRecordingFlag(bool on) {
  if (m_recording == on)
    return;
  m_recording = on;
  emit RecordingChanged(on);
}

void TCaptureController::ApplyCaptureRule() {
  const bool avail = Choice().available;
  emit CaptureActionsChanged({avail, avail, false});
}

bool TCaptureController::ConfigureCaptureGraph() {
  const TCaptureChoice c = Choice();
  TCaptureConfig cfg;
  cfg.video = c.video;
  cfg.audio = c.audio;
  if (!c.audio.IsNull()) {
    if (!c.audioCaps.isEmpty() && !Offers(c.audio, c.audioCaps))
      return false;
    cfg.audioCaps = c.audioCaps;
    // A system-wide change: only for an input the user chose; its result
    // is not examined.
    if (!c.audioPort.isEmpty() && !c.audio.path.isEmpty()) {
      if (!m_sources)
        m_sources = std::make_unique<TAudioSources>();
      m_sources->SetPort(c.audio.path.toStdString(), c.audioPort.toStdString());
    }
  }
  if (!c.video.IsNull()) {
    if (!c.videoCaps.isEmpty() && !Offers(c.video, c.videoCaps))
      return false;
    cfg.videoCaps = c.videoCaps;
  }
  m_config = cfg;
  return true;
}

bool TCaptureController::StartGraph(bool record) {
  TCaptureConfig cfg = m_config;
  cfg.recordFile = record ? m_recordFile : QString();
  if (!record)
    cfg.audio = {}; // the preview plays no sound
  return m_graph.Start(cfg);
}

void TCaptureController::actVideoShowExecute() {
  emit SourceKindChanged(TSourceKind::Device);
  emit PlayStopRequested();
  // Without a window the stop is ours to do.
  if (LivePicture()) {
    StopGraph(true);
    HandOffRecording();
  }
  if (m_graph.Finishing()) {
    m_pendingStart = Preview; // once the last file is complete
    return;
  }
  if (!ConfigureCaptureGraph() || !StartGraph(false)) {
    emit StatusChanged(StatusShowVideoError());
    return;
  }
  m_tmrLive.start();
  emit TimesChanged(kZeroTime, kZeroTime);
  emit TrackBarVisibleChanged(false);
  emit CaptureActionsChanged({false, true, true});
  emit PlayActionsChanged(true, false, true);
  emit TopWindowModeRequested();
  emit StatusChanged(StatusShowVideo());
}

void TCaptureController::actVideoStartExecute() {
  emit PlayStopRequested();
  if (LivePicture()) {
    // Without a window the stop is ours to do.
    StopGraph(true);
    HandOffRecording();
  }
  emit SourceKindChanged(TSourceKind::Device);
  if (m_graph.Finishing()) {
    m_pendingStart = Record; // once the last file is complete
    return;
  }
  ForceFolder(m_settings.VideoDir);
  EnsureSlash(m_settings.VideoDir);
  // Read before anything runs, so a bad value cannot fail a running recording.
  const double partSize = PartSizeOf(m_settings);
  // Less than 100 MB over what a part needs: no room for one, nor for the
  // index that completes it.
  double free = -1;
  if (m_settings.IsPart) {
    const int64_t bytes = DiskFreeBytes(m_settings.VideoDir);
    if (bytes >= 0)
      free = bytes / kMegabyte;
    if (free >= 0 && free < partSize && free - 100 <= 0) {
      emit StatusChanged(StatusDiskFull());
      return;
    }
  }
  const QDateTime now = QDateTime::currentDateTime();
  const QString stem = ReserveUniqueName(m_settings.VideoDir, DateDigits(now) + TimeDigits(now),
                                         {QStringLiteral(".avi")});
  if (stem.isEmpty()) {
    emit StatusChanged(StatusRecordError());
    return;
  }
  m_recordFile = stem + QStringLiteral(".avi");
  if (!ConfigureCaptureGraph() || !StartGraph(true)) {
    plat::RemoveFile(m_recordFile); // the empty file reserved for it
    emit StatusChanged(StatusRecordError());
    return;
  }
  m_tmrLive.start();
  emit TimesChanged(kZeroTime, kZeroTime);
  emit TitleChanged(QStringLiteral("Vidora---") + FileNameOf(m_recordFile));
  SetRecordingFlag(true);
  emit TrackBarVisibleChanged(false);
  // The file system that holds the folder.
  m_recordDrive = m_settings.VideoDir;
  if (m_settings.IsPart) {
    if (free >= 0 && free < partSize)
      m_settings.PartSize = QString::number(free - 100, 'g', 17);
    m_tmrCompress.start();
  }
  emit CaptureActionsChanged({true, false, true});
  emit PlayActionsChanged(true, false, true);
  emit TopWindowModeRequested();
  emit StatusChanged(StatusRecording());
}

void TCaptureController::actVideoStopExecute() {
  ApplyCaptureRule();
  emit FullScreenOffRequested();
  m_tmrLive.stop();
  emit PlayActionsChanged(true, false, false);
  StopGraph(true);
  WatchOff();
  emit TopWindowModeRequested();
  HandOffRecording();
  emit TimesChanged(kZeroTime, kZeroTime);
  emit StatusChanged(QStringLiteral("准备就绪"));
}

void TCaptureController::StopGraph(bool keepRecording) {
  m_tmrLive.stop();
  if (!keepRecording)
    SetRecordingFlag(false); // ended without a hand-off, as playing a file does
  if (m_graph.Running() && !m_graph.Finishing()) {
    const QString file = m_graph.RecordFile();
    if (!m_graph.Stop())
      m_finishingFile = file;
    emit FrameReady(QImage());
  }
}

void TCaptureController::WatchOff() {
  m_tmrCompress.stop();
}

void TCaptureController::HandOffRecording() {
  if (!m_recording)
    return;
  SetRecordingFlag(false);
  if (m_graph.Finishing() && m_finishingFile == m_recordFile) {
    m_handOffFile = m_recordFile; // Squeezo gets the file once it is complete
    return;
  }
  if (m_settings.IsCompress)
    SpawnSqueezo(m_recordFile);
}

void TCaptureController::SpawnSqueezo(const QString &source) {
  ForceFolder(m_settings.CompressDir);
  EnsureSlash(m_settings.CompressDir);
  QString base = FileNameOf(source);
  const int dot = base.lastIndexOf(QLatin1Char('.'));
  if (dot > 0)
    base.truncate(dot);
  const QString target = m_settings.CompressDir + base + QStringLiteral(".rm");
  TCompanions companions(m_programFolder);
  // Not waited for and not examined: a missing Squeezo leaves the AVI where it is.
  companions.StartSqueezoJob(source, target, m_settings.IsDelFile);
  m_handOffs.append(QStringList{companions.ProgramPath(QStringLiteral("Squeezo"))} +
                    TCompanions::SqueezoJobArguments(source, target, m_settings.IsDelFile));
}

void TCaptureController::OnFinished(const QString &file, bool ok) {
  if (!m_handOffFile.isEmpty() && file == m_handOffFile) {
    m_handOffFile.clear();
    // A file whose end could not be written is no job for Squeezo (which
    // may delete it afterwards): it stays where it is.
    if (m_settings.IsCompress && ok)
      SpawnSqueezo(file);
  }
  m_finishingFile.clear();
  const Pending next = m_pendingStart;
  m_pendingStart = None;
  if (next == Preview)
    actVideoShowExecute();
  else if (next == Record)
    actVideoStartExecute();
  if (!Busy())
    emit Idle();
}

void TCaptureController::OnGraphError(const QString &message) {
  if (!m_graph.Running() || m_graph.Finishing())
    return;
  const bool noPicture = m_graph.FramesCaptured() == 0;
  const bool wasRecording = m_recording;
  if (noPicture)
    SetRecordingFlag(false); // nothing was recorded: nothing to hand off
  actVideoStopExecute();
  if (noPicture)
    emit StatusChanged(wasRecording ? StatusRecordError() : StatusShowVideoError());
  else
    emit StatusChanged(wasRecording ? StatusRecordingFailed(message) : StatusShowVideoError());
}

void TCaptureController::StopForFullDisk() {
  m_settings.IsCompress = true; // the part just finished always goes to Squeezo
  actVideoStopExecute();
  emit StatusChanged(StatusDiskFull());
}

void TCaptureController::tmrCompressTimer() {
  const int64_t bytes = DiskFreeBytes(m_recordDrive);
  if (bytes < 0)
    return; // unknown: no cut on a guess
  const double free = bytes / kMegabyte;
  const double limit = PartSizeOf(m_settings);
  if (free >= limit) {
    m_splitting = false;
    return;
  }
  if (m_splitting)
    return;
  if (free - 100 <= 0) {
    StopForFullDisk();
    return;
  }
  m_settings.IsCompress = true;
  m_splitting = true;
  actVideoStopExecute();
  actVideoStartExecute();
}
