// Reading and writing update list documents with libxml2 (shared by the
// analysis and the list authors' tool).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The encoding named in the XML declaration, upper-cased ("" when none).
QString DeclaredEncoding(const QByteArray &bytes);
// The encoding to make libxml2 use instead of the declared one: lists declared
// "GB2312" routinely hold GBK-only characters, so they are read as GBK.
const char *ListEncodingOverride(const QByteArray &bytes);

// For list authors: sets the SHA256 and FileSize elements of every entry from
// the file filesFolder + FileURL, and rewrites listFile atomically in its own
// encoding. report gets one line per entry. False (error set) when the list
// or a file cannot be read; the list is then left as it was.
bool WriteListDigests(const QString &listFile, const QString &filesFolder, QStringList &report,
                      QString &error);
