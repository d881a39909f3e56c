// Bytes from the network and from stored values reach these decoders; none may read or write
// outside its input or its buffers.
#include <cstddef>
#include <cstdint>

#include "Common/base/CLRClasses.h"
#include "Common/base/DalBase64.h"
#include "Common/base/Encoding.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvoy;
  const TBytes bytes(data, data + size);
  TBase64::Decode(bytes);
  const auto half = static_cast<Integer>(size / 2);
  for (Encoding* e : {Encoding::Default(), Encoding::Unicode(), Encoding::UTF8(), Encoding::GetEncoding(1201),
                      Encoding::GetEncoding(932)}) {
    const WideString wide = e->GetWideString(bytes);
    e->GetAnsiStringRange(bytes, half / 2, half);
    // Back into a buffer of half the room it needs: a clean error or a fit, never an overrun.
    TBytes out(static_cast<std::size_t>(e->GetMaxByteCount(static_cast<Integer>(wide.size())) / 2));
    try {
      e->GetBytesOfWideStringRange(wide, 1, 0, out, static_cast<Integer>(wide.size()));
    } catch (const Exception&) {
    }
  }
  return 0;
}
