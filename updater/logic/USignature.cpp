/*
 * Wraps OpenSSL for what the list code needs: SHA-256 of files, hex and base64 text, and Ed25519
 * keys and signatures. Verification works on raw keys of 32 bytes and signatures of 64, while
 * signing reads the private key from a PEM file such as GenerateKeyPair writes. Functions that use
 * a private key report failures in words; digests and decoders signal them by their return value,
 * and verification just answers false.
 */
#include "USignature.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

namespace {
struct TPkeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct TMdCtxFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
// unique_ptr does not call its deleter for null, so fclose is never handed a null pointer.
struct TFileClose {
  void operator()(FILE *f) const { fclose(f); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxFree>;

// Takes the oldest error from this thread's OpenSSL queue and removes it, so a second call would
// describe a different one.
QString OpenSslError() {
  char buf[256] = {};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  return QString::fromLatin1(buf);
}

TResult<TPkey> ReadPrivateKey(const QString &privateKeyFile) {
  std::unique_ptr<FILE, TFileClose> in(fopen(QFile::encodeName(privateKeyFile).constData(), "r"));
  if (!in)
    return TFailure{QStringLiteral("无法读取私钥文件 %1").arg(privateKeyFile)};
  // Without a callback of its own, OpenSSL asks for the passphrase on the terminal when the key is
  // encrypted.
  TPkey key(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr));
  // PEM can hold other kinds of key, such as RSA, so the type is checked as well.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    return TFailure{QStringLiteral("私钥文件不是 Ed25519 私钥: %1").arg(privateKeyFile)};
  return key;
}

TResult<QByteArray> RawPublicKey(EVP_PKEY *key) {
  QByteArray pub(32, Qt::Uninitialized);
  // Goes in as the size of the buffer and comes back as the length written.
  size_t len = 32;
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(pub.data()), &len) != 1 ||
      len != 32)
    return TFailure{OpenSslError()};
  return pub;
}
} // namespace

// Reads in blocks of 1 MiB, so memory use does not grow with the file. An empty result means
// failure, and no real digest is empty.
QByteArray FileSha256(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  TMdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return {};
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 n = f.read(block.data(), block.size());
    // A read error must not end in the digest of only the part read so far.
    if (n < 0)
      return {};
    if (n == 0)
      break;
    EVP_DigestUpdate(ctx.get(), block.constData(), size_t(n));
  }
  QByteArray digest(32, Qt::Uninitialized);
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(digest.data()), &len) != 1)
    return {};
  return digest;
}

QString HexText(const QByteArray &bytes) {
  return QString::fromLatin1(bytes.toHex());
}

// QByteArray::fromHex skips characters it does not know, so the text is checked beforehand: "0aFF"
// gives two bytes, while "0aF" and "0axy" give none.
QByteArray FromHexText(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() % 2 != 0)
    return {};
  // ASCII hex digits only: isDigit() also takes the digits of other scripts.
  for (QChar c : t)
    if (!QStringLiteral("0123456789abcdefABCDEF").contains(c))
      return {};
  return QByteArray::fromHex(t.toLatin1());
}

// Empty text means no key and gives an empty result. Malformed text gives a marker of 11 bytes
// instead, so a key list holding it is not empty and Analyse still demands a signature, which this
// marker cannot satisfy.
QByteArray DecodePublicKey(const QString &base64) {
  const QString t = base64.trimmed();
  if (t.isEmpty())
    return {};
  auto decoded =
      QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != 32)
    return QByteArrayLiteral("invalid key"); // never 32 bytes: verifies nothing
  return decoded.decoded;
}

bool VerifyEd25519(const QByteArray &publicKey, const QByteArray &message,
                   const QByteArray &signature) {
  if (publicKey.size() != 32 || signature.size() != 64)
    return false;
  TPkey key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
      32));
  TMdCtx ctx(EVP_MD_CTX_new());
  // Ed25519 hashes the message itself, so the digest argument has to stay null, and the whole
  // message is handed over in one call.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  // Only 1 means valid; a mismatch and an error both give other values.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                          64, reinterpret_cast<const unsigned char *>(message.constData()),
                          size_t(message.size())) == 1;
}

// Accepts 64, 128 or 192 bytes; 100 or 256 are refused outright. One match of any signature with
// any key is enough, so a list signed with both the old and the new key serves programs that know
// either.
bool VerifyAnyEd25519(const QList<QByteArray> &keys, const QByteArray &message,
                      const QByteArray &signatures) {
  if (signatures.isEmpty() || signatures.size() % 64 != 0 || signatures.size() > 3 * 64)
    return false;
  for (qsizetype at = 0; at < signatures.size(); at += 64)
    for (const QByteArray &key : keys)
      if (VerifyEd25519(key, message, signatures.mid(at, 64)))
        return true;
  return false;
}

TResult<QByteArray> GenerateKeyPair(const QString &privateKeyFile) {
  TPkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key)
    return TFailure{OpenSslError()};
  // O_EXCL: never replace an existing key; 0600 from the start, not after.
  const QByteArray path = QFile::encodeName(privateKeyFile);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return TFailure{
        QStringLiteral("无法创建私钥文件 %1: %2").arg(privateKeyFile, qt_error_string(errno))};
  // From here the stream owns the descriptor and closes it; only when fdopen fails must it be
  // closed by hand.
  std::unique_ptr<FILE, TFileClose> out(fdopen(fd, "w"));
  if (!out) {
    // Kept before close, which may change errno.
    const QString why = qt_error_string(errno);
    ::close(fd);
    return TFailure{why};
  }
  // No cipher is given, so the key is stored unencrypted and the file mode is what guards it.
  // fflush must come before fsync, which only reaches data that has left the stream's buffer.
  if (PEM_write_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      fflush(out.get()) != 0 || fsync(fileno(out.get())) != 0) {
    const QString why = OpenSslError();
    out.reset();
    // A partial file left behind would make the next attempt fail at O_EXCL.
    QFile::remove(privateKeyFile);
    return TFailure{why};
  }
  return RawPublicKey(key.get());
}

TResult<QByteArray> PublicKeyOf(const QString &privateKeyFile) {
  const TResult<TPkey> key = ReadPrivateKey(privateKeyFile);
  if (!key)
    return TFailure{key.Error()};
  return RawPublicKey(key->get());
}

// Gives one raw signature of 64 bytes over exactly these bytes, so the list must not change
// afterwards. Several such signatures, one after another, form what VerifyAnyEd25519 reads.
TResult<QByteArray> SignEd25519(const QString &privateKeyFile, const QByteArray &message) {
  const TResult<TPkey> key = ReadPrivateKey(privateKeyFile);
  if (!key)
    return TFailure{key.Error()};
  TMdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1)
    return TFailure{OpenSslError()};
  QByteArray sig(64, Qt::Uninitialized);
  size_t len = 64;
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                     reinterpret_cast<const unsigned char *>(message.constData()),
                     size_t(message.size())) != 1 ||
      len != 64)
    return TFailure{OpenSslError()};
  return sig;
}
