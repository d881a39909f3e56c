// Binary geometry forms (EWKB), given to the reader as the hex text a server sends.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzGis.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  halvoy::String hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  halvoy::test::FuzzGeometryText(hex);
  return 0;
}
