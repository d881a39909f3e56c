#include "platform/rtl/CodePage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

constexpr Cardinal kAnsiCodePage = 949;
constexpr char kDefaultChar = '?';
constexpr char16_t kBadByteChar = u'?';
constexpr char16_t kReplacementChar = 0xFFFD;

// A code page this system converts. Byte ranges are inclusive pairs ended by a zero pair.
struct PageDef {
  Cardinal code_page;
  const char* iconv_name;  // nullptr: converted here (UTF-8)
  Byte max_char_size;
  Byte lead[MAX_LEADBYTES];
  Byte trail[6];
};

// The double-byte pages, the pages of the PostgreSQL character-set table and UTF-8. Stateful
// ISO-2022 pages are left out: their escapes do not fit a per-character size.
constexpr PageDef kPages[] = {
    {949, "CP949", 2, {0x81, 0xFE}, {0x41, 0x5A, 0x61, 0x7A, 0x81, 0xFE}},
    {65001, nullptr, 4, {}, {}},
    {932, "CP932", 2, {0x81, 0x9F, 0xE0, 0xFC}, {0x40, 0x7E, 0x80, 0xFC}},
    {936, "CP936", 2, {0x81, 0xFE}, {0x40, 0x7E, 0x80, 0xFE}},
    {950, "CP950", 2, {0x81, 0xFE}, {0x40, 0x7E, 0xA1, 0xFE}},
    {1361, "JOHAB", 2, {0x84, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9}, {0x31, 0x7E, 0x81, 0xFE}},
    {51949, "EUC-KR", 2, {0xA1, 0xFE}, {0xA1, 0xFE}},
    {51936, "EUC-CN", 2, {0xA1, 0xFE}, {0xA1, 0xFE}},
    {20932, "EUC-JP", 3, {}, {}},
    {51932, "EUC-JP", 3, {}, {}},
    {51950, "EUC-TW", 4, {}, {}},
    {54936, "GB18030", 4, {}, {}},
    {866, "CP866", 1, {}, {}},
    {874, "CP874", 1, {}, {}},
    {1250, "CP1250", 1, {}, {}},
    {1251, "CP1251", 1, {}, {}},
    {1252, "CP1252", 1, {}, {}},
    {1253, "CP1253", 1, {}, {}},
    {1254, "CP1254", 1, {}, {}},
    {1255, "CP1255", 1, {}, {}},
    {1256, "CP1256", 1, {}, {}},
    {1257, "CP1257", 1, {}, {}},
    {1258, "CP1258", 1, {}, {}},
    {20866, "KOI8-R", 1, {}, {}},
    {21866, "KOI8-U", 1, {}, {}},
    {28591, "ISO-8859-1", 1, {}, {}},
    {28592, "ISO-8859-2", 1, {}, {}},
    {28593, "ISO-8859-3", 1, {}, {}},
    {28594, "ISO-8859-4", 1, {}, {}},
    {28595, "ISO-8859-5", 1, {}, {}},
    {28596, "ISO-8859-6", 1, {}, {}},
    {28597, "ISO-8859-7", 1, {}, {}},
    {28598, "ISO-8859-8", 1, {}, {}},
    {28599, "ISO-8859-9", 1, {}, {}},
    {28600, "ISO-8859-10", 1, {}, {}},
    {28603, "ISO-8859-13", 1, {}, {}},
    {28604, "ISO-8859-14", 1, {}, {}},
    {28605, "ISO-8859-15", 1, {}, {}},
};

const PageDef* FindPage(Cardinal codePage) {
  if (codePage == CP_ACP) codePage = kAnsiCodePage;
  for (const PageDef& page : kPages) {
    if (page.code_page == codePage) return &page;
  }
  return nullptr;
}

const PageDef& RequirePage(Cardinal codePage) {
  const PageDef* page = FindPage(codePage);
  if (page == nullptr) {
    throw EConvertError("Code page %d is not supported", {codePage});
  }
  return *page;
}

template <std::size_t N>
bool InRanges(const Byte (&ranges)[N], Byte b) {
  for (std::size_t i = 0; i + 1 < N && ranges[i] != 0; i += 2) {
    if (b >= ranges[i] && b <= ranges[i + 1]) return true;
  }
  return false;
}

