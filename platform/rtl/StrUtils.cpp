#include "StrUtils.h"

namespace halvoy {

namespace {
inline unsigned char UpAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline unsigned char LowAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
}  // namespace

String UpperCase(const String& s) {
  String r = s;
  for (auto& c : r) c = static_cast<char>(UpAscii(static_cast<unsigned char>(c)));
  return r;
}

String LowerCase(const String& s) {
  String r = s;
  for (auto& c : r) c = static_cast<char>(LowAscii(static_cast<unsigned char>(c)));
  return r;
}

int CompareText(const String& a, const String& b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int d = UpAscii(static_cast<unsigned char>(a[i])) - UpAscii(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(const String& a, const String& b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

}  // namespace halvoy
