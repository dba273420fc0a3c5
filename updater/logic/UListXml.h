// Reading and writing update list documents with libxml2 (shared by the
// analysis and the list authors' tool).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "TResult.h"

// The encoding named in the XML declaration, upper-cased ("" when none).
QString DeclaredEncoding(const QByteArray &bytes);
// The encoding to make libxml2 use instead of the declared one: lists declared
// "GB2312" routinely hold GBK-only characters, so they are read as GBK.
const char *ListEncodingOverride(const QByteArray &bytes);

// What a signed list says of itself, as attributes of its root element
// (never child elements: every child of the root is a file entry, also for
// copies of Updexa that know nothing of these): ListVersion="<integer>",
// which only grows from one published list to the next, and
// Expires="yyyy-MM-ddTHH:mm:ssZ" (UTC). The signature covers both.
struct TListStamp {
  int64_t Version = 0; // 0 when the attribute is missing
  QDateTime Expires;   // invalid when the attribute is missing
  static constexpr const char *kVersionAttribute = "ListVersion";
  static constexpr const char *kExpiresAttribute = "Expires";
  static QString ExpiresText(const QDateTime &when); // the attribute's form
  // Reads an attribute's text (null = missing); fails when present but
  // malformed.
  TStatus ReadVersion(const QString &text);
  TStatus ReadExpires(const QString &text);
  // Both, from a parsed list's root element.
  TStatus ReadFrom(struct _xmlNode *root);
};

// For list authors: sets the SHA256 and FileSize elements of every entry from
// the file filesFolder + FileURL, and rewrites listFile atomically in its own
// encoding. Gives one report line per entry; fails when the list or a file
// cannot be read, and the list is then left as it was.
// With a stamp, also sets the root's ListVersion and Expires attributes.
TResult<QStringList> WriteListDigests(const QString &listFile, const QString &filesFolder,
                                      const TListStamp *stamp = nullptr);
// What "UpdexaSign check" finds in a published tree: one line per entry and
// per finding, and how many of them are problems that Updexa would refuse.
struct TTreeReport {
  QStringList Lines;
  int Problems = 0;
};
// Checks listFile against filesFolder as a server would publish them: every
// entry's file present at FileURL, its size and SHA256 as listed, the
// signature in listFile + ".sig" valid under one of keys, not expired.
TResult<TTreeReport> CheckPublishedTree(const QString &listFile, const QString &filesFolder,
                                        const QList<QByteArray> &keys);

// The stamp a list file carries now (for the next version to publish).
TResult<TListStamp> ReadListStamp(const QString &listFile);