// 949's user-defined rows C9 and FE (trail A1..FE), 94 characters each, in the private use area.
constexpr char16_t kEudcFirst = 0xE000;
constexpr char16_t kEudcLast = kEudcFirst + 2 * 94 - 1;

bool IsEudcPair(Byte lead, Byte trail) {
  return (lead == 0xC9 || lead == 0xFE) && trail >= 0xA1 && trail <= 0xFE;
}

// 1252's unassigned bytes, which the system maps to the C1 controls of the same value.
bool IsC1Passthrough(unsigned value) {
  return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

// ---- iconv descriptors: a pool per code page and direction, shared by all threads ----

constexpr const char* kUtf16Name = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

class IconvPool {
 public:
  IconvPool(const char* to, const char* from) : to_(to), from_(from) {}
  IconvPool(const IconvPool&) = delete;
  IconvPool& operator=(const IconvPool&) = delete;
  ~IconvPool() {
    for (iconv_t cd : idle_) iconv_close(cd);
  }

  iconv_t Acquire() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        iconv_t cd = idle_.back();
        idle_.pop_back();
        return cd;
      }
    }
    iconv_t cd = iconv_open(to_, from_);
    if (cd == kNoDescriptor) RaiseLastOSError();
    return cd;
  }

  void Release(iconv_t cd) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::lock_guard lock(mutex_);
    idle_.push_back(cd);
  }

 private:
  const char* to_;
  const char* from_;
  std::mutex mutex_;
  std::vector<iconv_t> idle_;
};

class IconvCache {
 public:
  IconvPool& Pool(const PageDef& page, bool toWide) {
    std::lock_guard lock(mutex_);
    auto& pool = pools_[{page.code_page, toWide}];
    if (!pool) {
      pool = toWide ? std::make_unique<IconvPool>(kUtf16Name, page.iconv_name)
                    : std::make_unique<IconvPool>(page.iconv_name, kUtf16Name);
    }
    return *pool;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<Cardinal, bool>, std::unique_ptr<IconvPool>> pools_;
};

IconvCache& Descriptors() {
  static IconvCache cache;
  return cache;
}

class IconvLease {
 public:
  explicit IconvLease(IconvPool& pool) : pool_(pool), cd_(pool.Acquire()) {}
  IconvLease(const IconvLease&) = delete;
  IconvLease& operator=(const IconvLease&) = delete;
  ~IconvLease() { pool_.Release(cd_); }
  iconv_t get() const { return cd_; }

 private:
  IconvPool& pool_;
  iconv_t cd_;
};

// Output that grows on demand; `used` counts the characters written so far.
template <class Str>
struct Sink {
  using Char = typename Str::value_type;
  Str& text;
  std::size_t used;

  void Put(Char c) {
    if (used == text.size()) Grow();
    text[used++] = c;
  }
  void Grow() { text.resize(text.size() * 2 + 16); }
  char* Tail() { return reinterpret_cast<char*>(text.data() + used); }
  std::size_t TailBytes() const { return (text.size() - used) * sizeof(Char); }
  void Advance(std::size_t bytesLeft) { used = text.size() - bytesLeft / sizeof(Char); }
};

// Runs iconv over the input. At each byte it cannot convert, `replace(at, bytesLeft, sink)`
// writes the replacement and returns how many input bytes it stands for. `realign(start, at,
// produced)` gives the true place of the error when iconv has stepped over the bad character:
// start is where the failed call began, produced what it wrote.
template <class Str, class Replace, class Realign>
void RunIconv(iconv_t cd, const char* input, std::size_t length, Str& out, Replace replace, Realign realign) {
  Sink<Str> sink{out, out.size()};
  out.resize(out.size() + length + 16);
  char* src = const_cast<char*>(input);
  std::size_t srcLeft = length;
  // Emits what a composing decoder still holds and returns the state to its start.
  auto flush = [&] {
    for (;;) {
      char* dst = sink.Tail();
      std::size_t dstLeft = sink.TailBytes();
      std::size_t r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
      sink.Advance(dstLeft);
      if (r != static_cast<std::size_t>(-1) || errno != E2BIG) return;
      sink.Grow();
    }
  };
  const char* const end = input + length;
  while (srcLeft > 0) {
    const char* const start = src;
    const std::size_t startUsed = sink.used;
    char* dst = sink.Tail();
    std::size_t dstLeft = sink.TailBytes();
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    sink.Advance(dstLeft);
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) {
      sink.Grow();
      continue;
    }
    flush();
    const char* at = realign(start, static_cast<const char*>(src), sink.used - startUsed);
    const std::size_t skip = replace(at, static_cast<std::size_t>(end - at), sink);
    src = const_cast<char*>(at + skip);
    srcLeft = static_cast<std::size_t>(end - src);
  }
  flush();
  out.resize(sink.used);
}

