/*
 * Keeps lists of strings, each with an optional object pointer, and converts them to and from
 * line-broken text, delimited text and name/value lines. TStrings builds its operations on a few
 * virtual primitives such as Get, Insert and Delete, so a derived list need only supply storage.
 * TStringList stores its lines in a vector whose size is the capacity, with count_ marking the
 * used part. When sorted, it finds and places lines by binary search. Its edits are bracketed by
 * Changing and Changed, which stay silent inside an update, and content changes advance revision_.
 */
#include "platform/rtl/StringList.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TStrings, TPersistent)
HALVOY_CLASS_IMPL(TStringList, TStrings)

namespace {

// Space and control characters; NUL counts as one.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

String QuotedStr(const String& s, char quote) {
  String result(1, quote);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = CharBytes(s, i);
    // Only a one-byte character can be the quote; a byte inside a longer character that happens to
    // equal it is copied as it is. With a double quote, a"b becomes "a""b".
    if (len == 1 && s[i] == quote) result += quote;
    result.append(s, i, len);
    i += len;
  }
  result += quote;
  return result;
}

// Reads the quoted text at pos (on the opening quote): doubled quotes stand for one, the
// closing quote ends it. Unterminated text runs to the end and is kept whole.
String ExtractQuoted(const String& s, std::size_t& pos, char quote) {
  String result;
  ++pos;
  while (pos < s.size()) {
    if (s[pos] == quote) {
      if (pos + 1 < s.size() && s[pos + 1] == quote) {
        result += quote;
        pos += 2;
        continue;
      }
      // Steps past the closing quote, so the caller goes on right after it. For "a""b",c the
      // result is a"b and pos is 6, on the comma.
      ++pos;
      return result;
    }
    const std::size_t len = CharBytes(s, pos);
    result.append(s, pos, len);
    pos += len;
  }
  return result;
}

}  // namespace

// ---- TStrings

void TStrings::Error(const String& message, Integer data) { throw EStringListError(Format(message, {data})); }

Integer TStrings::Add(const String& s) {
  const Integer result = GetCount();
  Insert(result, s);
  return result;
}

Integer TStrings::AddObject(const String& s, TObject* object) {
  // The object goes to the index Add reports, which need not be the end in a list that chooses its
  // own places.
  const Integer result = Add(s);
  PutObject(result, object);
  return result;
}

void TStrings::AddStrings(const TStrings& strings) {
  TUpdateScope<TStrings> scope(*this);
  const Integer count = strings.GetCount();  // once: adding a list to itself doubles it
  for (Integer i = 0; i < count; ++i) AddObject(strings.Get(i), strings.GetObject(i));
}

void TStrings::Assign(const TPersistent* source) {
  // Clear would empty the source as well if a list were assigned to itself.
  if (source == this) return;
  if (Is<TStrings>(source)) {
    const auto* other = static_cast<const TStrings*>(source);
    TUpdateScope<TStrings> scope(*this);
    Clear();
    name_value_separator_ = other->name_value_separator_;
    quote_char_ = other->quote_char_;
    delimiter_ = other->delimiter_;
    // Lines go in through AddObject, so a sorted target puts them in its own order and applies its
    // own rule for duplicates.
    AddStrings(*other);
    return;
  }
  TPersistent::Assign(source);
}

void TStrings::BeginUpdate() {
  // The state is reported while the count is still 0, and EndUpdate reports after it is back to 0.
  // TStringList's notifications test for 0, so the outermost pair fires and nested pairs do not.
  if (update_count_ == 0) SetUpdateState(true);
  ++update_count_;
}

void TStrings::EndUpdate() {
  --update_count_;
  if (update_count_ == 0) SetUpdateState(false);
}

bool TStrings::Equals(const TStrings& strings) const {
  const Integer count = GetCount();
  if (count != strings.GetCount()) return false;
  for (Integer i = 0; i < count; ++i) {
    // An exact comparison, whatever the list's case rule; objects are not compared.
    if (Get(i) != strings.Get(i)) return false;
  }
  return true;
}

void TStrings::Exchange(Integer index1, Integer index2) {
  TUpdateScope<TStrings> scope(*this);
  // The first line is saved because the Put below overwrites it. The base Put deletes and
  // reinserts at one index, so the other index stays valid.
  const String tempString = Get(index1);
  TObject* const tempObject = GetObject(index1);
  Put(index1, Get(index2));
  PutObject(index1, GetObject(index2));
  Put(index2, tempString);
  PutObject(index2, tempObject);
}

