/*
 * Reads the graph's tracks of one kind and turns them into menu items, checking the one whose
 * index the graph reports as current.
 */
#include "TrackItems.h"

QString TrackText(TTrackKind kind, int index, const TMediaTrack &track) {
  QString text = track.Title.trimmed();
  // "und" is the tag of a language nobody stated.
  const QString language = track.Language == QLatin1String("und") ? QString() : track.Language;
  if (text.isEmpty() && language.isEmpty())
    return (kind == TTrackKind::Audio ? QStringLiteral("音轨 %1") : QStringLiteral("字幕 %1"))
        .arg(index + 1);
  // A language that repeats the title is left out: yue titled yue stays yue, not yue [yue].
  if (!language.isEmpty() && language != text)
    text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + '[' + language + ']';
  return text;
}

QList<TTrackItem> TrackItems(TPlaybackGraph &graph, TTrackKind kind) {
  QList<TTrackItem> items;
  const QList<TMediaTrack> tracks = graph.Tracks(kind);
  if (tracks.isEmpty())
    return items;
  const int current = graph.CurrentTrack(kind);
  for (int i = 0; i < tracks.size(); ++i)
    items.append({TrackText(kind, i, tracks[i]), i, i == current});
  // A current index below 0 means no subtitle track is in use, which checks this item.
  if (kind == TTrackKind::Subtitle)
    items.append({QStringLiteral("关闭字幕"), -1, current < 0});
  return items;
}
