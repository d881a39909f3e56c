// Format: the run-time library's format routine over an "array of const".
#pragma once

#include <initializer_list>
#include <type_traits>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TFormatSettings;
class Currency;

// One argument of Format. Holds pointers to strings, so it lives only for the call.
class TVarRec {
 public:
  enum class Kind {
    Integer,
    Int64,
    UInt64,
    Extended,
    Currency,
    String,
    WideString,
    Char,
    WideChar,
    Pointer,
    Boolean
  };

  TVarRec(Integer v) noexcept : kind_(Kind::Integer) { u_.i = v; }
  TVarRec(Cardinal v) noexcept : kind_(Kind::Int64) { u_.i64 = v; }
  TVarRec(long v) noexcept : kind_(Kind::Int64) { u_.i64 = v; }
  TVarRec(long long v) noexcept : kind_(Kind::Int64) { u_.i64 = v; }
  TVarRec(unsigned long v) noexcept : kind_(Kind::UInt64) { u_.u64 = v; }
  TVarRec(unsigned long long v) noexcept : kind_(Kind::UInt64) { u_.u64 = v; }
  TVarRec(short v) noexcept : kind_(Kind::Integer) { u_.i = v; }
  TVarRec(unsigned short v) noexcept : kind_(Kind::Integer) { u_.i = v; }
  TVarRec(unsigned char v) noexcept : kind_(Kind::Integer) { u_.i = v; }
  TVarRec(signed char v) noexcept : kind_(Kind::Integer) { u_.i = v; }
  TVarRec(bool v) noexcept : kind_(Kind::Boolean) { u_.i = v ? 1 : 0; }
  TVarRec(char v) noexcept : kind_(Kind::Char) { u_.c = v; }
  TVarRec(char16_t v) noexcept : kind_(Kind::WideChar) { u_.wc = v; }
  TVarRec(float v) noexcept : kind_(Kind::Extended) { u_.e = v; }
  TVarRec(double v) noexcept : kind_(Kind::Extended) { u_.e = v; }
  TVarRec(long double v) noexcept : kind_(Kind::Extended) { u_.e = v; }
  TVarRec(const char* v) noexcept : kind_(Kind::String), s_(v != nullptr ? v : "") {}
  TVarRec(const String& v) noexcept : kind_(Kind::String), s_(v.c_str()), len_(v.size()) { has_len_ = true; }
  TVarRec(const WideString& v) noexcept : kind_(Kind::WideString), ws_(&v) {}
  TVarRec(const void* v) noexcept : kind_(Kind::Pointer) { u_.p = v; }
  TVarRec(std::nullptr_t) noexcept : kind_(Kind::Pointer) { u_.p = nullptr; }

  // Currency (Currency.h); a template so that this header needs only the declaration.
  template <typename C>
  requires std::is_same_v<C, Currency> TVarRec(const C& v)
  noexcept : TVarRec(FromCurrency(v.Scaled())) {}

  // A currency value: the integer is scaled by 10000.
  static TVarRec FromCurrency(Int64 scaled) noexcept {
    TVarRec r(0);
    r.kind_ = Kind::Currency;
    r.u_.i64 = scaled;
    return r;
  }

  Kind GetKind() const noexcept { return kind_; }
  Integer AsInteger() const noexcept { return u_.i; }
  Int64 AsInt64() const noexcept { return u_.i64; }
  UInt64 AsUInt64() const noexcept { return u_.u64; }
  Extended AsExtended() const noexcept { return u_.e; }
  char AsChar() const noexcept { return u_.c; }
  char16_t AsWideChar() const noexcept { return u_.wc; }
  const void* AsPointer() const noexcept { return u_.p; }
  String AsString() const { return String(StringData(), StringLength()); }
  // The bytes of a String argument without copying them.
  const char* StringData() const noexcept { return s_; }
  std::size_t StringLength() const noexcept { return has_len_ ? len_ : std::char_traits<char>::length(s_); }
  const WideString& AsWideString() const noexcept { return *ws_; }

 private:
  Kind kind_;
  union {
    Integer i;
    Int64 i64;
    UInt64 u64;
    Extended e;
    char c;
    char16_t wc;
    const void* p;
  } u_{};
  const char* s_ = nullptr;
  std::size_t len_ = 0;
  bool has_len_ = false;
  const WideString* ws_ = nullptr;
};

using TVarRecs = std::initializer_list<TVarRec>;

// %[index:][-][width][.precision]type with types d u x e f g n m p s (either case) and %%;
// "*" takes a width or precision from the arguments. Raises EConvertError for a bad
// format item, an argument of the wrong kind, or a missing argument.
String Format(const String& format, TVarRecs args);
String Format(const String& format, TVarRecs args, const TFormatSettings& settings);
// The same over an argument list built at run time.
String Format(const String& format, const TVarRec* args, std::size_t count);
String Format(const String& format, const TVarRec* args, std::size_t count, const TFormatSettings& settings);
// The same with a UTF-16 format and result: UTF-16 arguments are written whole, so characters
// that code page 949 lacks survive; 8-bit arguments and numbers are widened from code page 949.
// Width and precision count UTF-16 units (a surrogate pair is never cut).
WideString Format(const WideString& format, TVarRecs args);
WideString Format(const WideString& format, TVarRecs args, const TFormatSettings& settings);

}  // namespace halvoy
