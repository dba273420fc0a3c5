/*
 * Puts the player on the session bus as an MPRIS player, so desktop widgets and media keys can
 * show and steer it. Two adaptors, one for each D-Bus interface, hold no state and pass calls to
 * the service, which reads the playback controller and the list and reaches volume, rate, play
 * mode and window through optional hooks. Going the other way, controller and list signals queue
 * one refresh, which compares the current properties with those last told and sends the
 * differences. All of this depends on a registered bus name: without one the service stays silent.
 */
#include "TMprisService.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "MediaTypes.h"
#include "PlatNames.h"
#include "PlayModes.h"
#include "PlaybackRules.h"
#include "TPlayList.h"
#include "TPlaybackController.h"
#include "UFile.h"
#include "UHttp.h"

namespace {

// Must stay equal to the interface name in the player adaptor's class info, since
// PropertiesChanged tells clients by this name whose properties changed.
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr qlonglong kUnitsPerUs = 10; // media time counts 100 ns

// D-Bus name elements hold letters, digits, "_" and "-" and start with no digit.
QString BusElement(const QString &text) {
  // Whatever is not an ASCII letter, digit or "_" becomes "_", dots and "-" included, so the text
  // stays one element: "a-b.1" gives "a_b_1". A leading digit is kept, so the caller has to put a
  // letter in front, as "instance_" does.
  QString out;
  for (const QChar c : text)
    out += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'_' ? c : u'_';
  return out;
}

} // namespace

// The root interface: who we are and what the desktop may ask of the window.
class TMprisRootAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
  // The service is parent as well as target: it owns the adaptor, so the plain pointer stays valid
  // for the adaptor's life.
  explicit TMprisRootAdaptor(TMprisService *s) : QDBusAbstractAdaptor(s), m_s(s) {}
  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  // No adaptor for the optional TrackList interface is created, so clients must not look for one.
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Vidora"); }
  QString DesktopEntry() const { return m_s->DesktopEntry(); }
  QStringList SupportedUriSchemes() const {
    return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"),
            QStringLiteral("rtsp"), QStringLiteral("mms")};
  }
  QStringList SupportedMimeTypes() const { return TMprisService::SupportedMimeTypes(); }

public slots:
  void Raise() { m_s->Raise(); }
  void Quit() { m_s->Quit(); }

private:
  TMprisService *m_s;
};

// The Player interface as clients see it. QtDBus exports the properties, slots and signals
// declared here under their own names and types, so renaming one or changing its type changes the
// bus interface. Times are qlonglong because MPRIS wants 64-bit microseconds.
class TMprisPlayerAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
  Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ MinimumRate)
  Q_PROPERTY(double MaximumRate READ MaximumRate)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)

public:
  explicit TMprisPlayerAdaptor(TMprisService *s) : QDBusAbstractAdaptor(s), m_s(s) {
    // Only the adaptors are exported, not the service's own signals, so Seeked has to be passed on
    // through the adaptor's signal to reach the bus.
    connect(s, &TMprisService::Seeked, this, &TMprisPlayerAdaptor::Seeked);
  }
  QString PlaybackStatus() const { return m_s->PlaybackStatus(); }
  double Rate() const { return m_s->Rate(); }
  void SetRate(double rate) { m_s->SetRate(rate); }
  double MinimumRate() const { return m_s->MinimumRate(); }
  double MaximumRate() const { return m_s->MaximumRate(); }
  QVariantMap Metadata() const { return m_s->Metadata(); }
  double Volume() const { return m_s->Volume(); }
  void SetVolume(double v) { m_s->SetVolume(v); }
  QString LoopStatus() const { return m_s->LoopStatus(); }
  void SetLoopStatus(const QString &status) { m_s->SetLoopStatus(status); }
  bool Shuffle() const { return m_s->Shuffle(); }
  void SetShuffle(bool on) { m_s->SetShuffle(on); }
  qlonglong Position() const { return m_s->PositionUs(); }
  bool CanGoNext() const { return m_s->CanGoNext(); }
  bool CanGoPrevious() const { return m_s->CanGoPrevious(); }
  bool CanPlay() const { return m_s->CanPlay(); }
  bool CanPause() const { return m_s->CanPause(); }
  bool CanSeek() const { return m_s->CanSeek(); }
  // Constant, and therefore not among the properties that Refresh compares.
  bool CanControl() const { return true; }

