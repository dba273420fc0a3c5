// The decisions of the playback controller, the position bar and the volume
// bar, kept apart from the media graph and the widgets.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Graph state as the media graph reports it.
enum TGraphState : int { gsUninitialised = 0, gsStopped = 1, gsPaused = 2, gsPlaying = 3 };

// What the player's graph holds: a media file or URL (1), or a capture
// device (2).
enum class TSourceKind : int { File = 1, Device = 2 };

struct TPlayActions {
  bool Play = false, Pause = false, Stop = false;
  bool operator==(const TPlayActions &) const = default;
};

// Enabled play actions: at start all three are off; idle (no graph or
// stopped) offers play; playing offers pause and stop; paused play and stop.
TPlayActions StartActions();
TPlayActions ActionsForState(int graphState);

// The status text a timer tick shows for a graph state; nullopt leaves the
// label as it is (uninitialised).
std::optional<QString> StatusForState(int graphState);

// Status texts of the controller.
QString StatusPlaying();     // "播放"
QString StatusPaused();      // "暂停"
QString StatusReady();       // "准备就绪"
QString StatusNoFile();      // "文件不存在"
QString StatusPlayError();   // "播放文件出错，可能是不支持此格式"
QString StatusLoadingList(); // "正在加载播放列表…"

// An http or https address: named at start or handed over, it is played as
// an opened URL is, not added to the list.
bool IsWebAddress(const QString &text);
// A web address for the opener: a bare host name becomes an https address.
QString WebAddress(const QString &address);

// "Vidora---" + the URL (without user name and password), or + the file name
// without its folder.
QString PlayTitle(const QString &currentFile);
// What the file-name labels show: the same URL or file name.
QString ShownName(const QString &currentFile);

// Tick step of the position bar: maximum div 30, at least 1.
int TrackTickStep(int maximum);
// Media time for a bar position: position / maximum * duration, rounded;
// nullopt for a bar of maximum 0 (a zero-length medium).
std::optional<int64_t> SeekTarget(int position, int maximum, int64_t duration);
// Bar position for a click at x on a bar of width pixels: x * maximum /
// (width - 4), rounded, with x clamped to the bar; nullopt for a bar too
// narrow to measure (under 5 pixels).
std::optional<int> ClickPosition(int x, int width, int maximum);
// Media time under the pointer at x: x * duration div (width - 4), x clamped
// to the bar; nullopt for a bar under 5 pixels.
std::optional<int64_t> HoverTime(int x, int width, int64_t duration);

// The volume bar after one wheel message (delta >= 0 forward): steps of 10,
// ending at 0 and 255.
int WheelVolume(int position, int delta);
// "音量：" + the level in percent of 255, rounded.
QString VolumeText(int level);
