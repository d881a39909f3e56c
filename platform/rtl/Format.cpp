#include "Format.h"

#include <cstdio>

#include "Exceptions.h"
#include "FormatSettings.h"

namespace halvoy {

// Interim implementation covering %s %d %u %x %f %g with width and precision.
String Format(const String& format, TVarRecs args, const TFormatSettings& settings) {
  auto bad = [&]() { return EConvertError("Format '" + format + "' invalid or incompatible with argument"); };
  String out;
  const TVarRec* argv = args.begin();
  std::size_t argc = args.size();
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) throw bad();
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    std::string spec = "%";
    while (i < format.size() && (format[i] == '-' || (format[i] >= '0' && format[i] <= '9') || format[i] == '.'))
      spec += format[i++];
    if (i >= format.size()) throw bad();
    char type = static_cast<char>(format[i] | 0x20);
    if (next >= argc) throw bad();
    const TVarRec& a = argv[next++];
    char buf[512];
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        long long v;
        switch (a.GetKind()) {
          case TVarRec::Kind::Integer: v = a.AsInteger(); break;
          case TVarRec::Kind::Int64: v = a.AsInt64(); break;
          case TVarRec::Kind::UInt64: v = static_cast<long long>(a.AsUInt64()); break;
          default: throw bad();
        }
        std::string f = spec + (type == 'x' ? (format[i] == 'X' ? "llX" : "llX") : "lld");
        std::snprintf(buf, sizeof buf, f.c_str(), v);
        out += buf;
        break;
      }
      case 'f':
      case 'g':
      case 'e': {
        if (a.GetKind() != TVarRec::Kind::Extended) throw bad();
        std::string f = spec + "L" + type;
        std::snprintf(buf, sizeof buf, f.c_str(), a.AsExtended());
        String text = buf;
        for (auto& ch : text)
          if (ch == '.') ch = static_cast<char>(settings.DecimalSeparator);
        out += text;
        break;
      }
      case 's': {
        String s;
        switch (a.GetKind()) {
          case TVarRec::Kind::String: s = a.AsString(); break;
          case TVarRec::Kind::Char: s = String(1, a.AsChar()); break;
          default: throw bad();
        }
        std::string f = spec + "s";
        std::snprintf(buf, sizeof buf, f.c_str(), "");
        String pad = buf;
        out += pad.size() > 0 && spec.find('-') == std::string::npos ? pad + s : s + pad;
        break;
      }
      default:
        throw bad();
    }
  }
  return out;
}

String Format(const String& format, TVarRecs args) { return Format(format, args, FormatSettings()); }

}  // namespace halvoy