// ---- UTF-8, converted here for exact replacement rules ----

void PutCodePoint(Sink<WideString>& sink, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    sink.Put(static_cast<char16_t>(0xD800 + (cp >> 10)));
    sink.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    sink.Put(static_cast<char16_t>(cp));
  }
}

void DecodeUtf8(std::string_view in, WideString& out) {
  Sink<WideString> sink{out, out.size()};
  out.resize(out.size() + in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const Byte b = static_cast<Byte>(in[i]);
    if (b < 0x80) {
      sink.Put(b);
      ++i;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    Byte lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    std::size_t j = i + 1;
    bool complete = need > 0;
    for (int k = 0; k < need; ++k, ++j) {
      const Byte c = j < n ? static_cast<Byte>(in[j]) : 0;
      if (j >= n || c < lo || c > hi) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
      lo = 0x80, hi = 0xBF;
    }
    // A maximal ill-formed subsequence (at least one byte) gives one U+FFFD.
    PutCodePoint(sink, complete ? cp : kReplacementChar);
    i = j;
  }
  out.resize(sink.used);
}

void EncodeUtf8(std::u16string_view in, String& out) {
  Sink<String> sink{out, out.size()};
  out.resize(out.size() + in.size() * 3);
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = kReplacementChar;
      }
    }
    if (cp < 0x80) {
      sink.Put(static_cast<char>(cp));
    } else if (cp < 0x800) {
      sink.Put(static_cast<char>(0xC0 | (cp >> 6)));
      sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      sink.Put(static_cast<char>(0xE0 | (cp >> 12)));
      sink.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      sink.Put(static_cast<char>(0xF0 | (cp >> 18)));
      sink.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      sink.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  out.resize(sink.used);
}

// ---- conversions by code page ----

template <class Text>
bool IsAscii(Text text) {
  for (auto c : text) {
    if (static_cast<std::make_unsigned_t<decltype(c)>>(c) >= 0x80) return false;
  }
  return true;
}

// Replacement for bytes of the page that iconv refuses; see the rules in the header.
std::size_t ReplaceBadBytes(const PageDef& page, const char* at, std::size_t left, Sink<WideString>& sink) {
  const Byte b = static_cast<Byte>(at[0]);
  const Byte next = left >= 2 ? static_cast<Byte>(at[1]) : 0;
  if (page.code_page == 949 && left >= 2 && IsEudcPair(b, next)) {
    sink.Put(static_cast<char16_t>(kEudcFirst + (b == 0xC9 ? 0 : 94) + (next - 0xA1)));
    return 2;
  }
  if (page.code_page == 1252 && IsC1Passthrough(b)) {
    sink.Put(b);
    return 1;
  }
  sink.Put(kBadByteChar);
  // An ASCII byte after a lead byte is read again, so quotes and delimiters survive.
  return (left >= 2 && next >= 0x80 && InRanges(page.lead, b) && InRanges(page.trail, next)) ? 2 : 1;
}

