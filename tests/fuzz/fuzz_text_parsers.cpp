// Text typed by users reaches these parsers; none may read outside its input or crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Rtl> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const halvoy::String text(reinterpret_cast<const char*>(data), size);
  halvoy::Int64 i64;
  halvoy::Integer i32;
  halvoy::Extended ext;
  halvoy::TDateTime dt;
  halvoy::TryStrToInt64(text, i64);
  halvoy::TryStrToInt(text, i32);
  halvoy::TryStrToFloat(text, ext);
  halvoy::TryStrToDateTime(text, dt);
  halvoy::TryStrToDate(text, dt);
  halvoy::TryStrToTime(text, dt);
  return 0;
}
