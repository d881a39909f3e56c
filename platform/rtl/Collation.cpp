#include "platform/rtl/Collation.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

// The Korean collation and a case-mapping locale, created on first use and kept to the end.
class Locales {
 public:
  Locales() {
    korean_ = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "ko_KR.UTF-8", nullptr);
    if (korean_ == nullptr) fallback_ctype_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  }
  Locales(const Locales&) = delete;
  Locales& operator=(const Locales&) = delete;
  ~Locales() {
    if (korean_ != nullptr) freelocale(korean_);
    if (fallback_ctype_ != nullptr) freelocale(fallback_ctype_);
  }

  locale_t Korean() const { return korean_; }
  locale_t CaseMapping() const { return korean_ != nullptr ? korean_ : fallback_ctype_; }

 private:
  locale_t korean_ = nullptr;
  locale_t fallback_ctype_ = nullptr;
};

const Locales& TheLocales() {
  static const Locales locales;
  return locales;
}

// Code points of UTF-16 text into r; a lone surrogate stands for itself.
void ToCodePoints(std::u16string_view s, std::wstring& r) {
  r.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    r.push_back(static_cast<wchar_t>(c));
  }
}

void Folded(const std::wstring& s, std::wstring& r) {
  r = s;
  for (auto& c : r) c = static_cast<wchar_t>(LocaleLowerCase(static_cast<char32_t>(c)));
}

int Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Collation cannot see past a NUL: it sees the texts without them.
const wchar_t* WithoutNul(const std::wstring& s, std::wstring& r) {
  if (s.find(L'\0') == std::wstring::npos) return s.c_str();
  r.clear();
  for (wchar_t c : s) {
    if (c != 0) r.push_back(c);
  }
  return r.c_str();
}

int CompareOrdinal(const std::wstring& a, const std::wstring& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<char32_t>(a[i]) < static_cast<char32_t>(b[i]) ? -1 : 1;
  }
  return Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

// a and b fold to the same text: the first letter that differs decides, lower case first.
int CompareCase(const std::wstring& a, const std::wstring& b, const std::wstring& folded) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == folded[i]) return -1;
    if (b[i] == folded[i]) return 1;
    return static_cast<char32_t>(a[i]) < static_cast<char32_t>(b[i]) ? -1 : 1;
  }
  return 0;
}

void CheckFlags(Cardinal flags) {
  if ((flags & ~(NORM_IGNORECASE | SORT_STRINGSORT)) != 0) {
    throw ArgumentException("Invalid comparison flags $%x", {flags});
  }
}

// Work texts of one thread's comparisons: sorting and searching compare millions of short texts,
// and these keep their capacity from one comparison to the next.
struct CompareScratch {
  std::wstring wa, wb, fa, fb, na, nb;
};

int Compare(Cardinal flags, std::u16string_view a, std::u16string_view b, locale_t collation) {
  CheckFlags(flags);
  if (a == b) return 0;
  thread_local CompareScratch t;
  ToCodePoints(a, t.wa);
  ToCodePoints(b, t.wb);
  Folded(t.wa, t.fa);
  Folded(t.wb, t.fb);
  if (collation != nullptr) {
    const int r = Sign(wcscoll_l(WithoutNul(t.fa, t.na), WithoutNul(t.fb, t.nb), collation));
    if (r != 0) return r;
  }
  const int r = CompareOrdinal(t.fa, t.fb);
  if (r != 0 || (flags & NORM_IGNORECASE) != 0) return r;
  return CompareCase(t.wa, t.wb, t.fa);
}

// Ignoring case, ASCII texts mostly need no collation. Texts equal after folding their letters
// are equal (the collation tells apart only what folding leaves different). Texts whose first
// difference after folding is between two letters or digits are ordered by those two (digits
// before letters, the alphabet's order): what the texts share before it weighs the same in both,
// whatever the collation makes of punctuation. So is a text that the other continues with a letter
// or digit: the shorter first. Names of options, fields and parameters are such texts.
// kCollate when the collation must decide.
constexpr int kCollate = 2;

int CompareAsciiIgnoringCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(a[i]) >= 0x80 || static_cast<unsigned char>(b[i]) >= 0x80) return kCollate;
    const char x = fold(a[i]);
    const char y = fold(b[i]);
    if (x == y) continue;
    if (!alnum(x) || !alnum(y)) return kCollate;
    return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  const char next = fold(a.size() > n ? a[n] : b[n]);
  if (!alnum(next)) return kCollate;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int CompareStringA(Cardinal flags, std::string_view a, std::string_view b) {
  CheckFlags(flags);
  if (a == b) return 0;
  if ((flags & NORM_IGNORECASE) != 0) {
    const int r = CompareAsciiIgnoringCase(a, b);
    if (r != kCollate) return r;
  }
  const int r = CompareStringW(flags, AnsiToWide(a), AnsiToWide(b));
  if (r != 0 || (flags & NORM_IGNORECASE) != 0) return r;
  // Bad bytes all read as '?': the bytes decide between them.
  return Sign(a.compare(b));
}

int CompareStringW(Cardinal flags, std::u16string_view a, std::u16string_view b) {
  return Compare(flags, a, b, TheLocales().Korean());
}

int CompareByCodePoint(Cardinal flags, std::u16string_view a, std::u16string_view b) {
  return Compare(flags, a, b, nullptr);
}

bool KoreanCollationAvailable() { return TheLocales().Korean() != nullptr; }

char32_t LocaleUpperCase(char32_t c) {
  locale_t loc = TheLocales().CaseMapping();
  if (loc != nullptr) return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
  return (c >= U'a' && c <= U'z') ? c - 32 : c;
}

char32_t LocaleLowerCase(char32_t c) {
  locale_t loc = TheLocales().CaseMapping();
  if (loc != nullptr) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
  return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

}  // namespace halvoy
