/*
 * Turns the text an HTTP client handles into parts: dotted versions, URLs, header lines and comma
 * lists. ParseURL works on a shrinking copy of the URL, cutting scheme, fragment, query, location
 * and parameters from it in an order that matters; what is left becomes path and resource.
 * ListContains relies on SplitList, while ReplaceInList splits for itself so that it can rebuild
 * the list with its spacing. The parser functions keep no state between calls.
 */
#include "Common/vio/DalHttpParser.h"

#include "Common/CommonConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TScVersion, TPersistent)

String TScVersion::ToString() const {
  String text = std::to_string(major_) + "." + std::to_string(minor_);
  // An absent number is -1, so a build of 0 is still printed: 1, 1, 0 gives "1.1.0".
  if (build_ >= 0) text += "." + std::to_string(build_);
  if (revision_ >= 0) text += "." + std::to_string(revision_);
  return text;
}

void TScVersion::Parse(const String& text) {
  constexpr Integer kLargest = 134217727;
  Integer parts[4] = {0, 0, -1, -1};
  int dots = 0;
  Integer number = 0;
  for (const char c : text) {
    if (c == '.') {
      if (dots == 3) throw EConvertError(SInvalidVersionFormat);
      parts[dots++] = number;
      number = 0;
    } else if (c >= '0' && c <= '9') {
      number = number * 10 + (c - '0');
      // Checked after each digit, so number cannot overflow: the most it reaches is 134217727 * 10
      // + 9 = 1342177279, which fits in 32 bits.
      if (number > kLargest) throw EConvertError(SInvalidVersionFormat);
    } else {
      throw EConvertError(SInvalidVersionFormat);
    }
  }
  if (dots == 0) throw EConvertError(SInvalidVersionFormat);
  parts[dots] = number;
  // The members change only after the whole text has passed, so a failed Parse leaves the old
  // version in place.
  major_ = parts[0];
  minor_ = parts[1];
  build_ = parts[2];
  revision_ = parts[3];
}

void TScVersion::AssignTo(TPersistent* dest) const {
  auto* version = dynamic_cast<TScVersion*>(dest);
  if (version == nullptr) return TPersistent::AssignTo(dest);
  version->major_ = major_;
  version->minor_ = minor_;
  version->build_ = build_;
  version->revision_ = revision_;
}

namespace {

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// The text from the first `mark` to the end, taken out of `text`.
String CutFrom(String& text, char mark) {
  const std::size_t at = text.find(mark);
  if (at == String::npos) return String();
  String part = text.substr(at);
  text.erase(at);
  return part;
}

}  // namespace

TScUrlParts TScHttpParser::ParseURL(const String& url) {
  TScUrlParts parts;
  String rest = url;
  if (rest.size() >= 3) {
    std::size_t run = 0;
    while (run < rest.size() && IsSchemeChar(rest[run])) ++run;
    if (run + 1 < rest.size() && rest[run] == ':' && rest[run + 1] == '/') {
      parts.Scheme = rest.substr(0, run + 1);
      rest.erase(0, run + 1);
    }
  }
  // The fragment goes first, so a "?" after "#" stays in the fragment; the query goes before the
  // path is examined, so its slashes, dots and semicolons are not taken for path marks.
  parts.Fragment = CutFrom(rest, '#');
  parts.Query = CutFrom(rest, '?');
  String location;
  if (rest.compare(0, 2, "//") == 0) {
    const std::size_t slash = rest.find('/', 2);
    location = rest.substr(2, slash == String::npos ? String::npos : slash - 2);
    rest.erase(0, slash == String::npos ? rest.size() : slash);
  } else {
    // Without "//" the text before the first slash is the location, so "example.com/a" has a host,
    // while "/a/b" is a path only.
    const std::size_t slash = rest.find('/');
    if (slash == String::npos) {
      location = rest;
      rest.clear();
    } else if (slash > 0) {
      location = rest.substr(0, slash);
      rest.erase(0, slash);
    }
  }
  parts.Parameters = CutFrom(rest, ';');
  // A dot anywhere in the path moves the last segment to Resource: "/a/b.html" becomes "/a/" and
  // "b.html", while "/a/b" stays whole in Path.
  if (rest.find('.') != String::npos) {
    const std::size_t slash = rest.rfind('/');
    const std::size_t start = slash == String::npos ? 0 : slash + 1;
    parts.Resource = rest.substr(start);
    rest.erase(start);
  }
  parts.Path = rest.empty() ? String("/") : rest;
  if (!location.empty()) {
    const std::size_t at = location.find('@');
    if (at != String::npos) {
      const String userInfo = location.substr(0, at);
      location.erase(0, at + 1);
      const std::size_t colon = userInfo.find(':');
      parts.User = userInfo.substr(0, colon);
      if (colon != String::npos) parts.Password = userInfo.substr(colon + 1);
    }
    // An IPv6 literal keeps its colons: the port starts after the closing bracket.
    const std::size_t from = location.compare(0, 1, "[") == 0 ? location.find(']') : 0;
    // For "[::1]:8080" the search starts at the bracket and finds ":8080". With an opening bracket
    // but no closing one it starts at the end, so no port is found.
    const std::size_t colon = location.find(':', from == String::npos ? location.size() : from);
    if (colon != String::npos) {
      parts.Port = location.substr(colon);
      location.erase(colon);
    }
    parts.Host = location;
  }
  return parts;
}

void TScHttpParser::ParseHeaderLine(const String& line, String& name, String& value) {
  const std::size_t colon = line.find(':');
  if (colon == String::npos) {
    name = line;
    value.clear();
    return;
  }
  name = line.substr(0, colon);
  value = Trim(line.substr(colon + 1));
}

std::vector<String> TScHttpParser::SplitList(const String& text, char delimiter) {
  std::vector<String> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(delimiter, start);
    if (at == String::npos) {
      // "a,,b," gives "a", "" and "b": an inner empty item is kept, and empty text gives no items.
      if (start < text.size()) items.push_back(Trim(text.substr(start)));
      break;
    }
    items.push_back(Trim(text.substr(start, at - start)));
    start = at + 1;
  }
  return items;
}

bool TScHttpParser::ListContains(const String& item, const String& list) {
  for (const String& entry : SplitList(list, ','))
    if (SameText(entry, item)) return true;
  return false;
}

// With the list "a, b, c", replacing "b" by "x" gives "a, x, c" and removing it gives "a, c",
// because the untouched pieces still carry their leading blanks.
String TScHttpParser::ReplaceInList(const String& list, const String& item, const String& replacement) {
  // The raw pieces between commas, so that what is kept keeps its spacing.
  std::vector<String> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = list.find(',', start)) != String::npos; start = at + 1)
    pieces.push_back(list.substr(start, at - start));
  pieces.push_back(list.substr(start));
  std::size_t found = 0;
  while (found < pieces.size() && !SameText(Trim(pieces[found]), item)) ++found;
  if (found == pieces.size()) return list.empty() ? replacement : list + ", " + replacement;
  if (replacement.empty()) {
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(found));
  } else {
    pieces[found] = (found > 0 ? " " : "") + replacement;
  }
  String text;
  for (std::size_t i = 0; i < pieces.size(); ++i) text += (i > 0 ? "," : "") + pieces[i];
  return text;
}

}  // namespace halvoy
