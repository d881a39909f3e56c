#include "platform/rtl/AnsiStrings.h"

#include <array>
#include <cstring>
#include <string_view>

#include "platform/rtl/AsciiWord.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

std::size_t CharBytes(std::string_view s, std::size_t i) {
  return (IsDBCSLeadByte(static_cast<Byte>(s[i])) && i + 1 < s.size() && s[i + 1] != 0) ? 2 : 1;
}

std::size_t AnsiCutLength(std::string_view s, std::size_t limit) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t step = CharBytes(s, i);
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

namespace {

template <char From, char To>
String MapAsciiLetters(const String& s) {
  String r = s;
  for (std::size_t i = 0; i < r.size(); i += CharBytes(r, i)) {
    if (r[i] >= From && r[i] <= From + 25) r[i] = static_cast<char>(r[i] - From + To);
  }
  return r;
}

// 0-based offset of the first occurrence of sub in s that starts a character.
std::size_t FindAtCharStart(std::string_view s, std::string_view sub) {
  if (sub.empty()) return std::string_view::npos;
  for (std::size_t i = 0; i + sub.size() <= s.size(); i += CharBytes(s, i)) {
    if (s.compare(i, sub.size(), sub) == 0) return i;
  }
  return std::string_view::npos;
}

// Offsets of single-byte chr in a zero-terminated text: the first (last == false) or last.
const char* ScanSingleByte(const char* str, char chr, bool last) {
  if (str == nullptr) return nullptr;
  const char* found = nullptr;
  const char* p = str;
  for (;; p = StrNextChar(p)) {
    if (*p == chr && !IsDBCSLeadByte(static_cast<Byte>(*p))) {
      found = p;
      if (!last) break;
    }
    if (*p == 0) break;
  }
  return found;
}

template <char32_t (*Map)(char32_t)>
WideString MapWide(const WideString& s) {
  WideString r = s;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const char16_t u = r[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < r.size() && r[i + 1] >= 0xDC00 && r[i + 1] <= 0xDFFF) {
      const char32_t m = Map(0x10000 + ((u - 0xD800) << 10) + (r[i + 1] - 0xDC00));
      if (m >= 0x10000) {
        r[i] = static_cast<char16_t>(0xD800 + ((m - 0x10000) >> 10));
        r[i + 1] = static_cast<char16_t>(0xDC00 + ((m - 0x10000) & 0x3FF));
      }
      ++i;
    } else if (u < 0xD800 || u > 0xDFFF) {
      const char32_t m = Map(u);
      if (m < 0xD800 || (m > 0xDFFF && m < 0x10000)) r[i] = static_cast<char16_t>(m);
    }
  }
  return r;
}

}  // namespace

String AnsiUpperCase(const String& s) { return MapAsciiLetters<'a', 'A'>(s); }
String AnsiLowerCase(const String& s) { return MapAsciiLetters<'A', 'a'>(s); }
int AnsiCompareStr(const String& a, const String& b) { return CompareStringA(0, a, b); }
int AnsiCompareText(const String& a, const String& b) { return CompareStringA(NORM_IGNORECASE, a, b); }

namespace {

// Per byte: the byte with a-z folded to A-Z (kFolded), and whether it may stand in an ASCII word
// (kWordByte). Names are matched by the thousand at every open: a look-up per byte is half the
// tests and branches of comparing ranges.
constexpr auto kFolded = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return table;
}();
constexpr auto kWordByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  return table;
}();

unsigned char Folded(char c) { return kFolded[static_cast<unsigned char>(c)]; }

bool SameAsciiIgnoringCase(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

}  // namespace

bool IsAsciiWord(std::string_view s) {
  for (const char c : s)
    if (!kWordByte[static_cast<unsigned char>(c)]) return false;
  return true;
}

bool AnsiSameText(const String& a, const String& b) {
  if (IsAsciiWord(a) && IsAsciiWord(b)) return SameAsciiIgnoringCase(a, b);
  return AnsiCompareText(a, b) == 0;
}

TNameMatch::TNameMatch(const std::string& wanted) : wanted_(wanted), ascii_(IsAsciiWord(wanted)) {}

namespace {

// Whether name is an ASCII word, and if so a key of its bytes folded to upper case (FNV-1a).
bool AsciiWordKey(std::string_view name, std::uint32_t& key) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    if (!kWordByte[static_cast<unsigned char>(c)]) return false;
    hash = (hash ^ Folded(c)) * 16777619u;
  }
  key = hash;
  return true;
}

}  // namespace

void TNameList::Add(const std::string& name, bool ascii) {
  names_.push_back({&name, 0, ascii});
  all_ascii_ = all_ascii_ && ascii;
  buckets_.clear();
}

void TNameList::MakeKeys() const {
  for (; keyed_ < names_.size(); ++keyed_) {
    TName& name = names_[keyed_];
    if (name.ascii) AsciiWordKey(*name.text, name.key);
  }
}

void TNameList::MakeTable() const {
  MakeKeys();
  std::size_t size = 8;
  while (size < 2 * names_.size()) size *= 2;
  buckets_.assign(size, 0);
  next_.assign(names_.size(), 0);
  distinct_ = true;
  // From the last name back, so each chain runs in the list's order.
  for (std::size_t i = names_.size(); i-- > 0;) {
    int& head = buckets_[names_[i].key & (size - 1)];
    for (int at = head; at != 0 && distinct_; at = next_[static_cast<std::size_t>(at - 1)]) {
      const TName& later = names_[static_cast<std::size_t>(at - 1)];
      if (later.key == names_[i].key && SameAsciiIgnoringCase(*later.text, *names_[i].text))
        distinct_ = false;
    }
    next_[i] = head;
    head = static_cast<int>(i) + 1;
  }
}