// Replacement for UTF-16 units the page cannot hold; unmapped tells when it was the default character.
std::size_t ReplaceBadUnits(const PageDef& page, const char* at, std::size_t left, Sink<String>& sink,
                            bool& unmapped) {
  char16_t unit;
  std::memcpy(&unit, at, sizeof unit);
  if (page.code_page == 949 && unit >= kEudcFirst && unit <= kEudcLast) {
    const unsigned k = unit - kEudcFirst;
    sink.Put(static_cast<char>(k < 94 ? 0xC9 : 0xFE));
    sink.Put(static_cast<char>(0xA1 + k % 94));
    return sizeof unit;
  }
  if (page.code_page == 1252 && IsC1Passthrough(unit)) {
    sink.Put(static_cast<char>(unit));
    return sizeof unit;
  }
  sink.Put(kDefaultChar);
  unmapped = true;
  if (unit >= 0xD800 && unit <= 0xDBFF && left >= 2 * sizeof unit) {
    char16_t low;
    std::memcpy(&low, at + sizeof unit, sizeof low);
    if (low >= 0xDC00 && low <= 0xDFFF) return 2 * sizeof unit;  // one character, one '?'
  }
  return sizeof unit;
}

// glibc's CP949 steps over the unassigned pair A2 E8 before reporting it. In a double-byte page
// every character gives one UTF-16 unit, so a failed call that read more characters than it
// wrote stepped over the last one.
const char* RealignDoubleByte(const PageDef& page, const char* start, const char* at, std::size_t produced) {
  if (page.max_char_size != 2 || page.lead[0] == 0) return at;
  std::size_t chars = 0;
  const char* last = start;
  for (const char* p = start; p < at; ++chars) {
    last = p;
    p += (InRanges(page.lead, static_cast<Byte>(*p)) && p + 1 < at) ? 2 : 1;
  }
  return chars > produced ? last : at;
}

// ---- Code page 949 by table ----

// An iconv call costs more than the short texts of a grid's cells take to convert. The
// characters iconv maps one to one are kept in tables filled from iconv as texts first need them:
// a lead byte's row (to UTF-16) or a block of 256 UTF-16 units (to 949) in one call. A text with
// anything else (a bad or user-defined pair, a unit 949 lacks, a surrogate) goes to iconv whole,
// so the replacement rules stay where they are.
// 256 tables made once each, on first use, by fill(table); any thread may ask.
template <class Table>
class LazyTables {
 public:
  // Inline: a text asks it for every character; the filling is out of line.
  template <class Fill>
  const Table& Get(Byte index, Fill fill) {
    if (const Table* table = slots_[index].load(std::memory_order_acquire)) [[likely]]
      return *table;
    return Make(index, fill);
  }

 private:
  template <class Fill>
  [[gnu::noinline]] const Table& Make(Byte index, Fill fill) {
    std::lock_guard lock(mutex_);
    if (const Table* table = slots_[index].load(std::memory_order_relaxed)) return *table;
    auto& table = owned_.emplace_back(std::make_unique<Table>());
    table->fill(0);
    fill(*table);
    slots_[index].store(table.get(), std::memory_order_release);
    return *table;
  }

  std::mutex mutex_;
  std::array<std::atomic<const Table*>, 256> slots_{};
  std::vector<std::unique_ptr<Table>> owned_;
};

class Cp949Tables {
 public:
  explicit Cp949Tables(const PageDef& page) : page_(page) {}

