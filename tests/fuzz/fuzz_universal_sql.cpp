// Every statement of a universal SQL component passes the universal formatter, whose escapes,
// macros and conditions come from users and scripts: none may crash or hang. The first
// byte picks the formatter's tables (the base's or PostgreSQL's) and its lexer.
#include <cstddef>
#include <cstdint>

#include "Common/sql/DalParser.h"
#include "Common/universal/OmniSqlFormatter.h"
#include "PostgreSql/client/PgParser.h"
#include "PostgreSql/services/PgProvider.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "tests/support/LibraryScope.h"

namespace {

using namespace halvoy;

// Macros that name one another (and so multiply the text), lead back to themselves, end in a
// line comment, leave a block comment open or hold conditions.
const char* const kMacros[][2] = {
    {"A", "a {B} {B}"},
    {"B", "b {A}"},
    {"C", "c -- tail"},
    {"D", "{fn UPPER(x)} /* d"},
    {"E", "{if A}e{else}f{endif}"},
    {"F", ""},
    {"G", "{G}"},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const String sql(reinterpret_cast<const char*>(data + 1), size - 1);

  TOwned<TOmniSqlFormatter> formatter(
      static_cast<TOmniSqlFormatter*>((flags & 1) != 0 ? TPgSqlFormatter::StaticClass()->NewInstance()
                                                       : TOmniSqlFormatter::StaticClass()->NewInstance()));
  if ((flags & 2) != 0) formatter->SetParserClass(ParserClassOf<TPgParser>());
  TStringList names;
  TStringList values;
  names.SetCaseSensitive(false);
  for (const auto& macro : kMacros) {
    names.Add(macro[0]);
    values.Add(macro[1]);
  }
  formatter->SetUserMacros(&names, &values);

  String text = sql;
  try {
    formatter->Expand(text);
  } catch (const Exception&) {
  }
  return 0;
}