public slots:
  void Next() { m_s->Next(); }
  void Previous() { m_s->Previous(); }
  void Pause() { m_s->Pause(); }
  void PlayPause() { m_s->PlayPause(); }
  void Stop() { m_s->Stop(); }
  void Play() { m_s->Play(); }
  void Seek(qlonglong offset) { m_s->Seek(offset); }
  // The track arrives as a D-Bus object path and goes on as text, to be compared with the current
  // TrackId.
  void SetPosition(const QDBusObjectPath &track, qlonglong position) {
    m_s->SetPosition(track.path(), position);
  }
  void OpenUri(const QString &uri) { m_s->OpenUri(uri); }

signals:
  void Seeked(qlonglong position);

private:
  TMprisService *m_s;
};

const QString TMprisService::ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString TMprisService::BusPrefix = QStringLiteral("org.mpris.MediaPlayer2.");

// Registers the object and then a name, and leaves early if either fails. In that case m_busName
// stays empty and no signal is connected, which turns Refresh and the destructor into no-ops.
TMprisService::TMprisService(TPlaybackController &control, TPlayList &list, TMprisHooks hooks,
                             const QString &desktopEntry, const QString &instance, QObject *parent)
    : QObject(parent), m_control(control), m_list(list), m_hooks(std::move(hooks)),
      m_desktopEntry(desktopEntry) {
  setObjectName(QStringLiteral("MprisService"));
  // The adaptors attach themselves as children of the service, which deletes them. They must exist
  // before the object is used on the bus, as registerObject exports what they declare.
  new TMprisRootAdaptor(this);
  new TMprisPlayerAdaptor(this);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return;
  // The object comes before the name, so a client that sees the name appear already finds
  // something to talk to.
  if (!bus.registerObject(ObjectPath, this))
    return;
  QString name = BusPrefix + QStringLiteral("KxPlayer");
  if (!instance.isEmpty())
    name += QStringLiteral(".instance_") + BusElement(instance);
  // The name can be taken by another running player, or by an instance whose text BusElement turns
  // into the same element. The process id then makes it unique, for example KxPlayer.instance4711.
  // If that fails too, the object is withdrawn again.
  if (!bus.registerService(name)) {
    name = BusPrefix + QStringLiteral("KxPlayer.instance") + QString::number(getpid());
    if (!bus.registerService(name)) {
      bus.unregisterObject(ObjectPath);
      return;
    }
  }
  m_busName = name;

  // One user action can raise several of the signals below. The flag folds them into a single
  // refresh, run from the event loop once the current handlers are done.
  auto queue = [this] {
    if (m_refreshQueued)
      return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
      // Cleared before the refresh, so a change signalled while it runs queues another one instead
      // of being lost.
      m_refreshQueued = false;
      Refresh();
    });
  };
  connect(&m_control, &TPlaybackController::StatusChanged, this, queue);
  connect(&m_control, &TPlaybackController::TitleChanged, this, queue);
  connect(&m_control, &TPlaybackController::TotalTimeChanged, this, queue);
  connect(&m_control, &TPlaybackController::ActionsChanged, this, queue);
  connect(&m_list, &QAbstractItemModel::rowsInserted, this, queue);
  connect(&m_list, &QAbstractItemModel::rowsRemoved, this, queue);
  connect(&m_list, &QAbstractItemModel::modelReset, this, queue);
  connect(&m_list, &QAbstractItemModel::dataChanged, this, queue);
  // With nothing told yet, every property counts as changed and the first refresh announces the
  // full set.
  m_told = {};
  Refresh();
}

TMprisService::~TMprisService() {
  if (m_busName.isEmpty())
    return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(m_busName);
  bus.unregisterObject(ObjectPath);
}

// ---------------------------------------------------------------- state

