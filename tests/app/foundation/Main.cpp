#include <gtest/gtest.h>

#include <QApplication>

#include "ODBC/OdbcInit.h"
#include "app/foundation/FoundationInit.h"
#include "tests/ODBC/OdbcProcess.h"
#include "tests/app/foundation/ServerBed.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/LibraryScope.h"

// The foundation's start-up makes the suite's log folder, so the drives root is the run's own
// before anything starts. The providers need the data-access libraries, and the SQL Anywhere road
// a driver list of the run's own.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const halvoy::test::DrivesRootScope drives;
  halvoy::test::PinDriverLibraries();
  halvoy::test::RegisterSqlAnywhereAlias(drives.Root() / "odbc");
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  halvoy::InitializeOdbc();
  QApplication application(argc, argv);
  halvoy::InitializeAppFoundation();
  const int result = RUN_ALL_TESTS();
  halvoy::FinalizeAppFoundation();
  halvoy::FinalizeOdbc();
  return result;
}
