// Starts the libraries a test program, benchmark or fuzz target uses, lowest first, and stops
// them in the reverse order at the end of the scope.
#pragma once

#include "Common/CommonInit.h"
#include "Common/universal/UniversalInit.h"
#include "PostgreSql/services/PgInit.h"
#include "platform/db/DbInit.h"
#include "platform/os/OsInit.h"
#include "platform/rtl/RtlInit.h"

namespace halvoy::test {

// The library a program works on: the scope starts it and every library it links.
enum class TLibrary { Rtl, DbFramework, Os, Common, Universal, PostgreSql };

// A header only, so that a program links just the libraries it names: test_rtl never needs the
// data-access library.
template <TLibrary Top>
class TLibraryScope {
 public:
  TLibraryScope() {
    InitializeRtl();
    if constexpr (kDbFramework) InitializeDbFramework();
    if constexpr (kOs) InitializeOs();
    if constexpr (kCommon) InitializeCommon();
    if constexpr (kUniversal) InitializeUniversal();
    if constexpr (kPostgreSql) InitializePostgreSql();
  }
  ~TLibraryScope() {
    if constexpr (kPostgreSql) FinalizePostgreSql();
    if constexpr (kUniversal) FinalizeUniversal();
    if constexpr (kCommon) FinalizeCommon();
    if constexpr (kOs) FinalizeOs();
    if constexpr (kDbFramework) FinalizeDbFramework();
    FinalizeRtl();
  }
  TLibraryScope(const TLibraryScope&) = delete;
  TLibraryScope& operator=(const TLibraryScope&) = delete;

 private:
  // What each library links (its CMake target): the data-access library links all three, the
  // universal layer the data-access library, and the PostgreSQL client the universal layer, whose
  // registry its provider joins.
  static constexpr bool kPostgreSql = Top == TLibrary::PostgreSql;
  static constexpr bool kUniversal = Top == TLibrary::Universal || kPostgreSql;
  static constexpr bool kCommon = Top == TLibrary::Common || kUniversal || kPostgreSql;
  static constexpr bool kDbFramework = Top == TLibrary::DbFramework || kCommon;
  static constexpr bool kOs = Top == TLibrary::Os || kCommon;
};

}  // namespace halvoy::test