  // Into out, which has room for in.size() units (no character takes more units than bytes);
  // used is the units written. False, with out left to be overwritten, when a character is not in
  // the tables.
  bool Decode(std::string_view in, char16_t* out, std::size_t& used) {
    used = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Byte b = static_cast<Byte>(in[i]);
      if (b < 0x80) {
        out[used++] = b;
        continue;
      }
      if (i + 1 == in.size()) return false;
      const char16_t unit = Row(b)[static_cast<Byte>(in[++i])];
      if (unit == 0) return false;
      out[used++] = unit;
    }
    return true;
  }

  // Decode's characters as UTF-8, in one pass with no UTF-16 text between: out's size becomes
  // what they take. False, as Decode, for a character not in the tables.
  bool DecodeToUtf8(std::string_view in, String& out) {
    // A pair gives at most three bytes, any other byte one.
    out.resize(in.size() + in.size() / 2);
    char* const start = out.data();
    char* o = start;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Byte b = static_cast<Byte>(in[i]);
      if (b < 0x80) {
        *o++ = static_cast<char>(b);
        continue;
      }
      if (i + 1 == in.size()) return false;
      // The rows hold units of 0x80 on and no surrogates: two or three bytes each.
      const char16_t unit = Row(b)[static_cast<Byte>(in[++i])];
      if (unit == 0) return false;
      if (unit < 0x800) {
        *o++ = static_cast<char>(0xC0 | (unit >> 6));
      } else {
        *o++ = static_cast<char>(0xE0 | (unit >> 12));
        *o++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      }
      *o++ = static_cast<char>(0x80 | (unit & 0x3F));
    }
    out.resize(static_cast<std::size_t>(o - start));
    return true;
  }

  bool Decode(std::string_view in, WideString& out) {
    out.resize(in.size());
    std::size_t used = 0;
    if (!Decode(in, out.data(), used)) return false;
    out.resize(used);
    return true;
  }

  // UTF-8 to 949 without the UTF-16 text between, into out (room for text.size() bytes: no
  // character takes more bytes in 949 than in UTF-8); used is the bytes written. False for
  // anything but well-formed sequences of two or three bytes the tables hold, and with
  // kRefuseZero for a zero byte.
  template <bool kRefuseZero = false>
  bool EncodeUtf8(std::string_view text, char* out, std::size_t& used) {
    const auto* p = reinterpret_cast<const Byte*>(text.data());
    const Byte* const end = p + text.size();
    // The place written in a local: through the reference it would be stored and read again
    // around every byte written through out, which may alias it.
    char* o = out;
    used = 0;
    // Made with the first text that comes this way, which is not plain ASCII: Korean, mostly.
    const std::uint16_t* const hangul = Hangul().data();
    // Before this a syllable's three bytes are all there.
    const Byte* const whole = text.size() > 2 ? end - 2 : p;
    while (p < end) {
      const Byte b = *p;
      if (b < 0x80) {
        if constexpr (kRefuseZero) {
          if (b == 0) return false;
        }
        *o++ = static_cast<char>(b);
        ++p;
        continue;
      }
      // A Hangul syllable (lead byte EA to ED): three bytes, one look-up, no blocks. Continuation
      // bytes are 80 to BF: flipping the top bit leaves their six bits, under 0x40, and then the
      // character is the sum below. A lead byte under E0 puts it below the syllables, one of F0
      // or more at 0x10000 or above: the range check alone turns them away.
      if (p < whole) {
        const Cardinal c1 = p[1];
        const Cardinal c2 = p[2];
        const Cardinal k =
            (Cardinal{b} << 12) + (c1 << 6) + c2 - (0xE0u << 12 | 0x80u << 6 | 0x80u) - kHangulFirst;
        if (((c1 ^ 0x80u) | (c2 ^ 0x80u)) < 0x40 && k < kHangulCount) {
          if (const std::uint16_t pair = hangul[k]; pair != 0) {
            // The pair is kept in the order of its bytes.
            std::memcpy(o, &pair, sizeof pair);
            o += 2;
            p += 3;
            continue;
          }
        }
      }
      const std::size_t taken = PutOther(p, static_cast<std::size_t>(end - p), o);
      if (taken == 0) return false;
      o += 2;
      p += taken;
    }
    used = static_cast<std::size_t>(o - out);
    return true;
  }

  bool EncodeUtf8(std::string_view in, String& out) {
    out.resize(in.size());
    std::size_t used = 0;
    if (!EncodeUtf8(in, out.data(), used)) return false;
    out.resize(used);
    return true;
  }

  bool Encode(std::u16string_view in, String& out) {
    out.resize(in.size() * 2);
    std::size_t used = 0;
    for (const char16_t unit : in) {
      if (unit < 0x80) {
        out[used++] = static_cast<char>(unit);
        continue;
      }
      if (!PutPair(unit, out.data(), used)) return false;
    }
    out.resize(used);
    return true;
  }

 private:
  // Units by trail byte; 0 where the pair is not one character.
  using DecodeRow = std::array<char16_t, 256>;
  // lead << 8 | trail by the unit's low byte; 0 where 949 has no pair for the unit.
  using EncodeBlock = std::array<std::uint16_t, 256>;
  // The Hangul syllables U+AC00 to U+D7A3, most characters of a Korean text: their pairs in one
  // table, taken from the blocks once, each pair's two bytes in their order in a text (0: none).
  static constexpr char32_t kHangulFirst = 0xAC00;
  static constexpr char32_t kHangulCount = 11172;
  using HangulTable = std::array<std::uint16_t, kHangulCount>;

  // Any other character of two or three UTF-8 bytes at in (left bytes on) as its pair at out: the
  // bytes it took, 0 for one ill-formed or not in the tables. Out of line, so the loop over ASCII
  // and Hangul keeps its registers.
  [[gnu::noinline]] std::size_t PutOther(const Byte* in, std::size_t left, char* out) {
    const Byte b = in[0];
    char32_t cp = 0;
    std::size_t taken = 0;
    if (b >= 0xC2 && b <= 0xDF && left >= 2 && (in[1] & 0xC0) == 0x80) {
      cp = (b & 0x1F) << 6 | (in[1] & 0x3F);
      taken = 2;
    } else if (b >= 0xE0 && b <= 0xEF && left >= 3) {
      const Byte c1 = in[1];
      const Byte c2 = in[2];
      const Byte lo = b == 0xE0 ? 0xA0 : 0x80;
      const Byte hi = b == 0xED ? 0x9F : 0xBF;
      if (c1 < lo || c1 > hi || (c2 & 0xC0) != 0x80) return 0;
      cp = (b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F);
      taken = 3;
    } else {
      return 0;
    }
    std::size_t used = 0;
    return PutPair(cp, out, used) ? taken : 0;
  }

  // The pair of a BMP unit of 0x80 on at out[used]; false when the tables have none.
  bool PutPair(char32_t unit, char* out, std::size_t& used) {
    const std::uint16_t pair = Block(static_cast<Byte>(unit >> 8))[unit & 0xFF];
    if (pair == 0) return false;
    out[used++] = static_cast<char>(pair >> 8);
    out[used++] = static_cast<char>(pair & 0xFF);
    return true;
  }

  const DecodeRow& Row(Byte lead) {
    return rows_.Get(lead, [&](DecodeRow& row) { FillRow(lead, row); });
  }

  const EncodeBlock& Block(Byte high) {
    return blocks_.Get(high, [&](EncodeBlock& block) { FillBlock(high, block); });
  }

  const HangulTable& Hangul() {
    return hangul_.Get(0, [&](HangulTable& table) {
      for (char32_t k = 0; k < kHangulCount; ++k) {
        const char32_t unit = kHangulFirst + k;
        const std::uint16_t pair = Block(static_cast<Byte>(unit >> 8))[unit & 0xFF];
        const Byte bytes[2] = {static_cast<Byte>(pair >> 8), static_cast<Byte>(pair & 0xFF)};
        std::memcpy(&table[k], bytes, sizeof bytes);
      }
    });
  }

  void FillRow(Byte lead, DecodeRow& row) {
    String pairs;
    for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
      pairs += static_cast<char>(lead);
      pairs += static_cast<char>(trail);
    }
    WideString units;
    // Each pair converted or refused gives one unit in place: 0 for a refused one.
    IconvLease cd(Descriptors().Pool(page_, true));
    RunIconv(
        cd.get(), pairs.data(), pairs.size(), units,
        [](const char*, std::size_t, Sink<WideString>& sink) {
          sink.Put(0);
          return std::size_t{2};
        },
        // Every pair the call converted gave one unit: the refused one follows them.
        [](const char* start, const char*, std::size_t produced) { return start + 2 * produced; });
    // A row that came out otherwise is not read by place: it stays empty.
    if (units.size() * 2 == pairs.size()) {
      for (std::size_t k = 0; k < units.size(); ++k) {
        const char16_t unit = units[k];
        if (unit >= 0x80 && (unit < 0xD800 || unit > 0xDFFF)) row[0x41 + k] = unit;
      }
    }
  }

  void FillBlock(Byte high, EncodeBlock& block) {
    // Surrogates are never one character.
    if (high < 0xD8 || high > 0xDF) {
      WideString units;
      for (unsigned low = 0; low < 0x100; ++low) units.push_back(static_cast<char16_t>(high << 8 | low));
      const char* const start = reinterpret_cast<const char*>(units.data());
      String bytes;
      IconvLease cd(Descriptors().Pool(page_, false));
      // A unit 949 lacks gives two zero bytes in place.
      RunIconv(
          cd.get(), start, units.size() * sizeof(char16_t), bytes,
          [](const char*, std::size_t, Sink<String>& sink) {
            sink.Put(0);
            sink.Put(0);
            return sizeof(char16_t);
          },
          [](const char*, const char* at, std::size_t) { return at; });
      // A block where some unit came out as one byte (ASCII) cannot be read by place: it stays
      // empty, and its texts go to iconv.
      if (bytes.size() == units.size() * 2 - (high == 0 ? 0x80 : 0)) {
        const std::size_t first = high == 0 ? 0x80 : 0;
        for (std::size_t low = first; low < 0x100; ++low) {
          const std::size_t at = high == 0 ? 0x80 + (low - 0x80) * 2 : low * 2;
          const Byte lead = static_cast<Byte>(bytes[at]);
          const Byte trail = static_cast<Byte>(bytes[at + 1]);
          if (lead >= 0x81) block[low] = static_cast<std::uint16_t>(lead << 8 | trail);
        }
      }
    }
  }

  const PageDef& page_;
  LazyTables<DecodeRow> rows_;
  LazyTables<EncodeBlock> blocks_;
  // One table, in slot 0.
  LazyTables<HangulTable> hangul_;
};

