// The encryptor a fuzz input's configuration byte chooses: the algorithm (bits 0-2), the header
// (bits 3-4), the digest (bit 5) and the action on a digest mismatch (bits 6-7).
#pragma once

#include "Common/crypto/DalEncryptor.h"

namespace halvoy::test {

inline TOwned<TDalEncryptor> FuzzEncryptor(Byte config) {
  TOwned<TDalEncryptor> e(Create<TDalEncryptor>(nullptr));
  e->SetEncryptionAlgorithm(static_cast<TDalEncryptionAlgorithm>((config & 7) % 7));
  e->SetDataHeader(static_cast<TDalEncDataHeader>(((config >> 3) & 3) % 3));
  e->SetHashAlgorithm(static_cast<TDalHashAlgorithm>((config >> 5) & 1));
  e->SetInvalidHashAction(static_cast<TDalInvalidHashAction>(((config >> 6) & 3) % 3));
  e->SetPassword("fuzz");
  return e;
}

}  // namespace halvoy::test
