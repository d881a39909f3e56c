#include <gtest/gtest.h>

#include <QApplication>

#include "ODBC/OdbcInit.h"
#include "app/foundation/FoundationInit.h"
#include "platform/ui/UiInit.h"
#include "reports/ReportsInit.h"
#include "tests/ODBC/OdbcProcess.h"
#include "tests/app/foundation/db/ServerBed.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/LibraryScope.h"
#include "tests/support/ui/ModalScript.h"

// The foundation's start-up makes the suite's log folder, so the drives root is the run's own
// before anything starts. The query class's providers are the PostgreSQL client's and the ODBC
// provider, over the system's drivers and, for the SQL Anywhere road, psqlODBC under that name.
// The forms need the interface layer on the application object, and the report engine's
// printing checks a report made here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  halvoy::test::PinDriverLibraries();
  const halvoy::test::DrivesRootScope drives;
  halvoy::test::RegisterSqlAnywhereAlias(drives.Root() / "odbc");
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  QApplication application(argc, argv);
  halvoy::InitializeOdbc();
  halvoy::InitializeUi();
  halvoy::InitializeReports();
  halvoy::InitializeAppFoundation();
  int result = 0;
  {
    // A modal that no test scripted fails that test instead of waiting for a user.
    const halvoy::test::TModalScript unscripted;
    result = RUN_ALL_TESTS();
  }
  halvoy::FinalizeAppFoundation();
  halvoy::FinalizeReports();
  halvoy::FinalizeUi();
  halvoy::FinalizeOdbc();
  return result;
}