Cp949Tables& Cp949(const PageDef& page) {
  static Cp949Tables tables(page);
  return tables;
}

void Decode(const PageDef& page, std::string_view in, WideString& out) {
  if (IsAscii(in)) {
    out.assign(in.begin(), in.end());
  } else if (page.iconv_name == nullptr) {
    DecodeUtf8(in, out);
  } else if (page.code_page == kAnsiCodePage && Cp949(page).Decode(in, out)) {
  } else {
    out.clear();
    IconvLease cd(Descriptors().Pool(page, true));
    RunIconv(
        cd.get(), in.data(), in.size(), out,
        [&page](const char* at, std::size_t left, Sink<WideString>& sink) {
          return ReplaceBadBytes(page, at, left, sink);
        },
        [&page](const char* start, const char* at, std::size_t produced) {
          return RealignDoubleByte(page, start, at, produced);
        });
  }
}

// The index of the first character the page has no form of is kept in unmapped (npos when none).
void Encode(const PageDef& page, std::u16string_view in, String& out, std::size_t* unmapped = nullptr) {
  if (unmapped != nullptr) *unmapped = std::u16string_view::npos;
  if (IsAscii(in)) {
    out.assign(in.begin(), in.end());
  } else if (page.iconv_name == nullptr) {
    EncodeUtf8(in, out);
  } else if (page.code_page == kAnsiCodePage && Cp949(page).Encode(in, out)) {
  } else {
    out.clear();
    IconvLease cd(Descriptors().Pool(page, false));
    const char* const start = reinterpret_cast<const char*>(in.data());
    RunIconv(
        cd.get(), start, in.size() * sizeof(char16_t), out,
        [&page, start, unmapped](const char* at, std::size_t left, Sink<String>& sink) {
          bool defaulted = false;
          const std::size_t taken = ReplaceBadUnits(page, at, left, sink, defaulted);
          if (defaulted && unmapped != nullptr && *unmapped == std::u16string_view::npos)
            *unmapped = static_cast<std::size_t>(at - start) / sizeof(char16_t);
          return taken;
        },
        [](const char*, const char* at, std::size_t) { return at; });
  }
}