QString TMprisService::PlaybackStatus() {
  // Any state other than playing or paused is reported as Stopped, the only other word MPRIS has.
  switch (m_control.GraphState()) {
  case TPlaybackGraph::gsPlaying:
    return QStringLiteral("Playing");
  case TPlaybackGraph::gsPaused:
    return QStringLiteral("Paused");
  default:
    return QStringLiteral("Stopped");
  }
}

// Not a plain getter: asking for the id after the file changed advances the number. Playing the
// same file again keeps its id, as only a different path counts as a new medium.
QString TMprisService::TrackId() {
  // A new id for each medium, so a widget sees the track change.
  if (m_control.CurrentFile() != m_trackFile) {
    m_trackFile = m_control.CurrentFile();
    ++m_trackNumber;
  }
  return QStringLiteral("/org/vidora/KxPlayer/Track/%1").arg(m_trackNumber);
}

QVariantMap TMprisService::Metadata() {
  // Empty for a live device picture as well as for no file, so widgets show no stale title.
  const QString file = m_control.CurrentFile();
  if (file.isEmpty() || m_control.SourceKind() != TSourceKind::File)
    return {};
  QVariantMap m;
  m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
  QString title = ShownName(file);
  // The list's name is used only when its current entry really is the file being played; a file
  // opened outside the list keeps the name made from its path.
  const int current = m_list.Current();
  if (current >= 0 && current < m_list.Count() && m_list.PathAt(current) == file)
    title = plat::NameForDisplay(QStringView(m_list.At(current).Name));
  m.insert(QStringLiteral("xesam:title"), title);
  m.insert(QStringLiteral("xesam:url"),
           IsUrl(file) ? file : QString::fromLatin1(plat::FileUrlFromName(file)));
  // Left out while the length is unknown. A 90 s file counts 900,000,000 units and is told as
  // 90,000,000 µs.
  if (m_control.Duration() > 0)
    m.insert(QStringLiteral("mpris:length"), qlonglong(m_control.Duration() / kUnitsPerUs));
  return m;
}

qlonglong TMprisService::PositionUs() {
  // The graph is asked only while it plays or is paused; otherwise the position is 0.
  const int state = m_control.GraphState();
  if (state != TPlaybackGraph::gsPlaying && state != TPlaybackGraph::gsPaused)
    return 0;
  return qlonglong(m_control.Graph().CurrentPosition() / kUnitsPerUs);
}

double TMprisService::Volume() const {
  // The hook counts 0 to 255, MPRIS 0.0 to 1.0.
  return m_hooks.Volume ? m_hooks.Volume() / 255.0 : 0.0;
}

void TMprisService::SetVolume(double volume) {
  // NaN is refused here because clamp would let it through and lround has no defined result for
  // it.
  if (!m_hooks.SetVolume || std::isnan(volume))
    return;
  // Rounded to the nearest step: 0.5 gives 127.5, so 128, and reads back as about 0.502.
  m_hooks.SetVolume(int(std::lround(std::clamp(volume, 0.0, 1.0) * 255)));
  Refresh();
}

QString TMprisService::LoopStatus() const {
  // Random play has no word of its own here: it shows as Playlist, and Shuffle tells it apart from
  // repeating the list.
  switch (m_control.PlayMode()) {
  case pmRepeatOne:
    return QStringLiteral("Track");
  case pmRepeatAll:
  case pmRandom:
    return QStringLiteral("Playlist");
  default:
    return QStringLiteral("None");
  }
}

void TMprisService::SetLoopStatus(const QString &status) {
  // Stays 0 for a word that is none of the three, and then no mode is set.
  int mode = 0;
  if (status == QLatin1String("None"))
    mode = pmSequential;
  else if (status == QLatin1String("Track"))
    mode = pmRepeatOne;
  else if (status == QLatin1String("Playlist"))
    // Random play goes on without end already.
    mode = m_control.PlayMode() == pmRandom ? pmRandom : pmRepeatAll;
  if (mode != 0 && m_hooks.SetPlayMode)
    m_hooks.SetPlayMode(mode);
  Refresh();
}

bool TMprisService::Shuffle() const {
  return m_control.PlayMode() == pmRandom;
}

