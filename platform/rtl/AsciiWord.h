// Whether a text is a word of ASCII letters, digits and underscores: a field's or column's name, as
// datasets match them by the thousand. Two such texts are equal to the locale collation exactly
// when they are equal ignoring ASCII case, so their comparisons need not collate.
#pragma once

#include <cstdint>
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
// name's ASCII test is made once for all the searches, with a key of its letters folded to upper
// case. While every name is an ASCII word, an ASCII name is found through a table by that key
// (made at the first search after a change) instead of a walk over the list; when no two of them
// are equal ignoring case, the name after the one found last is tried first, as a dataset's fields
// are mostly looked for in the order of its columns. Keeps references: the names must stay as they
// are while the list is used.
class TNameList {
 public:
  void Reserve(std::size_t count) { names_.reserve(count); }
  // The caller vouches that no two names it adds are equal (as AnsiSameText tells): then the name
  // after the last found is tried first with no table made to tell, and the first few names not
  // found that way are looked for along the list (a table costs more than a walk or two).
  void DeclareDistinct() noexcept { declared_distinct_ = true; }
  void Add(const std::string& name) { Add(name, IsAsciiWord(name)); }
  // Add, with the name's IsAsciiWord already known.
  void Add(const std::string& name, bool asciiWord);
  // The first name that AnsiSameText finds equal to `wanted`, or -1.
  int IndexOf(const std::string& wanted) const;

 private:
  struct TName {
    const std::string* text;
    // Of an ASCII word: equal names ignoring ASCII case have equal keys. Made when first needed.
    std::uint32_t key;
    bool ascii;
  };
  // Keys for the names added since the last call.
  void MakeKeys() const;
  void MakeTable() const;

  // Walks along a declared-distinct list before its table is made.
  static constexpr int kWalks = 4;

  mutable std::vector<TName> names_;
  bool all_ascii_ = true;
  bool declared_distinct_ = false;
  // Names with their keys made, from the first.
  mutable std::size_t keyed_ = 0;
  mutable int walks_ = 0;
  // Buckets by key of the first name's index + 1 (0: none), and per name the next name's index
  // + 1 in the same bucket, in the list's order; empty until a search needs them.
  mutable std::vector<int> buckets_;
  mutable std::vector<int> next_;
  // Told by the table: no two names equal ignoring ASCII case. Then a match is the only one.
  mutable bool distinct_ = false;
  // The index after the name found last.
  mutable std::size_t after_found_ = 0;
};

}  // namespace halvoy