Integer TStrings::IndexOf(const String& s) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    // CompareStrings is virtual, so a derived list's case rule applies to this search.
    if (CompareStrings(Get(i), s) == 0) return i;
  }
  return -1;
}

std::size_t TStrings::SeparatorPos(const String& s) const {
  // Steps by whole characters, so a separator byte inside a multibyte character does not split the
  // line.
  for (std::size_t i = 0; i < s.size(); i += CharBytes(s, i)) {
    if (s[i] == name_value_separator_) return i;
  }
  return String::npos;
}

Integer TStrings::IndexOfName(const String& name) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    const String s = Get(i);
    const std::size_t pos = SeparatorPos(s);
    // Lines without a separator have no name and are passed over, even when their whole text
    // equals the name.
    if (pos != String::npos && CompareStrings(s.substr(0, pos), name) == 0) return i;
  }
  return -1;
}

Integer TStrings::IndexOfObject(const TObject* object) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    // Passing null finds the first line that has no object.
    if (GetObject(i) == object) return i;
  }
  return -1;
}

void TStrings::InsertObject(Integer index, const String& s, TObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

void TStrings::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  // Checked before the line leaves, so a bad target loses nothing.
  if (newIndex < 0 || newIndex >= GetCount()) Error(SListIndexError, newIndex);
  TUpdateScope<TStrings> scope(*this);
  // The target index counts after the removal: moving 0 to 2 in A B C D leaves B C D, then gives B
  // C A D.
  const String tempString = Get(curIndex);
  TObject* const tempObject = GetObject(curIndex);
  Delete(curIndex);
  InsertObject(newIndex, tempString, tempObject);
}

void TStrings::SetCapacity(Integer /*newCapacity*/) {}

Integer TStrings::GetCapacity() const { return GetCount(); }

TObject* TStrings::GetObject(Integer /*index*/) const { return nullptr; }

void TStrings::PutObject(Integer /*index*/, TObject* /*object*/) {}

void TStrings::Put(Integer index, const String& s) {
  // Read before the Delete, which would drop the object along with the line.
  TObject* const tempObject = GetObject(index);
  Delete(index);
  InsertObject(index, s, tempObject);
}

String TStrings::ExtractName(const String& s) const {
  const std::size_t pos = SeparatorPos(s);
  return pos == String::npos ? String() : s.substr(0, pos);
}

// A missing name gives index -1 and so an empty string, the same result as a line with nothing
// after the separator.
String TStrings::Values(const String& name) const { return ValueFromIndex(IndexOfName(name)); }

void TStrings::PutNameValue(Integer index, const String& name, const String& value) {
  const bool added = index < 0;
  // A negative index means a new line: an empty one is appended first, then filled by the same Put
  // that changes existing lines.
  if (added) index = Add(String());
  try {
    Put(index, name + name_value_separator_ + value);
  } catch (...) {
    // A refused line (a sorted list, say) leaves no empty line behind.
    if (added) Delete(index);
    throw;
  }
}

void TStrings::SetValues(const String& name, const String& value) {
  const Integer index = IndexOfName(name);
  // An empty value removes the line instead of storing an empty one; if the name is not there
  // either, nothing happens.
  if (!value.empty()) {
    PutNameValue(index, name, value);
  } else if (index >= 0) {
    Delete(index);
  }
}

String TStrings::ValueFromIndex(Integer index) const {
  if (index < 0) return String();
  const String s = Get(index);
  const std::size_t pos = SeparatorPos(s);
  // The first separator splits the line, so with = as the separator, a=b=c has the value b=c.
  return pos == String::npos ? String() : s.substr(pos + 1);
}

void TStrings::SetValueFromIndex(Integer index, const String& value) {
  if (!value.empty()) {
    // A negative index appends a line with an empty name, that is, the separator followed by the
    // value.
    PutNameValue(index, index >= 0 ? Names(index) : String(), value);
  } else if (index >= 0) {
    Delete(index);
  }
}

