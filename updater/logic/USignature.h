// Ed25519 signatures and SHA-256 digests (OpenSSL libcrypto) for signed update
// lists; used by Updexa and by the list authors' tool.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "TResult.h"

// SHA-256 of a file's bytes, read in blocks; empty when unreadable.
QByteArray FileSha256(const QString &file);
// Lower-case hex text of bytes, and back (empty for malformed hex).
QString HexText(const QByteArray &bytes);
QByteArray FromHexText(const QString &text);

// The 32 raw public-key bytes from App.ini's base64 text; an empty text gives
// empty; a malformed text gives a non-empty invalid key that verifies nothing.
QByteArray DecodePublicKey(const QString &base64);
// Whether signature (64 raw bytes) is a valid Ed25519 signature of message
// under publicKey (32 raw bytes).
bool VerifyEd25519(const QByteArray &publicKey, const QByteArray &message,
                   const QByteArray &signature);

// Whether signatures (one to three 64-byte signatures one after another, as
// a list's ".sig" holds them while a publisher changes keys) hold a valid
// signature of message under one of keys.
bool VerifyAnyEd25519(const QList<QByteArray> &keys, const QByteArray &message,
                      const QByteArray &signatures);

// Key pair for list authors: writes the private key (PKCS#8 PEM) to
// privateKeyFile with mode 0600, refusing an existing file; gives the raw
// public key (32 bytes).
TResult<QByteArray> GenerateKeyPair(const QString &privateKeyFile);
// Signs message with the PEM private key in privateKeyFile (64 bytes).
TResult<QByteArray> SignEd25519(const QString &privateKeyFile, const QByteArray &message);
// The raw public key belonging to the PEM private key in privateKeyFile.
TResult<QByteArray> PublicKeyOf(const QString &privateKeyFile);
