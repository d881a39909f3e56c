/*
 * Expands Delphi-style format strings for 8-bit and UTF-16 text with one template. Run copies
 * literal text and hands each '%' to Spec, which reads index, alignment, width and precision into
 * members and then calls the routine for the argument's type. Those routines check the argument's
 * kind, build the text and pad it through Pad. A malformed specifier, a wrong kind or a missing
 * argument raises EConvertError, so no partial result is returned.
 */
#include "platform/rtl/Format.h"

#include <charconv>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// Text in the result's own form: 8-bit results hold code page 949, UTF-16 ones UTF-16. Numbers
// are built as 8-bit text (their separators and currency come from the settings) and widened.
String FromAnsi(const String&, const char* p, std::size_t n) { return String(p, n); }
WideString FromAnsi(const WideString&, const char* p, std::size_t n) {
  return AnsiToWide(std::string_view(p, n));
}
String FromWide(const String&, const char16_t* p, std::size_t n) {
  return WideToAnsi(std::u16string_view(p, n));
}
WideString FromWide(const WideString&, const char16_t* p, std::size_t n) { return WideString(p, n); }

// S is String or WideString: the format, the literal text and the result share one width.
template <class S>
class Formatter {
  using C = typename S::value_type;

 public:
  // Keeps pointers to the format and arguments and a reference to the settings, so all three must
  // outlive Run.
  Formatter(const S& format, const TVarRec* args, std::size_t count, const TFormatSettings& settings)
      : f_(format.data()), n_(format.size()), argv_(args), argc_(count), fs_(settings) {}

  // Spec starts at i_, just after the '%', and leaves i_ behind the specifier; for "a%db" it gets
  // i_ = 2 and the literal text resumes at 3.
  S Run() {
    S out;
    out.reserve(n_ + 16 * argc_);
    std::size_t i = 0;
    while (i < n_) {
      const C* pct = std::char_traits<C>::find(f_ + i, n_ - i, C('%'));
      if (pct == nullptr) {
        out.append(f_ + i, n_ - i);
        break;
      }
      std::size_t p = static_cast<std::size_t>(pct - f_);
      out.append(f_ + i, p - i);
      i_ = p + 1;
      Spec(out);
      i = i_;
    }
    return out;
  }

 private:
  // The messages quote at most the first 31 bytes (UTF-16 units) of the format, never half a
  // character.
  String QuotedFormat() const {
    std::size_t len = n_ < kMaxQuoted ? n_ : kMaxQuoted;
    if constexpr (std::is_same_v<C, char>) {
      return String(f_, WholeChars(f_, n_, len));
    } else {
      return WideToAnsi(std::u16string_view(f_, WholeChars(f_, n_, len)));
    }
  }
  static bool IsHighSurrogate(C c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
  // At most limit of the len units at p, never cutting a double-byte character of code page
  // 949 or a UTF-16 surrogate pair in half.
  static std::size_t WholeChars(const C* p, std::size_t len, std::size_t limit) noexcept {
    if constexpr (std::is_same_v<C, char>) {
      return AnsiCutLength(std::string_view(p, len), limit);
    } else {
      if (limit >= len) return len;
      // A cut right after a high surrogate would lose its partner, so it moves back by one: with
      // 'a', 'b', high, low and limit 3 the answer is 2.
      return limit > 0 && IsHighSurrogate(p[limit - 1]) ? limit - 1 : limit;
    }
  }
  static S Ansi(const String& text) { return FromAnsi(S(), text.data(), text.size()); }
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '%s' invalid or incompatible with argument", {QuotedFormat()});
  }
  [[noreturn]] void Missing() const { throw EConvertError("No argument for format '%s'", {QuotedFormat()}); }

  static constexpr std::size_t kMaxQuoted = 31;

  // The bounds check belongs here because an index such as "%9:d" sets next_ without looking at
  // the argument count.
  const TVarRec& NextArg() {
    if (next_ >= argc_) Missing();
    return argv_[next_++];
  }

  C Peek() const { return i_ < n_ ? f_[i_] : C('\0'); }

