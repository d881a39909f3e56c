// Stored compressed blob values come from the server: whatever their bytes, reading them
// raises or answers, and never touches memory outside the blob's buffers. Plain values taken
// through the compressed form come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/store/Blob.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  return 0;
}

namespace {

using namespace halvoy;

struct TBlobRef {
  TCompressedBlob* blob = Create<TCompressedBlob>(false);
  ~TBlobRef() { ReleaseShared(blob); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first two bytes give the announced size (under 64 KB); the rest is the stream.
  const Cardinal announced = static_cast<Cardinal>(data[0] | data[1] << 8);
  std::string stored(reinterpret_cast<const char*>(kCompressedBlobMarker), sizeof kCompressedBlobMarker);
  for (int i = 0; i < 4; ++i) stored += static_cast<char>(announced >> (8 * i));
  stored.append(reinterpret_cast<const char*>(data + 2), size - 2);
  {
    TBlobRef ref;
    ref.blob->Write(0, static_cast<Integer>(stored.size()), stored.data());
    try {
      std::string whole(static_cast<std::size_t>(ref.blob->GetSize()), '\0');
      ref.blob->Read(0, 0, whole.data());
    } catch (const Exception&) {
    }
    try {
      char part[8];
      ref.blob->Read(1, sizeof part, part);
    } catch (const Exception&) {
    }
  }
  // A plain value that starts with the marker reads as a stored compressed one: the form
  // cannot tell them apart.
  if (size >= sizeof kCompressedBlobMarker &&
      std::memcmp(data, kCompressedBlobMarker, sizeof kCompressedBlobMarker) == 0)
    return 0;
  {
    TBlobRef ref;
    ref.blob->Write(0, static_cast<Integer>(size), data);
    ref.blob->SetCompressed(true);
    std::string back(size, '\0');
    if (ref.blob->Read(0, 0, back.data()) != static_cast<Integer>(size) ||
        std::memcmp(back.data(), data, size) != 0)
      std::abort();
  }
  return 0;
}
