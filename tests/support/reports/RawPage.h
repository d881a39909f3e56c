// A page whose body is a byte string of its own: page-store tests, benchmarks and fuzz targets
// know every byte of the file without drawing a picture.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Streams.h"
#include "reports/pages/RpMetafile.h"

namespace halvoy::test {

class TRawPage : public TRpMetafile {
 public:
  explicit TRawPage(std::string bytes = {}) : bytes_(std::move(bytes)) {}

  const std::string& Bytes() const noexcept { return bytes_; }

  void SaveToStream(TStream& stream) const override {
    stream.WriteBuffer(bytes_.data(), static_cast<Integer>(bytes_.size()));
  }
  // The body is the rest of the stream.
  void LoadFromStream(TStream& stream) override {
    bytes_.resize(static_cast<std::size_t>(stream.Size() - stream.Position()));
    stream.ReadBuffer(bytes_.data(), static_cast<Integer>(bytes_.size()));
  }
  void EnumText(const std::function<bool(const String& text)>& visit) const override { visit(bytes_); }

  static std::unique_ptr<TRpMetafile> New() { return std::make_unique<TRawPage>(); }

 private:
  std::string bytes_;
};

}  // namespace halvoy::test
