// Row values from a byte buffer, for the converters' tests, fuzz target and benchmark: reading
// past the buffer is a fault of the reader, raised as an assertion (the library's reader calls
// it a damaged value).
#pragma once

#include <string>

#include "Common/base/Encoding.h"
#include "PostgreSql/protocol/PgBytesProvider.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy::test {

class TPgMemoryProvider : public TPgBytesProvider {
 public:
  explicit TPgMemoryProvider(std::string bytes, Encoding* encoding = nullptr)
      : TPgBytesProvider({}, encoding != nullptr ? encoding : Encoding::Default()), bytes_(std::move(bytes)) {
    TPgBytesProvider::Reset(bytes_);
  }
  TPgMemoryProvider(const TPgMemoryProvider&) = delete;
  TPgMemoryProvider& operator=(const TPgMemoryProvider&) = delete;

  // Starts over on other bytes, keeping the encoding.
  void Reset(std::string_view bytes) {
    bytes_.assign(bytes.data(), bytes.size());
    TPgBytesProvider::Reset(bytes_);
  }
  // Reads the same bytes again from their start.
  void Rewind() noexcept { TPgBytesProvider::Reset(bytes_); }

 protected:
  [[noreturn]] void PastEnd() const override { AssertFailed("Read past the value"); }

 private:
  std::string bytes_;
};

}  // namespace halvoy::test
