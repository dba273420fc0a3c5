// The audio and subtitle tracks of the open medium as the video context menu
// lists them: one item per track, named by its tags, the one in use checked;
// subtitles end with an item that switches them off.
#pragma once

#include <QList>
#include <QString>

#include "TPlaybackGraph.h"

struct TTrackItem {
  QString Text;
  int Index = -1; // the track to select; -1 switches subtitles off
  bool Checked = false;
  bool operator==(const TTrackItem &) const = default;
};

// "国语 [zh]", "国语", "[en]" or "音轨 2"/"字幕 2" when untagged.
QString TrackText(TTrackKind kind, int index, const TMediaTrack &track);
// Empty when the medium has no track of the kind.
QList<TTrackItem> TrackItems(TPlaybackGraph &graph, TTrackKind kind);
