// The media types the player knows: the extensions it picks from a folder and
// the filter of its open dialog. The two lists differ on purpose.
#pragma once

#include <QString>
#include <QStringList>

// The extensions (with their dot) used to choose extra files from a folder:
// the classic 85 in their order, then the newer types.
const QStringList &MediaExtensions();
// The open dialog's filter groups, one "caption (patterns)" entry per group,
// in the dialog's order (a QFileDialog name-filter list).
QStringList MediaFileFilter();