int Fail(int error) {
  errno = error;
  return 0;
}

template <class Char>
int CopyOut(const std::basic_string<Char>& result, Char* dest, int destSize) {
  if (result.size() > static_cast<std::size_t>(INT_MAX)) return Fail(EINVAL);
  const int size = static_cast<int>(result.size());
  if (destSize == 0) return size;
  if (size > destSize) return Fail(ENOBUFS);
  std::memcpy(dest, result.data(), result.size() * sizeof(Char));
  return size;
}

template <class Char>
bool BadBufferArguments(const Char* source, int sourceLength, const void* dest, int destSize) {
  return source == nullptr || sourceLength == 0 || sourceLength < -1 || destSize < 0 ||
         (destSize > 0 && dest == nullptr);
}

}  // namespace

Cardinal GetACP() { return kAnsiCodePage; }

bool GetCPInfo(Cardinal codePage, TCPInfo& info) {
  const PageDef* page = FindPage(codePage);
  if (page == nullptr) return false;
  info = TCPInfo{};
  info.MaxCharSize = page->max_char_size;
  info.DefaultChar[0] = kDefaultChar;
  std::memcpy(info.LeadByte, page->lead, sizeof info.LeadByte);
  return true;
}

bool IsValidCodePage(Cardinal codePage) { return codePage != CP_ACP && FindPage(codePage) != nullptr; }

