#include "TCaptureController.h"

#include "CaptureFormats.h"
#include "PlatFs.h"
#include "PlatNames.h"
#include "PlayerSettings.h"
#include "TAudioSources.h"
#include "TCompanions.h"
#include "TStillFrame.h"
#include "UFile.h"
#include "UHttp.h"
#include "UPublic.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <unistd.h>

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
QString StatusFolderError(const QString &folder) {
  return QStringLiteral("无法写入录像文件夹：") + folder;
}

QString FaultText(TCaptureFault fault) {
  switch (fault) {
  case TCaptureFault::VideoDevice:
    return QStringLiteral("视频设备出错或已断开");
  case TCaptureFault::SoundSource:
    return QStringLiteral("音频设备出错或已断开");
  case TCaptureFault::DiskFull:
    return QStringLiteral("磁盘已满");
  case TCaptureFault::File:
    return QStringLiteral("无法写入录像文件");
  case TCaptureFault::None:
  case TCaptureFault::Other:
    break;
  }
  return QStringLiteral("录像处理出错");
}

namespace {
QString SizeText(int64_t bytes) {
  constexpr double kGiB = 1024.0 * 1024 * 1024;
  if (bytes >= int64_t(1) << 30)
    return QString::number(bytes / kGiB, 'f', 1) + QStringLiteral(" GB");
  return QString::number(qMax<int64_t>(bytes, 0) >> 20) + QStringLiteral(" MB");
}
} // namespace

QString RecordSizeText(int64_t written, int64_t free) {
  QString text = SizeText(written);
  if (free >= 0)
    text += QStringLiteral(" · 剩余 ") + SizeText(free);
  return text;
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
  m_tmrGuard.setInterval(1000);
  connect(&m_tmrCompress, &QTimer::timeout, this, &TCaptureController::tmrCompressTimer);
  connect(&m_tmrGuard, &QTimer::timeout, this, &TCaptureController::tmrGuardTimer);
  connect(&m_tmrLive, &QTimer::timeout, this,
          [this] { emit TimesChanged(DurationText(m_graph.Position()), kZeroTime); });
  connect(&m_graph, &TLiveGraph::FrameReady, this, &TCaptureController::FrameReady);
  connect(&m_graph, &TLiveGraph::Finished, this, &TCaptureController::OnFinished);
  connect(&m_graph, &TLiveGraph::GraphError, this, &TCaptureController::OnGraphError);
}