String TStrings::GetTextStr() const {
  String result;
  const Integer count = GetCount();
  for (Integer i = 0; i < count; ++i) {
    result += Get(i);
    // The last line gets a break too, so a single empty line gives CR LF and differs from an empty
    // list.
    result += "\r\n";
  }
  return result;
}

void TStrings::SetTextStr(const String& value) {
  TUpdateScope<TStrings> scope(*this);
  Clear();
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = pos;
    while (pos < value.size() && value[pos] != '\r' && value[pos] != '\n') ++pos;
    Add(value.substr(start, pos - start));
    // CR LF, a lone CR and a lone LF each end one line. A break at the very end adds no empty
    // line, which matches what GetTextStr writes.
    if (pos < value.size() && value[pos] == '\r') ++pos;
    if (pos < value.size() && value[pos] == '\n') ++pos;
  }
}

String TStrings::JoinDelimited(char delimiter, char quote) const {
  const Integer count = GetCount();
  // Without the quotes, one empty line would look the same as an empty list. In longer lists the
  // delimiters already mark the empty lines.
  if (count == 1 && Get(0).empty()) return String(2, quote);
  String result;
  for (Integer i = 0; i < count; ++i) {
    const String s = Get(i);
    bool needsQuotes = false;
    for (std::size_t p = 0; p < s.size() && !needsQuotes; p += CharBytes(s, p)) {
      // Blanks need quotes as well as the delimiter, because SplitDelimited ends an unquoted word
      // at either.
      needsQuotes = CharBytes(s, p) == 1 && (IsBlank(s[p]) || s[p] == quote || s[p] == delimiter);
    }
    if (i > 0) result += delimiter;
    result += needsQuotes ? QuotedStr(s, quote) : s;
  }
  return result;
}

void TStrings::SplitDelimited(const String& value, char delimiter, char quote) {
  TUpdateScope<TStrings> scope(*this);
  Clear();
  const std::size_t n = value.size();
  std::size_t p = 0;
  while (p < n && IsBlank(value[p])) ++p;
  // Here p is never on a blank, so each pass consumes a word, a quoted text or a delimiter and the
  // loop must end. Blanks also separate: with a comma as delimiter, "a b,c" gives a, b and c.
  while (p < n) {
    String s;
    if (value[p] == quote) {
      s = ExtractQuoted(value, p, quote);
    } else {
      const std::size_t start = p;
      while (p < n && !IsBlank(value[p]) && value[p] != delimiter) p += CharBytes(value, p);
      s = value.substr(start, p - start);
    }
    Add(s);
    while (p < n && IsBlank(value[p])) ++p;
    if (p < n && value[p] == delimiter) {
      // A delimiter at the very end stands for one more, empty, line.
      if (p + 1 == n) Add(String());
      // Takes one delimiter and the blanks after it. A second delimiter stays for the next pass,
      // which adds an empty line: a,,b gives three lines.
      do {
        ++p;
      } while (p < n && IsBlank(value[p]));
    }
  }
}

void TStrings::SetUpdateState(bool /*updating*/) {}

int TStrings::CompareStrings(const String& s1, const String& s2) const { return AnsiCompareText(s1, s2); }

// ---- TStringList

int StringListCompareStrings(TStringList* list, Integer index1, Integer index2) {
  // Compares by index, as QuickSort requires, and uses the list's own case rule.
  return list->CompareStrings(list->items_[static_cast<std::size_t>(index1)].str,
                              list->items_[static_cast<std::size_t>(index2)].str);
}

void TStringList::CheckIndex(Integer index) const {
  if (index < 0 || index >= count_) Error(SListIndexError, index);
}

Integer TStringList::Add(const String& s) { return AddObject(s, nullptr); }

Integer TStringList::AddObject(const String& s, TObject* object) {
  Integer result = count_;
  // Find sets result to the place for s even when it is absent, so a new line keeps the order.
  // With dupIgnore the existing index is returned and the object passed in is not stored.
  if (sorted_ && Find(s, result)) {
    if (duplicates_ == dupIgnore) return result;
    if (duplicates_ == dupError) Error(SDuplicateString, 0);
  }
  InsertItem(result, s, object);
  return result;
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && on_change_) on_change_(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && on_changing_) on_changing_(this);
}

