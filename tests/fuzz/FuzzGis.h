// What both geometry fuzz targets check of one text.
#pragma once

#include "PostgreSql/gis/PgGisOmni.h"

namespace halvoy::test {

// The text reads to a value or to a library exception: never a crash, an over-read, a runaway
// recursion or allocation. A value that was read writes a binary form that reads back, when it
// reads (a ring read from a blank text has no points, which the binary reader refuses), to itself
// (the reader passes over flag bits it does not use, so the first form written may differ from
// the input).
inline void FuzzGeometryText(const String& text) {
  auto value = MakeOwned<TPgGisGeometry>();
  String hex;
  try {
    value->SetAsString(text);
    value->GetAsString();
    hex = value->GetAsHex();
  } catch (const Exception&) {
    return;  // unreadable, or a partly null point, which has no form
  }
  auto again = MakeOwned<TPgGisGeometry>();
  try {
    again->SetAsString(hex);
  } catch (const Exception&) {
    return;
  }
  if (again->GetAsHex() != hex) __builtin_trap();
}

}  // namespace halvoy::test
