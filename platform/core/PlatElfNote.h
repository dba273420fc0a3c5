// Reading one note of an ELF file from its section headers (the file is
// parsed, never loaded).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace plat {

// Finds the first note with the given owner and type in the SHT_NOTE sections
// of file (ELF32 or ELF64, host byte order) and returns its descriptor in
// desc. False when the file cannot be read, is no ELF file or has no such note.
bool ReadElfNote(const QString &file, const char *owner, uint32_t type, QByteArray &desc);

} // namespace plat
