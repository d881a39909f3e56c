// Whether a text is a word of ASCII letters, digits and underscores: a field's or column's name, as
// datasets match them by the thousand. Two such texts are equal to the locale collation exactly
// when they are equal ignoring ASCII case, so their comparisons need not collate.
#pragma once

#include <string_view>

namespace halvoy {

bool IsAsciiWord(std::string_view s);

}  // namespace halvoy
