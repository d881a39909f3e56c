// Encrypted field values come from the database: whatever their bytes, decrypting them answers
// or raises the encryptor's errors, and never touches memory outside the value. Values the
// encryptor wrote come back unchanged.
//
// Input: byte 0 chooses the algorithm (bits 0-2), the header (bits 3-4), the digest (bit 5) and
// the action on a digest mismatch (bits 6-7); byte 1 the value type (bits 0-2), whether the tag is
// put in front (bit 3) and the blob's piece size (bits 4-7). The rest is the stored value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/base/MemUtils.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "platform/rtl/Variant.h"
#include "tests/fuzz/FuzzEncryptor.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  return 0;
}

namespace {

using namespace halvoy;

constexpr Word kTypes[] = {dtFixedBytes, dtAnsiText, dtWideText, dtMemo, dtWideMemo, dtBlob};

struct TBlobRef {
  TBlob* blob = Create<TBlob>(false);
  ~TBlobRef() { ReleaseShared(blob); }
};

void Decrypt(TDalEncryptor& e, Word type, std::vector<Byte> value, Integer pieceSize) {
  Integer status = -1;
  Integer length = static_cast<Integer>(value.size());
  try {
    if (type == dtBlob) {
      TBlobRef ref;
      for (std::size_t at = 0; at < value.size(); at += static_cast<std::size_t>(pieceSize)) {
        const std::size_t n = std::min(value.size() - at, static_cast<std::size_t>(pieceSize));
        PPieceHeader p = TBlob::AllocPiece(static_cast<Integer>(n));
        std::memcpy(TDalBlobData::PieceData(p), value.data() + at, n);
        p->Used = static_cast<Integer>(n);
        ref.blob->AppendPiece(p);
      }
      e.DecryptValue(ref.blob, type, status, length);
      if (length != ref.blob->GetSize() || length < 0) std::abort();
      return;
    }
    const bool wide = type == dtWideText || type == dtWideMemo;
    if (wide) {
      length /= 2;
      value.resize(static_cast<std::size_t>(length) * 2);
    }
    // Exactly the value's bytes on the heap, with a terminator only where the type has one.
    const bool terminated = type == dtAnsiText || type == dtWideText;
    std::vector<Byte> exact(value);
    if (terminated) exact.resize(exact.size() + 2, 0);
    exact.shrink_to_fit();
    e.DecryptValue(exact.data(), type, status, length);
    if (length < 0 || static_cast<std::size_t>(length) > value.size()) std::abort();
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Byte config = data[0], form = data[1];
  TOwned<TDalEncryptor> e = test::FuzzEncryptor(config);
  const Word type = kTypes[(form & 7) % 6];
  const Integer pieceSize = 1 + (form >> 4) * 3;

  std::vector<Byte> stored;
  if ((form & 8) != 0) stored.assign(kEncDataTag, kEncDataTag + 16);
  stored.insert(stored.end(), data + 2, data + size);
  if (type == dtAnsiText || type == dtMemo || type == dtWideText || type == dtWideMemo) {
    // Text values hold the bytes as hexadecimal digits.
    const bool wide = type == dtWideText || type == dtWideMemo;
    std::vector<Byte> text(stored.size() * (wide ? 4 : 2));
    if (wide) {
      BinToHexW(stored.data(), reinterpret_cast<WideChar*>(text.data()), static_cast<Integer>(stored.size()));
    } else {
      BinToHexA(stored.data(), reinterpret_cast<char*>(text.data()), static_cast<Integer>(stored.size()));
    }
    stored.swap(text);
  }
  Decrypt(*e, type, stored, pieceSize);

  // The same bytes as a plain value go through the encryptor and come back.
  if (type == dtBlob) return 0;
  Variant sealed;
  Integer length = static_cast<Integer>(size - 2);
  try {
    e->EncryptValue(data + 2, dtFixedBytes, sealed, length);
  } catch (const Exception&) {
    std::abort();
  }
  std::vector<Byte> round(static_cast<std::size_t>(length));
  if (length > 0) {
    std::memcpy(round.data(), VarArrayLock(sealed), round.size());
    VarArrayUnlock(sealed);
  }
  Integer status = -1;
  e->DecryptValue(round.data(), dtFixedBytes, status, length);
  // Without a header nothing tells how long the value was, and a value ending in zero bytes is
  // read like a padded column: compare the bytes that came back.
  if (status != kDecrypted || length > static_cast<Integer>(size - 2) ||
      (length > 0 && std::memcmp(round.data(), data + 2, static_cast<std::size_t>(length)) != 0))
    std::abort();
  if (e->DataHeader() != ehNone && length != static_cast<Integer>(size - 2)) std::abort();
  return 0;
}
