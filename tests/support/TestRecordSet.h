// A record set built from a field list given before opening: the one record set of the tests,
// the benchmarks and the fuzz targets.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Common/store/MemData.h"

namespace halvoy::test {

struct FieldSpec {
  const char* name;
  Word dataType;
  Word length = 0;
  Word scale = 0;
  bool fixed = false;
  Byte kind = fdkData;
};

class TTestRecordSet : public TMemData {
  HALVOY_CLASS(TTestRecordSet, TMemData)
 public:
  std::vector<FieldSpec> specs;
  // Run at every open once the fields are made: appends the records the store opens with.
  std::function<void(TTestRecordSet&)> fill;

 protected:
  bool KeepsValueHooks() const noexcept override;
  void CreateFieldDescs() override;
  void InternalOpen(bool disableInitFields) override;
};

// An open store with these fields.
TOwned<TTestRecordSet> OpenStore(std::initializer_list<FieldSpec> fields);

// A record buffer of a store, freed with the holder; zero-filled, then InitRecord and the
// complex values other than blobs created.
class TRecBuf {
 public:
  explicit TRecBuf(TData& data, bool withCalcArea = false);
  ~TRecBuf();
  TRecBuf(const TRecBuf&) = delete;
  TRecBuf& operator=(const TRecBuf&) = delete;
  Byte* get() const noexcept { return buf_; }
  operator Byte*() const noexcept { return buf_; }

 private:
  TData& data_;
  Byte* buf_;
};

// The bytes of UTF-16 text, low byte first.
std::string Utf16LeBytes(const std::u16string& text);

}  // namespace halvoy::test
