/*
 * Splits the enumerator list into value names once, in the constructor, and then answers by
 * position: index plus min_value_ is the ordinal, so lookups rely on values without gaps.
 */
#include "platform/rtl/EnumInfo.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

TEnumTypeInfo::TEnumTypeInfo(const char* typeName, Integer minValue, std::size_t count,
                             std::string_view names)
    : name_(typeName), min_value_(minValue) {
  names_.reserve(count);
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    std::string_view name = names.substr(0, comma);
    // The last name has no comma; npos + 1 wraps to 0 and would hand back the same list forever,
    // so the list is emptied explicitly.
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    const std::size_t scope = name.rfind("::");
    if (scope != std::string_view::npos) name.remove_prefix(scope + 2);
    names_.push_back(Trim(String(name)));
  }
  Assert(names_.size() == count, "Enumeration names do not match its values");
}

const String& TEnumTypeInfo::ValueName(Integer ordinal) const {
  if (ordinal < MinValue() || ordinal > MaxValue()) throw ERangeError("Range check error");
  return names_[static_cast<std::size_t>(ordinal - min_value_)];
}

Integer TEnumTypeInfo::ValueOf(const String& name) const noexcept {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (SameText(names_[i], name)) return min_value_ + static_cast<Integer>(i);
  }
  return -1;
}

}  // namespace halvoy