void TStringList::Clear() {
  // An already empty list raises no events and keeps its spare capacity.
  if (count_ == 0) return;
  Changing();
  items_.clear();
  items_.shrink_to_fit();
  count_ = 0;
  ++revision_;
  Changed();
}

void TStringList::Delete(Integer index) {
  CheckIndex(index);
  Changing();
  std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
  --count_;
  // The slot behind the last line is emptied, so it holds on to neither the text nor the object
  // pointer. The object itself is not freed.
  items_[static_cast<std::size_t>(count_)] = TStringItem{};
  ++revision_;
  Changed();
}

void TStringList::Exchange(Integer index1, Integer index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  ExchangeItems(index1, index2);
  Changed();
}

void TStringList::ExchangeItems(Integer index1, Integer index2) {
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
  // No checks or events here: Exchange and CustomSort supply those around their calls.
  ++revision_;
}

bool TStringList::Find(const String& s, Integer& index) const {
  bool result = false;
  Integer l = 0;
  Integer h = count_ - 1;
  while (l <= h) {
    // The lines must already be ordered by CompareStrings. Looking for d in a, c, e: c is less, so
    // l becomes 2; e is greater, so h becomes 1. The loop ends with index 2, where d belongs.
    const Integer i = (l + h) >> 1;
    const int c = CompareStrings(items_[static_cast<std::size_t>(i)].str, s);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        result = true;
        // Only with duplicates accepted is the search led on to the first equal line.
        if (duplicates_ != dupAccept) l = i;
      }
    }
  }
  index = l;
  return result;
}

String TStringList::Get(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].str;
}

String TStringList::GetTextStr() const {
  const auto count = static_cast<std::size_t>(count_);
  // Two bytes per line for the breaks, so the text is built in one allocation.
  std::size_t size = 2 * count;
  for (std::size_t i = 0; i < count; ++i) size += items_[i].str.size();
  String result;
  result.reserve(size);
  for (std::size_t i = 0; i < count; ++i) {
    result += items_[i].str;
    result += "\r\n";
  }
  return result;
}

// Slots from count_ up to the vector's size are spare.
Integer TStringList::GetCapacity() const { return static_cast<Integer>(items_.size()); }

Integer TStringList::GetCount() const { return count_; }

TObject* TStringList::GetObject(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

Integer TStringList::IndexOf(const String& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  Integer result = -1;
  // Find leaves an insertion place in result when it fails, which must not be returned as a match.
  return Find(s, result) ? result : -1;
}

void TStringList::Insert(Integer index, const String& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(Integer index, const String& s, TObject* object) {
  // A caller may not choose the place in a sorted list. AddObject goes straight to InsertItem with
  // the place it has found.
  if (sorted_) Error(SSortedListError, 0);
  if (index < 0 || index > count_) Error(SListIndexError, index);
  InsertItem(index, s, object);
}

void TStringList::InsertItem(Integer index, const String& s, TObject* object) {
  Changing();
  // The shift below writes to slot count_, so that slot must exist first. It runs backward because
  // the old and new ranges overlap.
  if (count_ == GetCapacity()) SetCapacity(GrowCapacity(GetCapacity()));
  std::move_backward(items_.begin() + index, items_.begin() + count_, items_.begin() + count_ + 1);
  items_[static_cast<std::size_t>(index)] = TStringItem{s, object};
  ++count_;
  ++revision_;
  Changed();
}

void TStringList::Move(Integer curIndex, Integer newIndex) {
  // Moving would take the line out and then be refused putting it back.
  if (sorted_ && curIndex != newIndex) Error(SSortedListError, 0);
  TStrings::Move(curIndex, newIndex);
}

void TStringList::Put(Integer index, const String& s) {
  // New text could break the order that Find depends on. PutObject has no such check, as the order
  // rests on the text alone.
  if (sorted_) Error(SSortedListError, 0);
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].str = s;
  ++revision_;
  Changed();
}

void TStringList::PutObject(Integer index, TObject* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].object = object;
  ++revision_;
  Changed();
}

