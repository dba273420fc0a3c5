// The player on the session bus as a media player (the MPRIS2 interfaces
// org.mpris.MediaPlayer2 and its .Player), so media keys, desktop widgets and
// command-line tools drive it: play, pause, stop, next, previous, seek, set
// position, open a URI, volume, the play mode (loop and shuffle), metadata
// and playback status. Requests go to
// the playback controller; what the window owns comes through hooks.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class TPlaybackController;
class TPlayList;

struct TMprisHooks {
  std::function<void(const QString &fileOrUrl)> Open; // as a hand-off from outside
  std::function<void()> Raise;
  std::function<void()> Quit;
  std::function<int()> Volume;               // 0..255
  std::function<void(int level)> SetVolume;  // 0..255
  std::function<void(int mode)> SetPlayMode; // a TPlayMode
  // The playback rate and its bounds (none: 1.0 only).
  std::function<double()> Rate;
  std::function<void(double rate)> SetRate;
  double MinimumRate = 1.0, MaximumRate = 1.0;
};

class TMprisService final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TMprisService)

public:
  static const QString ObjectPath; // "/org/mpris/MediaPlayer2"
  static const QString BusPrefix;  // "org.mpris.MediaPlayer2."

  // Registers on the session bus as BusPrefix + "KxPlayer", or with
  // ".instance_" + instance when a test names its copy (or when the plain
  // name is held by another process, ".instance" + the process id). Without
  // a session bus nothing is registered and the player works on.
  TMprisService(TPlaybackController &control, TPlayList &list, TMprisHooks hooks,
                const QString &desktopEntry, const QString &instance = {},
                QObject *parent = nullptr);
  ~TMprisService() override;

  // The name taken on the bus; empty when none.
  QString BusName() const { return m_busName; }

  // The state the interfaces show (for the adaptors and tests).
  QString PlaybackStatus();
  QVariantMap Metadata();
  qlonglong PositionUs();
  double Volume() const;
  void SetVolume(double volume);
  bool CanPlay() const;
  bool CanPause();
  bool CanSeek();
  bool CanGoNext() const;
  bool CanGoPrevious() const;
  // The play mode as the bus names it: LoopStatus "None", "Track" (repeat
  // one) or "Playlist" (repeat all, and random play, which never ends);
  // Shuffle is random play. Setting them chooses the play mode.
  QString LoopStatus() const;
  void SetLoopStatus(const QString &status);
  bool Shuffle() const;
  void SetShuffle(bool on);
  QString DesktopEntry() const { return m_desktopEntry; }
  // The window's volume bar moved or the play mode changed: the bus is told.
  void VolumeChanged();
  void PlayModeChanged();
  // The types of the files the player opens (of its media extensions).
  static QStringList SupportedMimeTypes();

  // The playback rate.
  double Rate() const;
  void SetRate(double rate);
  double MinimumRate() const { return m_hooks.MinimumRate; }
  double MaximumRate() const { return m_hooks.MaximumRate; }
  // The rate changed in the window: the bus is told.
  void RateChanged() { Refresh(); }

  // Requests.
  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Next();
  void Previous();
  void Seek(qlonglong offsetUs);
  void SetPosition(const QString &trackId, qlonglong positionUs);
  void OpenUri(const QString &uri);
  void Raise();
  void Quit();

signals:
  // The position jumped (for the bus signal Seeked).
  void Seeked(qlonglong positionUs);

private:
  // Sends PropertiesChanged for what differs from what was last told.
  void Refresh();
  void SeekTo(qlonglong positionUs);
  QString TrackId();

  TPlaybackController &m_control;
  TPlayList &m_list;
  TMprisHooks m_hooks;
  QString m_desktopEntry;
  QString m_busName;
  QVariantMap m_told; // the Player properties as last announced
  QString m_trackFile;
  int m_trackNumber = 0;
  bool m_refreshQueued = false;
};
