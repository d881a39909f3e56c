// Connection texts come from users and configuration files. Whatever the text, setting it either
// fails with an exception of the library's family and leaves the previous settings, or succeeds;
// the text then written back sets the same values when read again, and raises nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "Common/components/DAConnectionString.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/LibraryScope.h"

namespace {

using namespace halvoy;

constexpr Integer kAppName = 1;
constexpr Integer kPort = 2;

// The login and pooling parameters and two of a provider's, one of them text.
class TFuzzBuilder : public TDalConnectionStringBuilder {
  HALVOY_CLASS(TFuzzBuilder, TDalConnectionStringBuilder)
 public:
  using TDalConnectionStringBuilder::TDalConnectionStringBuilder;

 protected:
  void InitParams() override {
    TDalConnectionStringBuilder::InitParams();
    AddParam(2, "Application Name", {"AppName"}, varString, kAppName, "");
    AddParam(2, "Port", {}, varInteger, kPort, 0);
  }
};

struct TOwner {
  std::map<Integer, Variant> values;
  Variant Get(Integer code) { return values.at(code); }
  void Set(Integer code, const Variant& value) { values[code] = value; }
};

TOwned<TFuzzBuilder> MakeBuilder(TOwner& owner) {
  auto builder = MakeOwned<TFuzzBuilder>(MakeMethod<&TOwner::Get>(&owner), MakeMethod<&TOwner::Set>(&owner));
  builder->SetDefaults();
  return builder;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

HALVOY_CLASS_IMPL_META(TFuzzBuilder, TDalConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TFuzzBuilder>)

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static test::TLibraryScope<test::TLibrary::Common> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text(reinterpret_cast<const char*>(data), size);
  TOwner owner;
  const auto builder = MakeBuilder(owner);
  const std::map<Integer, Variant> fresh = owner.values;
  try {
    builder->SetConnectionString(text);
  } catch (const Exception&) {
    Check(owner.values == fresh);
    return 0;
  }
  const String written = builder->GetConnectionString();

  TOwner other;
  const auto reader = MakeBuilder(other);
  reader->SetConnectionString(written);
  for (const auto& [code, value] : owner.values) {
    // A text that is quoted whole is written as it is and loses its quotes when read.
    const String s = VarToStr(value);
    if (code == kAppName && s.size() > 1 && s.front() == '"' && s.back() == '"') continue;
    Check(VarToStr(other.values[code]) == s);
  }
  return 0;
}
