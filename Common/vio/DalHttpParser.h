// What the HTTP client parses: URLs, header lines, comma lists, and version numbers.
#pragma once

#include <vector>

#include "platform/rtl/Persistent.h"

namespace halvoy {

// A version "major.minor[.build[.revision]]"; build and revision are -1 when absent.
class TScVersion : public TPersistent {
  HALVOY_CLASS(TScVersion, TPersistent)
 public:
  TScVersion() = default;
  TScVersion(Integer major, Integer minor) : major_(major), minor_(minor) {}

  Integer Major() const noexcept { return major_; }
  void SetMajor(Integer v) noexcept { major_ = v; }
  Integer Minor() const noexcept { return minor_; }
  void SetMinor(Integer v) noexcept { minor_ = v; }
  Integer Build() const noexcept { return build_; }
  void SetBuild(Integer v) noexcept { build_ = v; }
  Integer Revision() const noexcept { return revision_; }
  void SetRevision(Integer v) noexcept { revision_ = v; }

  String ToString() const;
  // Digits and "." only, two to four numbers; EConvertError "Invalid version format" otherwise.
  void Parse(const String& text);

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  Integer major_ = 0;
  Integer minor_ = 0;
  Integer build_ = -1;
  Integer revision_ = -1;
};

// The parts of a URL; scheme, port, parameters, query and fragment keep their ":", ";", "?" and
// "#".
struct TScUrlParts {
  String Scheme, User, Password, Host, Port, Path, Resource, Parameters, Query, Fragment;
};

struct TScHttpParser {
  static TScUrlParts ParseURL(const String& url);
  // Split at the first ":", the value trimmed; without ":" the whole line is the name.
  static void ParseHeaderLine(const String& line, String& name, String& value);
  // Split at every delimiter, items trimmed; no empty item after a trailing delimiter.
  static std::vector<String> SplitList(const String& text, char delimiter);
  // Whether a trimmed item of the comma list equals item, ignoring case.
  static bool ListContains(const String& item, const String& list);
  // The first item equal to item (ignoring case) replaced, or removed with one comma when the
  // replacement is empty; an absent item gets the replacement appended after ", ".
  static String ReplaceInList(const String& list, const String& item, const String& replacement);
};

}  // namespace halvoy
