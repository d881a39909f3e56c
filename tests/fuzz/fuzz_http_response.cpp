// Bytes a web server sends reach the HTTP response reader: the status line, headers, counted,
// chunked and open-ended bodies and trailers. None may read outside its buffers, loop, crash or
// grow without bound, whatever the bytes and however the raw reads split them. The first input
// byte picks the request method (low bit: HEAD) and the most a raw read hands out (the rest,
// plus one); the other bytes are the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/vio/DalHttpClient.h"
#include "tests/support/LibraryScope.h"
#include "tests/support/MemoryHttpConnection.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvoy;
  if (size == 0) return 0;
  auto* connection = new test::TMemoryHttpConnection(
      std::string(reinterpret_cast<const char*>(data) + 1, size - 1), static_cast<Integer>(data[0] >> 1) + 1);
  {
    auto response = MakeOwned<TDalHttpWebResponse>();
    try {
      response->Receive(connection, (data[0] & 1) != 0 ? rmHEAD : rmGET);
      Byte buffer[512];
      while (response->Read(buffer, 0, sizeof buffer) > 0) {
      }
      response->WaitForData(0);
    } catch (const Exception&) {
    }
  }
  connection->Release();
  return 0;
}