bool IsDBCSLeadByteEx(Cardinal codePage, Byte b) {
  const PageDef* page = FindPage(codePage);
  return page != nullptr && InRanges(page->lead, b);
}

WideString MultiByteToWide(Cardinal codePage, std::string_view bytes) {
  WideString out;
  Decode(RequirePage(codePage), bytes, out);
  return out;
}

String WideToMultiByte(Cardinal codePage, std::u16string_view text) {
  String out;
  Encode(RequirePage(codePage), text, out);
  return out;
}

bool WideToMultiByteExact(Cardinal codePage, std::u16string_view text, String& out, std::size_t& unmapped) {
  out.clear();
  Encode(RequirePage(codePage), text, out, &unmapped);
  return unmapped == std::u16string_view::npos;
}

int MultiByteToWideChar(Cardinal codePage, const char* source, int sourceLength, WideChar* dest,
                        int destSize) {
  const PageDef* page = FindPage(codePage);
  if (page == nullptr || BadBufferArguments(source, sourceLength, dest, destSize)) return Fail(EINVAL);
  const std::size_t n = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceLength);
  WideString out;
  Decode(*page, std::string_view(source, n), out);
  return CopyOut(out, dest, destSize);
}

int WideCharToMultiByte(Cardinal codePage, const WideChar* source, int sourceLength, char* dest,
                        int destSize) {
  const PageDef* page = FindPage(codePage);
  if (page == nullptr || BadBufferArguments(source, sourceLength, dest, destSize)) return Fail(EINVAL);
  const std::size_t n = sourceLength == -1 ? std::char_traits<char16_t>::length(source) + 1
                                           : static_cast<std::size_t>(sourceLength);
  String out;
  Encode(*page, std::u16string_view(source, n), out);
  return CopyOut(out, dest, destSize);
}

WideString AnsiToWide(std::string_view s) { return MultiByteToWide(CP_ACP, s); }
String WideToAnsi(std::u16string_view s) { return WideToMultiByte(CP_ACP, s); }
WideString Utf8ToWide(std::string_view s) { return MultiByteToWide(CP_UTF8, s); }
String WideToUtf8(std::u16string_view s) { return WideToMultiByte(CP_UTF8, s); }
String AnsiToUtf8(std::string_view s) {
  if (IsAscii(s)) return String(s);
  static const PageDef& page = RequirePage(CP_ACP);
  String out;
  if (page.code_page == kAnsiCodePage && Cp949(page).DecodeToUtf8(s, out)) return out;
  return WideToUtf8(AnsiToWide(s));
}
String Utf8ToAnsi(std::string_view s) {
  if (IsAscii(s)) return String(s);
  const PageDef& page = RequirePage(CP_ACP);
  String out;
  if (page.code_page == kAnsiCodePage && Cp949(page).EncodeUtf8(s, out)) return out;
  return WideToAnsi(Utf8ToWide(s));
}

bool Utf8ToAnsiInPlace(std::string_view s, char* out, std::size_t& written) {
  static const PageDef& page = RequirePage(CP_ACP);
  return page.code_page == kAnsiCodePage && Cp949(page).EncodeUtf8(s, out, written);
}

bool Utf8TextToAnsiInPlace(std::string_view s, char* out, std::size_t& written) {
  static const PageDef& page = RequirePage(CP_ACP);
  return page.code_page == kAnsiCodePage && Cp949(page).EncodeUtf8<true>(s, out, written);
}

bool AnsiToWideInPlace(std::string_view s, char16_t* out, std::size_t& written) {
  static const PageDef& page = RequirePage(CP_ACP);
  return page.code_page == kAnsiCodePage && Cp949(page).Decode(s, out, written);
}

}  // namespace halvoy