  // Digits or "*" (an Integer argument); false when there is neither.
  bool ReadNumber(Integer& value) {
    // The star takes its argument from the same sequence as the values: "%*.*f" uses up width,
    // precision and number, in that order. An Int64 argument is refused here.
    if (Peek() == '*') {
      ++i_;
      const TVarRec& a = NextArg();
      if (a.GetKind() != TVarRec::Kind::Integer) Invalid();
      value = a.AsInteger();
      return true;
    }
    if (Peek() < '0' || Peek() > '9') return false;
    Integer v = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      // Stops growing at nine significant digits so that the number cannot overflow; further
      // digits are skipped, and 1234567890 reads as 123456789.
      if (v < 100000000) v = v * 10 + (f_[i_] - '0');
      ++i_;
    }
    value = v;
    return true;
  }

  // Called before and after the text with the same length; comparing before with left_ lets just
  // one of the two calls add spaces. Text longer than the width is left whole, and a negative
  // width from a star argument pads nothing.
  void Pad(S& out, std::size_t len, bool before) const {
    if (width_ > 0 && static_cast<std::size_t>(width_) > len && before != left_)
      out.append(static_cast<std::size_t>(width_) - len, C(' '));
  }

  void Emit(S& out, const C* p, std::size_t len) const {
    Pad(out, len, true);
    out.append(p, len);
    Pad(out, len, false);
  }

  // At most prec_ units of the text, never half a character.
  void EmitCut(S& out, const C* p, std::size_t len) const {
    if (prec_ >= 0) len = WholeChars(p, len, static_cast<std::size_t>(prec_));
    Emit(out, p, len);
  }

  // Unsigned digits in `base` with at least prec_ digits, after an optional minus sign.
  void EmitInteger(S& out, bool negative, UInt64 magnitude, int base) const {
    // Room enough for the 20 decimal digits of the largest UInt64; the callers pass only base 10
    // or 16.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, base);
    std::size_t digits = static_cast<std::size_t>(r.ptr - buf);
    if (base == 16)
      for (char* c = buf; c != r.ptr; ++c)
        if (*c >= 'a') *c = static_cast<char>(*c - 32);
    // Precision is a minimum digit count and leaves out the sign: -42 with "%8.5d" has 2 digits,
    // gets 3 zeros and a length of 6, then 2 spaces in front, giving "  -00042".
    std::size_t zeros = prec_ > 0 && static_cast<std::size_t>(prec_) > digits ? prec_ - digits : 0;
    std::size_t len = (negative ? 1 : 0) + zeros + digits;
    Pad(out, len, true);
    if (negative) out += C('-');
    out.append(zeros, C('0'));
    out.append(buf, buf + digits);
    Pad(out, len, false);
  }

  // 8-bit text made here (numbers, separators, currency) in the result's form.
  void EmitText(S& out, const String& text) const {
    // Converted before padding, so that the width counts units of the result.
    const S converted = Ansi(text);
    Emit(out, converted.data(), converted.size());
  }

  void Spec(S& out) {
    if (i_ >= n_) Invalid();
    if (f_[i_] == C('%')) {
      out += C('%');
      ++i_;
      return;
    }
    Integer number = 0;
    // This number is an argument index if a colon follows and the width otherwise, which only the
    // next character tells.
    bool hasNumber = ReadNumber(number);
    if (Peek() == C(':')) {
      ++i_;
      // Later specifiers carry on from the chosen argument: "%2:d %d" uses the third and then the
      // fourth. A colon without a number, or with a negative one, goes back to the first.
      next_ = hasNumber && number > 0 ? static_cast<std::size_t>(number) : 0;
      hasNumber = false;
    }
    left_ = false;
    // A minus sign is accepted only ahead of the width, as in "%-8s" or "%1:-8s"; in "%8-s" it is
    // taken for the type letter and refused.
    if (!hasNumber) {
      if (Peek() == C('-')) {
        left_ = true;
        ++i_;
      }
      hasNumber = ReadNumber(number);
    }
    width_ = hasNumber ? number : -1;
    prec_ = -1;
    if (Peek() == C('.')) {
      ++i_;
      Integer p = 0;
      // A point without digits leaves p at 0, so "%.s" means precision 0, while a negative star
      // argument counts as no precision.
      ReadNumber(p);
      prec_ = p < 0 ? -1 : p;
    }
    if (i_ >= n_) Invalid();
    const C unit = f_[i_++];
    // The range is tested on the full unit before narrowing; otherwise the UTF-16 unit 0x0144
    // would shrink to 0x44 and pass for 'D'.
    char type = unit >= C('a') && unit <= C('z') ? static_cast<char>(unit - 32) : '\0';
    if (unit >= C('A') && unit <= C('Z')) type = static_cast<char>(unit);
    switch (type) {
      case 'D':
      case 'U':
      case 'X': IntegerArg(out, type); return;
      case 'E':
      case 'F':
      case 'G':
      case 'N':
      case 'M': FloatArg(out, type); return;
      case 'P': {
        const TVarRec& a = NextArg();
        if (a.GetKind() != TVarRec::Kind::Pointer) Invalid();
        EmitText(out, IntToHex(static_cast<UInt64>(reinterpret_cast<std::uintptr_t>(a.AsPointer())),
                               static_cast<Integer>(2 * sizeof(void*))));
        return;
      }
      case 'S': StringArg(out); return;
      default: Invalid();
    }
  }

  void IntegerArg(S& out, char type) {
    const TVarRec& a = NextArg();
    Int64 signedValue;
    UInt64 bits;  // the value's own width in two's complement
    switch (a.GetKind()) {
      case TVarRec::Kind::Integer:
        signedValue = a.AsInteger();
        bits = static_cast<Cardinal>(a.AsInteger());
        break;
      case TVarRec::Kind::Int64:
        signedValue = a.AsInt64();
        bits = static_cast<UInt64>(a.AsInt64());
        break;
      case TVarRec::Kind::UInt64:
        bits = a.AsUInt64();
        // Printed from the unsigned bits, since values above the Int64 maximum would turn negative
        // in signedValue.
        if (type == 'D') {
          EmitInteger(out, false, bits, 10);
          return;
        }
        signedValue = 0;
        break;
      default: Invalid();
    }
    if (type == 'D') {
      bool negative = signedValue < 0;
      // Negating in unsigned arithmetic also works for the lowest Int64, whose magnitude no Int64
      // can hold; for -5 it wraps round to 5.
      EmitInteger(out, negative, negative ? UInt64(0) - static_cast<UInt64>(signedValue) : bits, 10);
    } else {
      EmitInteger(out, false, bits, type == 'X' ? 16 : 10);
    }
  }

  void FloatArg(S& out, char type) {
    const TVarRec& a = NextArg();
    const auto kind = a.GetKind();
    if (kind != TVarRec::Kind::Extended && kind != TVarRec::Kind::Currency) Invalid();
    const bool currency = kind == TVarRec::Kind::Currency;
    // Currency arrives as an integer scaled by 10000, so 123400 is 12.34. This quotient serves
    // only E and G; the other formats pass the scaled integer on and avoid the floating-point
    // step.
    const Extended value = currency ? static_cast<Extended>(a.AsInt64()) / 10000 : a.AsExtended();
    String text;
    if (type == 'E' || type == 'G') {
      // For E and G the precision goes to FloatToStrF as its precision argument, 15 by default;
      // for F, N and M it is the number of decimals.
      Integer precision = prec_ < 0 ? 15 : prec_;
      text = FloatToStrF(value, type == 'E' ? ffExponent : ffGeneral, precision, 3, fs_);
    } else {
      TFloatFormat format = type == 'F' ? ffFixed : (type == 'N' ? ffNumber : ffCurrency);
      Integer digits = prec_ >= 0 ? prec_ : (type == 'M' ? fs_.CurrencyDecimals : 2);
      text = currency ? CurrencyValueToStrF(a.AsInt64(), format, digits, fs_)
                      : FloatToStrF(value, format, 18, digits, fs_);
    }
    EmitText(out, text);
  }

  // Arguments of the result's width are written as they are; the others are converted first,
  // so a UTF-16 result keeps UTF-16 arguments whole and an 8-bit one gets them in code page 949.
  void StringArg(S& out) {
    const TVarRec& a = NextArg();
    switch (a.GetKind()) {
      case TVarRec::Kind::String:
        if constexpr (std::is_same_v<C, char>) {
          EmitCut(out, a.StringData(), a.StringLength());
        } else {
          const S s = FromAnsi(S(), a.StringData(), a.StringLength());
          EmitCut(out, s.data(), s.size());
        }
        return;
      case TVarRec::Kind::Char: {
        const char c = a.AsChar();
        const S s = FromAnsi(S(), &c, 1);
        // A single character has nothing to cut, so only precision 0 matters, and that drops it.
        Emit(out, s.data(), prec_ == 0 ? 0 : s.size());
        return;
      }
      case TVarRec::Kind::WideString:
      case TVarRec::Kind::WideChar: {
        const char16_t wc = a.AsWideChar();
        const S s = a.GetKind() == TVarRec::Kind::WideChar
                        ? FromWide(S(), &wc, 1)
                        : FromWide(S(), a.AsWideString().data(), a.AsWideString().size());
        // The cut comes after conversion, so precision counts units of the result: bytes for
        // String, UTF-16 units for WideString.
        EmitCut(out, s.data(), s.size());
        return;
      }
      default: Invalid();
    }
  }

  const C* f_;
  std::size_t n_;
  const TVarRec* argv_;
  std::size_t argc_;
  const TFormatSettings& fs_;
  std::size_t i_ = 0;
  // Carries over from one specifier to the next, unlike width_, prec_ and left_, which Spec sets
  // afresh for each one that takes an argument.
  std::size_t next_ = 0;
  Integer width_ = -1;
  Integer prec_ = -1;
  bool left_ = false;
};

}  // namespace

String Format(const String& format, const TVarRec* args, std::size_t count, const TFormatSettings& settings) {
  return Formatter<String>(format, args, count, settings).Run();
}

String Format(const String& format, const TVarRec* args, std::size_t count) {
  return Format(format, args, count, FormatSettings());
}

String Format(const String& format, TVarRecs args, const TFormatSettings& settings) {
  return Format(format, args.begin(), args.size(), settings);
}

String Format(const String& format, TVarRecs args) {
  return Format(format, args.begin(), args.size(), FormatSettings());
}

WideString Format(const WideString& format, TVarRecs args, const TFormatSettings& settings) {
  // Width and precision count UTF-16 units here, so a surrogate pair takes two.
  return Formatter<WideString>(format, args.begin(), args.size(), settings).Run();
}

WideString Format(const WideString& format, TVarRecs args) { return Format(format, args, FormatSettings()); }

}  // namespace halvoy
