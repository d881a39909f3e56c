#include "platform/rtl/Format.h"

#include <charconv>
#include <cstring>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// UTF-16 arguments of %s are written in the ANSI code page.
void AppendWide(String& out, const char16_t* p, std::size_t n) {
  out += WideToAnsi(std::u16string_view(p, n));
}

class Formatter {
 public:
  Formatter(const String& format, const TVarRec* args, std::size_t count, const TFormatSettings& settings)
      : f_(format.data()), n_(format.size()), argv_(args), argc_(count), fs_(settings) {}

  String Run() {
    String out;
    out.reserve(n_ + 16 * argc_);
    std::size_t i = 0;
    while (i < n_) {
      const void* pct = std::memchr(f_ + i, '%', n_ - i);
      if (pct == nullptr) {
        out.append(f_ + i, n_ - i);
        break;
      }
      std::size_t p = static_cast<std::size_t>(static_cast<const char*>(pct) - f_);
      out.append(f_ + i, p - i);
      i_ = p + 1;
      Spec(out);
      i = i_;
    }
    return out;
  }

 private:
  // The messages quote at most the first 31 bytes of the format, never half a character.
  String QuotedFormat() const {
    std::size_t len = n_ < kMaxQuoted ? n_ : kMaxQuoted;
    std::size_t i = 0;
    while (i + 1 < len) i += IsDBCSLeadByte(f_[i]) ? 2 : 1;
    if (i == len - 1 && len > 0 && IsDBCSLeadByte(f_[i])) --len;
    return String(f_, len);
  }
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '%s' invalid or incompatible with argument", {QuotedFormat()});
  }
  [[noreturn]] void Missing() const { throw EConvertError("No argument for format '%s'", {QuotedFormat()}); }

  static constexpr std::size_t kMaxQuoted = 31;

  const TVarRec& NextArg() {
    if (next_ >= argc_) Missing();
    return argv_[next_++];
  }

  char Peek() const { return i_ < n_ ? f_[i_] : '\0'; }

  // Digits or "*" (an Integer argument); false when there is neither.
  bool ReadNumber(Integer& value) {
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
      if (v < 100000000) v = v * 10 + (f_[i_] - '0');
      ++i_;
    }
    value = v;
    return true;
  }

  void Pad(String& out, std::size_t len, bool before) const {
    if (width_ > 0 && static_cast<std::size_t>(width_) > len && before != left_)
      out.append(static_cast<std::size_t>(width_) - len, ' ');
  }

  void Emit(String& out, const char* p, std::size_t len) const {
    Pad(out, len, true);
    out.append(p, len);
    Pad(out, len, false);
  }

  // Unsigned digits in `base` with at least prec_ digits, after an optional minus sign.
  void EmitInteger(String& out, bool negative, UInt64 magnitude, int base) const {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, base);
    std::size_t digits = static_cast<std::size_t>(r.ptr - buf);
    if (base == 16)
      for (char* c = buf; c != r.ptr; ++c)
        if (*c >= 'a') *c = static_cast<char>(*c - 32);
    std::size_t zeros = prec_ > 0 && static_cast<std::size_t>(prec_) > digits ? prec_ - digits : 0;
    std::size_t len = (negative ? 1 : 0) + zeros + digits;
    Pad(out, len, true);
    if (negative) out += '-';
    out.append(zeros, '0');
    out.append(buf, digits);
    Pad(out, len, false);
  }

  void EmitText(String& out, const String& text) const { Emit(out, text.data(), text.size()); }

  void Spec(String& out) {
    if (i_ >= n_) Invalid();
    if (f_[i_] == '%') {
      out += '%';
      ++i_;
      return;
    }
    Integer number = 0;
    bool hasNumber = ReadNumber(number);
    if (Peek() == ':') {
      ++i_;
      next_ = hasNumber && number > 0 ? static_cast<std::size_t>(number) : 0;
      hasNumber = false;
    }
    left_ = false;
    if (!hasNumber) {
      if (Peek() == '-') {
        left_ = true;
        ++i_;
      }
      hasNumber = ReadNumber(number);
    }
    width_ = hasNumber ? number : -1;
    prec_ = -1;
    if (Peek() == '.') {
      ++i_;
      Integer p = 0;
      ReadNumber(p);
      prec_ = p < 0 ? -1 : p;
    }
    if (i_ >= n_) Invalid();
    char type = f_[i_++];
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 32);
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

  void IntegerArg(String& out, char type) {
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
      EmitInteger(out, negative, negative ? UInt64(0) - static_cast<UInt64>(signedValue) : bits, 10);
    } else {
      EmitInteger(out, false, bits, type == 'X' ? 16 : 10);
    }
  }

  void FloatArg(String& out, char type) {
    const TVarRec& a = NextArg();
    const auto kind = a.GetKind();
    if (kind != TVarRec::Kind::Extended && kind != TVarRec::Kind::Currency) Invalid();
    const bool currency = kind == TVarRec::Kind::Currency;
    const Extended value = currency ? static_cast<Extended>(a.AsInt64()) / 10000 : a.AsExtended();
    String text;
    if (type == 'E' || type == 'G') {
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

  void StringArg(String& out) {
    const TVarRec& a = NextArg();
    switch (a.GetKind()) {
      case TVarRec::Kind::String: {
        const char* p = a.StringData();
        std::size_t len = a.StringLength();
        if (prec_ >= 0 && static_cast<std::size_t>(prec_) < len) len = static_cast<std::size_t>(prec_);
        Emit(out, p, len);
        return;
      }
      case TVarRec::Kind::Char: {
        char c = a.AsChar();
        Emit(out, &c, prec_ == 0 ? 0 : 1);
        return;
      }
      case TVarRec::Kind::WideString:
      case TVarRec::Kind::WideChar: {
        String s;
        char16_t wc = a.AsWideChar();
        if (a.GetKind() == TVarRec::Kind::WideChar)
          AppendWide(s, &wc, 1);
        else
          AppendWide(s, a.AsWideString().data(), a.AsWideString().size());
        if (prec_ >= 0 && static_cast<std::size_t>(prec_) < s.size())
          s.resize(static_cast<std::size_t>(prec_));
        EmitText(out, s);
        return;
      }
      default: Invalid();
    }
  }

  const char* f_;
  std::size_t n_;
  const TVarRec* argv_;
  std::size_t argc_;
  const TFormatSettings& fs_;
  std::size_t i_ = 0;
  std::size_t next_ = 0;
  Integer width_ = -1;
  Integer prec_ = -1;
  bool left_ = false;
};

}  // namespace

String Format(const String& format, const TVarRec* args, std::size_t count, const TFormatSettings& settings) {
  return Formatter(format, args, count, settings).Run();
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

}  // namespace halvoy
