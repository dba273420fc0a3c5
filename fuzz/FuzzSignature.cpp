// The list signature check on hostile keys, signatures and hex texts: nothing
// made up verifies, a real signature verifies only for its own message.
#include "FuzzListKey.h"

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QString &keyFile = ListKey().PrivateKeyFile;
  const QByteArray &publicKey = ListKey().PublicKey;
  const QByteArray in = Input(data, size);
  // key | signature | message, as App.ini's base64 text and the .sig file hold them.
  const QByteArray key = in.left(32), sig = in.mid(32, 64), message = in.mid(96);
  FUZZ_CHECK(!VerifyEd25519(key, message, sig) || key.size() == 32);
  FUZZ_CHECK(!VerifyEd25519(publicKey, message, sig));
  const QByteArray decoded = DecodePublicKey(QString::fromLatin1(in));
  FUZZ_CHECK(!VerifyEd25519(decoded, message, sig) || decoded.size() == 32);

  const QByteArray real = SignEd25519(keyFile, message).ValueOr({});
  FUZZ_CHECK(real.size() == 64);
  FUZZ_CHECK(VerifyEd25519(publicKey, message, real));
  FUZZ_CHECK(!VerifyEd25519(publicKey, message + 'x', real));
  FUZZ_CHECK(!VerifyEd25519(publicKey, message, real.left(63)));
  // A .sig of several signatures (a change of keys): valid when one is.
  FUZZ_CHECK(!VerifyAnyEd25519({publicKey}, message, sig));
  FUZZ_CHECK(VerifyAnyEd25519({key, publicKey}, message, sig + real) == (sig.size() % 64 == 0));
  FUZZ_CHECK(!VerifyAnyEd25519({publicKey}, message + 'x', real + sig));

  const QString hex = QString::fromUtf8(in);
  const QByteArray raw = FromHexText(hex);
  if (!raw.isEmpty())
    FUZZ_CHECK(HexText(raw) == hex.trimmed().toLower());
  return 0;
}