void TMprisService::SetShuffle(bool on) {
  // The modes exclude each other: shuffle off leaves random play for the
  // list order and keeps any other mode.
  if (m_hooks.SetPlayMode && on != Shuffle())
    m_hooks.SetPlayMode(on ? pmRandom : pmSequential);
  Refresh();
}

QStringList TMprisService::SupportedMimeTypes() {
  // Built once, on the first call, and kept for the life of the process.
  static const QStringList types = [] {
    // What the folder rules pick and what the open dialog offers.
    QStringList exts = MediaExtensions();
    // Takes the extensions out of the dialog's filter texts: "(*.avi *.mkv)" gives ".avi" and
    // ".mkv". "*.*" gives none, as the part after the dot may not hold a "*".
    static const QRegularExpression pattern(QStringLiteral("\\*(\\.[^;*()\\s]+)"));
    for (const QString &group : MediaFileFilter())
      for (auto it = pattern.globalMatch(group); it.hasNext();)
        if (const QString ext = it.next().captured(1); ext != QLatin1String(".*"))
          exts << ext;
    QStringList out;
    const QMimeDatabase db;
    for (const QString &ext : exts) {
      // The database matches by name alone, so "x.avi" need not exist. One extension can belong to
      // several types, and several extensions to one, hence the duplicate check below.
      for (const QMimeType &type : db.mimeTypesForFileName(QStringLiteral("x") + ext)) {
        const QString name = type.name();
        const bool media = name.startsWith(QLatin1String("audio/")) ||
                           name.startsWith(QLatin1String("video/")) ||
                           name == QLatin1String("application/ogg") ||
                           name.startsWith(QLatin1String("application/vnd.rn-realmedia"));
        if (media && !out.contains(name))
          out << name;
      }
    }
    return out;
  }();
  return types;
}

bool TMprisService::CanPlay() const {
  return !m_control.CurrentFile().isEmpty() || m_list.Count() > 0;
}

bool TMprisService::CanPause() {
  // True while paused too, so the property does not flip with each press of pause.
  const int state = m_control.GraphState();
  return state == TPlaybackGraph::gsPlaying || state == TPlaybackGraph::gsPaused;
}

bool TMprisService::CanSeek() {
  // A live picture or a medium of unknown length cannot be sought. Seek and SetPosition both rely
  // on this test.
  return CanPause() && m_control.SourceKind() == TSourceKind::File && m_control.Duration() > 0;
}

bool TMprisService::CanGoNext() const {
  return m_list.Count() > 0;
}

bool TMprisService::CanGoPrevious() const {
  return m_list.Count() > 0;
}

