// A skin's files stay in its own folder: the names "skins.dat" and "set.ini"
// give and the pictures a sheet's url() names are taken only inside it.
#pragma once

#include <QString>

// folder + entry when entry is a relative name without a ".." part whose
// real path (links followed, when it exists) is inside folder's real path;
// empty otherwise, with a log line naming what (e.g. "skins.dat"). A name
// that does not exist yet is judged by its text alone.
QString SkinFileInside(const QString &folder, const QString &entry, const char *what);