void TCaptureController::SetIntervals(int liveMs, int watchMs, int guardMs) {
  m_tmrLive.setInterval(liveMs);
  m_tmrCompress.setInterval(watchMs);
  m_tmrGuard.setInterval(guardMs);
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
  if (!m_sources)
    m_sources = std::make_unique<TAudioSources>();
  if (!c.audio.IsNull()) {
    if (!c.audioCaps.isEmpty() && !Offers(c.audio, c.audioCaps))
      return false;
    // None chosen: the source keeps its own format (nothing is stored).
    cfg.audioCaps = c.audioCaps.isEmpty() ? DeviceOwnFormat(c.audio, *m_sources).caps : c.audioCaps;
    // A system-wide change: only for an input the user chose; its result
    // is not examined.
    if (!c.audioPort.isEmpty() && !c.audio.path.isEmpty())
      m_sources->SetPort(c.audio.path.toStdString(), c.audioPort.toStdString());
  }
  if (!c.video.IsNull()) {
    if (!c.videoCaps.isEmpty() && !Offers(c.video, c.videoCaps))
      return false;
    cfg.videoCaps = c.videoCaps.isEmpty() ? DeviceOwnFormat(c.video, *m_sources).caps : c.videoCaps;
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
  // A folder fault is no device fault: it is named as what failed.
  const QString folder = m_settings.VideoDir;
  const QByteArray folderBytes = plat::NameToBytes(folder);
  if (!plat::IsFolder(folder) || ::access(folderBytes.constData(), W_OK | X_OK) != 0) {
    emit StatusChanged(StatusFolderError(folder));
    return;
  }
  if (!ConfigureCaptureGraph()) {
    emit StatusChanged(StatusRecordError());
    return;
  }
  // Read before anything runs, so a bad value cannot fail a running recording.
  const double partSize = PartSizeOf(m_settings);
  const int64_t freeBytes = DiskFreeBytes(folder);
  const double free = freeBytes >= 0 ? freeBytes / kMegabyte : -1;
  // No room for the reserve and the first seconds of writing: no start.
  if (freeBytes >= 0 && TDiskGuard::TooLittle(freeBytes, qMax(m_rate, ExpectedRate()))) {
    emit StatusChanged(StatusDiskFull());
    return;
  }
  const QDateTime now = QDateTime::currentDateTime();
  const QString stem =
      ReserveUniqueName(folder, DateDigits(now) + TimeDigits(now), {QStringLiteral(".avi")});
  if (stem.isEmpty()) {
    emit StatusChanged(StatusFolderError(folder));
    return;
  }
  m_recordFile = stem + QStringLiteral(".avi");
  if (!StartGraph(true)) {
    plat::RemoveFile(m_recordFile); // the empty file reserved for it
    qWarning().noquote() << StatusRecordError() << m_graph.LastError();
    emit StatusChanged(StatusRecordError());
    return;
  }
  m_failStatus.clear();
  m_tmrLive.start();
  emit TimesChanged(kZeroTime, kZeroTime);
  emit TitleChanged(QStringLiteral("Vidora---") + FileNameOf(m_recordFile));
  SetRecordingFlag(true);
  emit TrackBarVisibleChanged(false);
  // The file system that holds the folder.
  m_recordDrive = folder;
  if (m_settings.IsPart) {
    if (free >= 0 && free < partSize)
      m_settings.PartSize = QString::number(free - 100, 'g', 17);
    m_tmrCompress.start();
  }
  m_lastSize = 0;
  m_lastFree = freeBytes;
  m_rate = 0; // measured anew for this file (the format may have changed)
  if (freeBytes >= 0 && (m_lowestFree < 0 || freeBytes < m_lowestFree))
    m_lowestFree = freeBytes;
  m_guardClock.start();
  m_tmrGuard.start();
  ShowSize(0, freeBytes);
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
  if (m_tmrGuard.isActive()) {
    m_tmrGuard.stop();
    emit RecordSizeChanged(QString());
  }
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
  if (!ok) {
    const QString text =
        (m_failStatus.isEmpty() ? QString() : m_failStatus + QStringLiteral("；")) +
        QStringLiteral("录像文件未能完成：") + file;
    qWarning().noquote() << text << m_graph.LastError();
    emit StatusChanged(text);
  }
  m_failStatus.clear();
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
  QString text;
  if (!wasRecording)
    text = StatusShowVideoError();
  else if (noPicture)
    text = StatusRecordError();
  else
    text = StatusRecordingFailed(FaultText(m_graph.LastFault()));
  // GStreamer's own words go to the log, after ours.
  qWarning().noquote() << text << message;
  m_failStatus = wasRecording ? text : QString();
  actVideoStopExecute();
  emit StatusChanged(text);
}

void TCaptureController::StopForFullDisk() {
  if (m_settings.IsPart)
    m_settings.IsCompress = true; // the part just finished always goes to Squeezo
  actVideoStopExecute();
  emit StatusChanged(StatusDiskFull());
}

double TCaptureController::ExpectedRate() const {
  double rate = 0;
  const QString caps = m_config.videoCaps.isEmpty() && !m_config.video.formats.isEmpty()
                           ? m_config.video.formats.first().caps
                           : m_config.videoCaps;
  for (const TCaptureFormat &f : m_config.video.formats) {
    if (f.caps != caps)
      continue;
    const QString p = f.pixelFormat;
    const int bits = p == QLatin1String("I420") || p == QLatin1String("NV12") ? 12
                     : p == QLatin1String("RGB") || p == QLatin1String("BGR") ? 24
                     : p.startsWith(QLatin1String("RGB")) || p.startsWith(QLatin1String("BGR")) ||
                             p.endsWith(QLatin1String("RGB")) || p.endsWith(QLatin1String("BGR"))
                         ? 32
                         : 16;
    rate = double(f.width) * f.height * bits / 8 * (f.Fps() > 0 ? f.Fps() : 30);
    if (f.mediaType != QLatin1String("video/x-raw"))
      rate /= 8; // compressed: a rough share of the raw size
  }
  // The sound, as 16-bit PCM at most 48 kHz stereo.
  return rate + (m_config.audio.IsNull() ? 0 : 48000.0 * 2 * 2);
}

void TCaptureController::ShowSize(int64_t written, int64_t free) {
  emit RecordSizeChanged(RecordSizeText(written, free));
}

void TCaptureController::tmrGuardTimer() {
  if (!m_recording || !m_graph.Recording())
    return;
  const int64_t free = DiskFreeBytes(m_recordDrive);
  const int64_t size = QFileInfo(m_recordFile).size();
  const double seconds = m_guardClock.restart() / 1000.0;
  if (seconds > 0) {
    // The file's growth, or the disk's loss where others write to it too.
    double rate = qMax<int64_t>(size - m_lastSize, 0) / seconds;
    if (free >= 0 && m_lastFree >= 0)
      rate = qMax(rate, qMax<int64_t>(m_lastFree - free, 0) / seconds);
    m_rate = qMax(m_rate, rate);
  }
  m_lastSize = size;
  m_lastFree = free;
  if (free < 0) {
    ShowSize(size, -1); // unknown room: no stop on a guess
    return;
  }
  if (m_lowestFree < 0 || free < m_lowestFree)
    m_lowestFree = free;
  ShowSize(size, free);
  if (TDiskGuard::TooLittle(free, qMax(m_rate, ExpectedRate())))
    StopForFullDisk();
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
  if (TDiskGuard::TooLittle(bytes, qMax(m_rate, ExpectedRate()))) {
    StopForFullDisk();
    return;
  }
  m_settings.IsCompress = true;
  m_splitting = true;
  actVideoStopExecute();
  actVideoStartExecute();
}
