// Bytes a monitor program receives: reading them back never reads outside the input, whatever the
// counts and lengths claim.
#include <cstddef>
#include <cstdint>

#include "Common/components/DalMonitorClient.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvoy;
  TMessageReader reader(data, size);
  try {
    while (!reader.AtEnd()) ReadMonitorMessage(reader);
  } catch (const EReadError&) {
  }
  return 0;
}
