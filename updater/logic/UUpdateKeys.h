// The publisher's public keys a build of Updexa trusts. The program sets
// them once at start from its build setting (VIDORA_UPDATE_KEY, see
// UpdexaBuildKeys.h); "App.ini" may add one key but never remove these.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// At most this many keys are trusted at once (a publisher rotating keys signs
// with the old and the new one for a while).
constexpr int kMaxUpdateKeys = 3;

// Sets the built-in keys from their base64 texts, separated by ";", ","
// or blanks (empty: a build without a key). Call before the first check.
void SetBuiltInUpdateKeys(const QString &keysText);
// The built-in keys' raw bytes (a malformed text gives a key that verifies
// nothing, so it never counts as "no key").
QList<QByteArray> BuiltInUpdateKeys();
// Splits a keys text as SetBuiltInUpdateKeys does and decodes each key.
QList<QByteArray> DecodeUpdateKeys(const QString &keysText);