void TStringList::QuickSort(Integer l, Integer r, TStringListSortCompare compare) {
  // The RTL's quicksort (same order of equal lines), its scans bounded against an
  // inconsistent compare function.
  Integer i;
  do {
    i = l;
    Integer j = r;
    // The pivot is held as an index because compare takes indices; when a swap moves the pivot
    // line, p must follow it. For c, a, b the pivot a is at 1; swapping 0 and 1 gives a, c, b and
    // p becomes 0.
    Integer p = (l + r) >> 1;
    do {
      while (i < r && compare(this, i, p) < 0) ++i;
      while (j > l && compare(this, j, p) > 0) --j;
      if (i <= j) {
        if (i != j) ExchangeItems(i, j);
        if (p == i) {
          p = j;
        } else if (p == j) {
          p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part and loops on the right one. In the example the left part is a
    // single line, and the next pass sorts c, b.
    if (l < j) QuickSort(l, j, compare);
    l = i;
  } while (i < r);
}

void TStringList::SetCapacity(Integer newCapacity) {
  if (newCapacity < count_) Error(SListCapacityError, newCapacity);
  // New slots are empty items. Shrinking drops spare slots but no lines, as the check above
  // ensures.
  items_.resize(static_cast<std::size_t>(newCapacity));
}

void TStringList::SetSorted(bool value) {
  if (sorted_ == value) return;
  // Must come before the flag is set, since CustomSort does nothing on a sorted list.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (case_sensitive_ == value) return;
  case_sensitive_ = value;
  if (sorted_) {
    // Lowered so that SetSorted does not return early and the lines are sorted again under the new
    // case rule; Find would otherwise search in the old order.
    sorted_ = false;
    SetSorted(true);
  }
}

void TStringList::SetTextStr(const String& value) {
  // A sorted list places each line, and a derived list may take its lines otherwise.
  if (sorted_ || ClassType() != StaticClass()) {
    TStrings::SetTextStr(value);
    return;
  }
  TUpdateScope<TStrings> scope(*this);
  // Mostly one line: the breaks are looked for with memchr first.
  const bool oneLine = !value.empty() && std::memchr(value.data(), '\r', value.size()) == nullptr &&
                       std::memchr(value.data(), '\n', value.size()) == nullptr;
  std::size_t lines = oneLine ? 1 : 0;
  // Counts the lines by the same break rules as the filling loop below; the two must agree, or
  // slots would be missed or overrun.
  for (std::size_t pos = 0; !oneLine && pos < value.size(); ++lines) {
    while (pos < value.size() && value[pos] != '\r' && value[pos] != '\n') ++pos;
    if (pos < value.size() && value[pos] == '\r') ++pos;
    if (pos < value.size() && value[pos] == '\n') ++pos;
  }
  // The capacity the lines added one by one to an empty list would have.
  Integer capacity = 0;
  while (static_cast<std::size_t>(capacity) < lines) capacity = GrowCapacity(capacity);
  // Empty and known changed before any storage moves: a failed allocation below leaves a list
  // whose count stays inside its storage.
  count_ = 0;
  ++revision_;
  items_.resize(static_cast<std::size_t>(capacity));
  std::size_t pos = 0;
  if (oneLine) {
    items_[0].str = value;
    items_[0].object = nullptr;
  }
  for (std::size_t line = oneLine ? 1 : 0; line < lines; ++line) {
    const std::size_t start = pos;
    while (pos < value.size() && value[pos] != '\r' && value[pos] != '\n') ++pos;
    // Assigns into the string already in the slot, which can reuse its memory.
    items_[line].str.assign(value, start, pos - start);
    items_[line].object = nullptr;
    if (pos < value.size() && value[pos] == '\r') ++pos;
    if (pos < value.size() && value[pos] == '\n') ++pos;
  }
  // Slots past the new lines may still hold old text and objects.
  for (std::size_t i = lines; i < items_.size(); ++i) items_[i] = TStringItem{};
  // Set last, so a failure while copying leaves an empty list and not a half-filled one.
  count_ = static_cast<Integer>(lines);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

int TStringList::CompareStrings(const String& s1, const String& s2) const {
  return case_sensitive_ ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
}

void TStringList::Sort() { CustomSort(StringListCompareStrings); }

void TStringList::CustomSort(TStringListSortCompare compare) {
  // A sorted list keeps its order whatever compare function is passed, and with fewer than two
  // lines no events are raised.
  if (sorted_ || count_ <= 1) return;
  Changing();
  // Both bounds are inclusive. The events around the call cover the whole sort, not each swap.
  QuickSort(0, count_ - 1, compare);
  Changed();
}

}  // namespace halvoy
