// The signing key pair the update list fuzzers make for themselves, once per
// process, in the scratch folder.
#pragma once

#include "FuzzSupport.h"
#include "USignature.h"

namespace fuzzsupport {

struct TListKey {
  QString PrivateKeyFile;
  QByteArray PublicKey;
};

inline const TListKey &ListKey() {
  static const TListKey key = [] {
    TListKey k;
    k.PrivateKeyFile = Scratch() + QStringLiteral("list.key");
    k.PublicKey = GenerateKeyPair(k.PrivateKeyFile).ValueOr({});
    if (k.PublicKey.size() != 32)
      std::abort();
    return k;
  }();
  return key;
}

} // namespace fuzzsupport
