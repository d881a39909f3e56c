// Whether a text is a word of ASCII letters, digits and underscores: a field's or column's name, as
// datasets match them by the thousand. Two such texts are equal to the locale collation exactly
// when they are equal ignoring ASCII case, so their comparisons need not collate.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Names searched many times in a row (a dataset's fields, once for each column at an open): each
// name's ASCII test is made once for all the searches, so a name that differs is told apart by
// its length or its letters instead of a scan of it at every comparison. Keeps references: the
// names must stay as they are while the list is used.
class TNameList {
 public:
  void Reserve(std::size_t count) { names_.reserve(count); }
  void Add(const std::string& name);
  // The first name that AnsiSameText finds equal to `wanted`, or -1.
  int IndexOf(const std::string& wanted) const;

 private:
  struct TName {
    const std::string* text;
    bool ascii;
  };
  std::vector<TName> names_;
};

}  // namespace halvoy
