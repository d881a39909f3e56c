// Statements and names reach the dialect's readers from users and from catalogues; none may
// crash, hang or read outside the text. The first byte picks the identifier case and the
// dialect's table prefix.
#include <cstddef>
#include <cstdint>

#include "Common/server/DalSqlInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "tests/support/LibraryScope.h"
#include "tests/support/TestSqlInfo.h"

namespace {

using namespace halvoy;
using halvoy::test::TTestSQLInfo;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const String text(reinterpret_cast<const char*>(data + 1), size - 1);
  const TTestSQLInfo info(flags % 3, (flags & 4) != 0);
  try {
    TOwned<TDalTablesInfo> tables = MakeOwned<TDalTablesInfo>(TableInfoClassOf<TDalTableInfo>());
    info.ParseTablesInfo(text, tables.get());
    for (Integer i = 0; i < tables->GetCount(); ++i) {
      if (tables->IndexByName(tables->GetItem(i)->TableName()) < 0) __builtin_trap();
    }
    TOwned<TDalColumnsInfo> columns = MakeOwned<TDalColumnsInfo>();
    info.ParseColumnsInfo(text, columns.get());
  } catch (const Exception&) {
  }
  TSQLObjectInfo parts;
  info.SplitObjectName(text, parts);
  for (const bool quoteNames : {false, true}) {
    for (const bool unquote : {false, true}) info.NormalizeName(text, quoteNames, unquote);
  }
  TOwned<TStringList> list = MakeOwned<TStringList>();
  info.NamesToList(text, list.get(), (flags & 8) != 0);
  info.NamesFromList(list.get(), (flags & 16) != 0);
  return 0;
}
