// Bytes from servers and stored blobs reach these routines; none may read or write outside
// its buffers, whatever the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/base/DalFunctions.h"
#include "Common/base/MemUtils.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvoy;
  if (size == 0) return 0;
  // The first byte chooses the destination sizes; the rest is the input.
  const std::size_t room = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const auto length = static_cast<Integer>(size - 1);

  const std::unique_ptr<Byte[]> out(new Byte[room * 16 + 1]);
  Cardinal outLength = static_cast<Cardinal>(room * 16);
  try {
    ZDecompressBuffer(out.get(), outLength, text, static_cast<Cardinal>(length));
  } catch (const EZlibError&) {
  }

  const std::unique_ptr<WideChar[]> wide(new WideChar[room + 1]);
  Utf8ToUnicodeBuffer(wide.get(), static_cast<Integer>(room), text, length);
  Utf8TailLength(text, length);
  HexToBinA(std::string(text, static_cast<std::size_t>(length)).c_str(), out.get(),
            static_cast<Integer>(room));
  HashBuffer(text, static_cast<std::size_t>(length), 0);
  return 0;
}
