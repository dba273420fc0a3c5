/*
 * Decodes the key texts outside the lock, then swaps in the whole list under it; readers get their
 * own copy.
 */
#include "UUpdateKeys.h"

#include "USignature.h"

#include <QMutex>
#include <QRegularExpression>

namespace {
QMutex g_keysLock;
QList<QByteArray> g_keys; // set once by the program; read by checks on the side
} // namespace

QList<QByteArray> DecodeUpdateKeys(const QString &keysText) {
  static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
  QList<QByteArray> keys;
  // Without skipping, an empty text or a trailing ";" would add an empty key.
  for (const QString &text : keysText.split(separators, Qt::SkipEmptyParts))
    keys << DecodePublicKey(text);
  return keys;
}

void SetBuiltInUpdateKeys(const QString &keysText) {
  const QList<QByteArray> keys = DecodeUpdateKeys(keysText);
  QMutexLocker lock(&g_keysLock);
  // Malformed keys take up places too; a fourth is dropped silently.
  g_keys = keys.mid(0, kMaxUpdateKeys);
}

QList<QByteArray> BuiltInUpdateKeys() {
  QMutexLocker lock(&g_keysLock);
  return g_keys;
}
