// Geometry text (EWKT, or hex EWKB when it starts with "0") as a user or a server gives it.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzGis.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvoy::test::FuzzGeometryText(halvoy::String(reinterpret_cast<const char*>(data), size));
  return 0;
}