int TNameList::IndexOf(const std::string& wanted) const {
  // Among distinct names, the name after the last found is the only match when it matches: an
  // ASCII word equal to it ignoring ASCII case is one too, and AnsiSameText finds them equal. No
  // key is made. Undeclared, only a table tells the names distinct.
  if (after_found_ < names_.size() && names_[after_found_].ascii &&
      (declared_distinct_ || (all_ascii_ && !buckets_.empty() && distinct_)) &&
      SameAsciiIgnoringCase(*names_[after_found_].text, wanted))
    return static_cast<int>(after_found_++);
  if (declared_distinct_ && walks_ < kWalks && buckets_.empty()) {
    ++walks_;
    const bool ascii = IsAsciiWord(wanted);
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const TName& name = names_[i];
      if (ascii && name.ascii ? SameAsciiIgnoringCase(*name.text, wanted)
                              : AnsiSameText(*name.text, wanted)) {
        after_found_ = i + 1;
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  std::uint32_t key = 0;
  const bool ascii = AsciiWordKey(wanted, key);
  if (ascii && all_ascii_) {
    // Two ASCII words are equal ignoring ASCII case or not at all, and then their keys are equal.
    if (names_.empty()) return -1;
    if (buckets_.empty()) MakeTable();
    for (int at = buckets_[key & (buckets_.size() - 1)]; at != 0;
         at = next_[static_cast<std::size_t>(at - 1)]) {
      const TName& name = names_[static_cast<std::size_t>(at - 1)];
      if (name.key == key && SameAsciiIgnoringCase(*name.text, wanted)) {
        after_found_ = static_cast<std::size_t>(at);
        return at - 1;
      }
    }
    return -1;
  }
  MakeKeys();
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const TName& name = names_[i];
    // A name that is no ASCII word can equal an ASCII word only under the collation.
    if (ascii && name.ascii ? name.key == key && SameAsciiIgnoringCase(*name.text, wanted)
                            : AnsiSameText(*name.text, wanted))
      return static_cast<int>(i);
  }
  return -1;
}

bool TNameMatch::Matches(const std::string& name) const {
  if (!ascii_) return AnsiSameText(name, wanted_);
  // Equal to an ASCII word ignoring ASCII case makes the name one too.
  if (SameAsciiIgnoringCase(name, wanted_)) return true;
  return !IsAsciiWord(name) && AnsiCompareText(name, wanted_) == 0;
}
bool AnsiSameStr(const String& a, const String& b) { return AnsiCompareStr(a, b) == 0; }

int AnsiPos(const String& substr, const String& s) {
  const std::size_t i = FindAtCharStart(s, substr);
  return i == std::string_view::npos ? 0 : static_cast<int>(i) + 1;
}

const char* AnsiStrPos(const char* str, const char* substr) {
  if (str == nullptr || substr == nullptr) return nullptr;
  const std::size_t i = FindAtCharStart(str, substr);
  return i == std::string_view::npos ? nullptr : str + i;
}

const char* AnsiStrScan(const char* str, char chr) { return ScanSingleByte(str, chr, false); }
const char* AnsiStrRScan(const char* str, char chr) { return ScanSingleByte(str, chr, true); }

TMbcsByteType ByteType(const String& s, int index) {
  if (index < 1 || static_cast<std::size_t>(index) > s.size()) return mbSingleByte;
  return StrByteType(s.c_str(), static_cast<Cardinal>(index - 1));
}

TMbcsByteType StrByteType(const char* str, Cardinal index) {
  if (str == nullptr || str[index] == 0) return mbSingleByte;
  // The run of lead-byte values before index starts at a character boundary; its parity says
  // whether the byte at index completes a pair.
  std::size_t run = 0;
  while (run < index && IsDBCSLeadByte(static_cast<Byte>(str[index - run - 1]))) ++run;
  if (run % 2 == 1) return mbTrailByte;
  return IsDBCSLeadByte(static_cast<Byte>(str[index])) ? mbLeadByte : mbSingleByte;
}

const char* StrNextChar(const char* p) {
  if (*p == 0) return p;
  return p + ((IsDBCSLeadByte(static_cast<Byte>(*p)) && p[1] != 0) ? 2 : 1);
}

int CharLength(const String& s, int index) {
  Assert(index >= 1 && static_cast<std::size_t>(index) <= s.size(), "CharLength index out of range");
  return static_cast<int>(CharBytes(s, static_cast<std::size_t>(index - 1)));
}

int NextCharIndex(const String& s, int index) { return index + CharLength(s, index); }

WideString WideUpperCase(const WideString& s) { return MapWide<LocaleUpperCase>(s); }
WideString WideLowerCase(const WideString& s) { return MapWide<LocaleLowerCase>(s); }
int WideCompareStr(const WideString& a, const WideString& b) { return CompareStringW(0, a, b); }
int WideCompareText(const WideString& a, const WideString& b) {
  return CompareStringW(NORM_IGNORECASE, a, b);
}
bool WideSameText(const WideString& a, const WideString& b) { return WideCompareText(a, b) == 0; }
bool WideSameStr(const WideString& a, const WideString& b) { return WideCompareStr(a, b) == 0; }

}  // namespace halvoy