// Sends only what differs from m_told. Position is left out on purpose: it changes all the time,
// so clients read it when needed and hear of jumps through Seeked.
void TMprisService::Refresh() {
  if (m_busName.isEmpty())
    return;
  const QVariantMap now = {
      {QStringLiteral("PlaybackStatus"), PlaybackStatus()},
      {QStringLiteral("Metadata"), Metadata()},
      {QStringLiteral("Volume"), Volume()},
      {QStringLiteral("LoopStatus"), LoopStatus()},
      {QStringLiteral("Shuffle"), Shuffle()},
      {QStringLiteral("CanPlay"), CanPlay()},
      {QStringLiteral("CanPause"), CanPause()},
      {QStringLiteral("CanSeek"), CanSeek()},
      {QStringLiteral("CanGoNext"), CanGoNext()},
      {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
      {QStringLiteral("Rate"), Rate()},
  };
  QVariantMap changed;
  for (auto it = now.begin(); it != now.end(); ++it)
    if (!m_told.contains(it.key()) || m_told.value(it.key()) != it.value())
      changed.insert(it.key(), it.value());
  m_told = now;
  if (changed.isEmpty())
    return;
  // QtDBus does not send PropertiesChanged for adaptor properties by itself, so the signal is
  // built by hand. Its last argument, the names told without values, is empty because the new
  // values go along.
  QDBusMessage signal =
      QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
}

// Volume, rate and play mode sit behind hooks, and no signal for them is connected here. Whoever
// changes one elsewhere has to report it through this method or its counterpart, or widgets keep
// the old value.
void TMprisService::VolumeChanged() {
  Refresh();
}

// ---------------------------------------------------------------- rate

double TMprisService::Rate() const {
  return m_hooks.Rate ? m_hooks.Rate() : 1.0;
}

void TMprisService::SetRate(double rate) {
  // A rate of 0 means pause; others outside the bounds are brought into them.
  if (!m_hooks.SetRate || std::isnan(rate))
    return;
  // Negative values pause as well, and the rate itself is left as it was, so playing resumes at
  // the former speed.
  if (rate <= 0) {
    Pause();
    return;
  }
  m_hooks.SetRate(rate);
  Refresh();
}

void TMprisService::PlayModeChanged() {
  Refresh();
}

// ---------------------------------------------------------------- requests

void TMprisService::Play() {
  const int state = m_control.GraphState();
  if (state == TPlaybackGraph::gsPlaying && !m_control.Opening())
    return; // already playing: nothing starts anew
  // Nothing is paused and no file is set, so the list decides: its current entry, or the first
  // when Current is negative. An empty list makes the request do nothing.
  if (state != TPlaybackGraph::gsPaused && m_control.CurrentFile().isEmpty()) {
    if (m_list.Count() == 0)
      return;
    m_control.PlayEntry(std::max(0, m_list.Current()));
    return;
  }
  if (state != TPlaybackGraph::gsPlaying)
    m_control.Play();
}

void TMprisService::Pause() {
  if (m_control.GraphState() == TPlaybackGraph::gsPlaying)
    m_control.Pause();
}

void TMprisService::PlayPause() {
  // Goes through this class's own Pause and Play, so their checks hold here too; anything but
  // playing, stopped included, starts playback.
  if (m_control.GraphState() == TPlaybackGraph::gsPlaying)
    Pause();
  else
    Play();
}

void TMprisService::Stop() {
  // As the stop command: offered while a medium plays, pauses or opens (a
  // stop then cancels the open).
  if (m_control.Actions().Stop)
    m_control.Stop();
}

void TMprisService::Next() {
  m_control.Next(-1);
}

void TMprisService::Previous() {
  m_control.Previous(-1);
}

void TMprisService::SeekTo(qlonglong positionUs) {
  m_control.SeekTo(positionUs * kUnitsPerUs);
  // Tells the position read back from the graph rather than the one asked for, so widgets follow
  // where playback really is.
  emit Seeked(PositionUs());
}

void TMprisService::Seek(qlonglong offsetUs) {
  if (!CanSeek())
    return;
  const qlonglong length = m_control.Duration() / kUnitsPerUs;
  // The offset counts from the current position. In a 60 s file at 50 s, +15 s makes 65 s and goes
  // to the next entry, +10 s seeks to the very end, and -70 s is raised to 0.
  const qlonglong target = PositionUs() + offsetUs;
  if (target > length) {
    Next(); // past the end behaves as next
    return;
  }
  SeekTo(std::max<qlonglong>(0, target));
}

void TMprisService::SetPosition(const QString &trackId, qlonglong positionUs) {
  // A request for a track that is no longer playing is stale.
  if (!CanSeek() || trackId != TrackId() || positionUs < 0 ||
      positionUs > m_control.Duration() / kUnitsPerUs)
    return;
  SeekTo(positionUs);
}

void TMprisService::OpenUri(const QString &uri) {
  if (!m_hooks.Open)
    return;
  // File addresses are decoded to a path, through bytes so that names which are not UTF-8 can
  // survive. One that yields no path is dropped here.
  if (uri.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
    const QString path = plat::NameFromFileUrl(plat::NameToBytes(uri));
    if (!path.isEmpty())
      m_hooks.Open(path);
    return;
  }
  // Stream addresses go on unchanged, any other scheme is ignored. Keep this list in step with
  // SupportedUriSchemes, which tells clients what they may send.
  for (const char *scheme : {"http://", "https://", "rtsp://", "mms://"})
    if (uri.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
      m_hooks.Open(uri);
      return;
    }
}

void TMprisService::Raise() {
  if (m_hooks.Raise)
    m_hooks.Raise();
}

void TMprisService::Quit() {
  if (m_hooks.Quit)
    m_hooks.Quit();
}

#include "TMprisService.moc"
