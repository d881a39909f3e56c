// Whether a text is a word of ASCII letters, digits and underscores: a field's or column's name, as
// datasets match them by the thousand. Two such texts are equal to the locale collation exactly
// when they are equal ignoring ASCII case, so their comparisons need not collate.
#pragma once

#include <string>
#include <string_view>

namespace halvoy {

bool IsAsciiWord(std::string_view s);

// A name looked for among many (a dataset's fields, its field definitions): the same answer as
// AnsiSameText for each candidate, with the wanted name's own ASCII test made once for the search.
class TNameMatch {
 public:
  explicit TNameMatch(const std::string& wanted);
  // Keeps a reference to the wanted name: a temporary would be gone before the search.
  explicit TNameMatch(std::string&&) = delete;
  bool Matches(const std::string& name) const;

 private:
  const std::string& wanted_;
  bool ascii_;
};

}  // namespace halvoy
