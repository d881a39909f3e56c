// Type information of enumerations: their names and value names, for option lists and
// connection strings that show and read enumeration values by name.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// One enumeration: its type name and the names of its values, whose ordinals run without gaps
// from MinValue to MaxValue. Declared with HALVOY_ENUM_INFO, reached with TypeInfo<T>().
class TEnumTypeInfo {
 public:
  // `names` are the enumerators as written, separated by commas; a qualifier ("T::") is dropped.
  TEnumTypeInfo(const char* typeName, Integer minValue, std::size_t count, std::string_view names);
  TEnumTypeInfo(const TEnumTypeInfo&) = delete;
  TEnumTypeInfo& operator=(const TEnumTypeInfo&) = delete;

  const String& Name() const noexcept { return name_; }
  Integer MinValue() const noexcept { return min_value_; }
  Integer MaxValue() const noexcept { return min_value_ + static_cast<Integer>(names_.size()) - 1; }
  // The name of an ordinal; ERangeError outside MinValue..MaxValue.
  const String& ValueName(Integer ordinal) const;
  // The ordinal of a value name, ignoring ASCII case; -1 when no value has it.
  Integer ValueOf(const String& name) const noexcept;

 private:
  String name_;
  Integer min_value_;
  std::vector<String> names_;
};

// Ordinals from a non-negative first one up without gaps, so -1 can answer "no such name".
template <class T, std::size_t N>
constexpr bool IsGaplessEnum(const T (&values)[N]) noexcept {
  if (static_cast<long long>(values[0]) < 0) return false;
  for (std::size_t i = 1; i < N; ++i) {
    if (static_cast<long long>(values[i]) != static_cast<long long>(values[0]) + static_cast<long long>(i))
      return false;
  }
  return true;
}

// The type information that HALVOY_ENUM_INFO declared for T.
template <class T>
requires std::is_enum_v<T>
const TEnumTypeInfo* TypeInfo() { return &EnumTypeInfo(T{}); }

}  // namespace halvoy

// Declares the type information of enumeration T, every enumerator listed in order, at namespace
// scope after the enumeration:
//   enum TProtocolVersion { pv20, pv30, pvAuto };
//   HALVOY_ENUM_INFO(TProtocolVersion, pv20, pv30, pvAuto)
// An enumeration declared in a class takes HALVOY_MEMBER_ENUM_INFO inside that class's body.
#define HALVOY_ENUM_INFO(T, ...) inline HALVOY_ENUM_INFO_DEFINITION(T, __VA_ARGS__)
#define HALVOY_MEMBER_ENUM_INFO(T, ...) friend HALVOY_ENUM_INFO_DEFINITION(T, __VA_ARGS__)

// Found by argument-dependent lookup from TypeInfo<T>().
#define HALVOY_ENUM_INFO_DEFINITION(T, ...)                                                                  \
  const ::halvoy::TEnumTypeInfo& EnumTypeInfo(T) {                                                           \
    static constexpr T kValues[] = {__VA_ARGS__};                                                            \
    static_assert(::halvoy::IsGaplessEnum(kValues), #T ": list the values in order, no gaps, none below 0"); \
    static const ::halvoy::TEnumTypeInfo info(#T, static_cast<::halvoy::Integer>(kValues[0]),                \
                                              sizeof kValues / sizeof kValues[0], #__VA_ARGS__);             \
    return info;                                                                                             \
  }
