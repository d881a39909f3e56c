#include <gtest/gtest.h>

#include <QApplication>

#include "ODBC/OdbcInit.h"
#include "app/foundation/FoundationInit.h"
#include "tests/ODBC/OdbcProcess.h"
#include "tests/app/foundation/ServerBed.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/LibraryScope.h"

// The foundation's start-up makes the suite's log folder, so the drives root is the run's own
// before anything starts. The query class's providers are the PostgreSQL client's and the ODBC
// provider, over the system's drivers and, for the SQL Anywhere road, psqlODBC under that name.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  halvoy::test::PinDriverLibraries();
  const halvoy::test::DrivesRootScope drives;
  halvoy::test::RegisterSqlAnywhereAlias(drives.Root() / "odbc");
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  QApplication application(argc, argv);
  halvoy::InitializeOdbc();
  halvoy::InitializeAppFoundation();
  const int result = RUN_ALL_TESTS();
  halvoy::FinalizeAppFoundation();
  halvoy::FinalizeOdbc();
  return result;
}
