#include <gtest/gtest.h>

#include <QApplication>

#include "app/foundation/FoundationInit.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/LibraryScope.h"

// The foundation's start-up makes the suite's log folder, so the drives root is the run's own
// before anything starts. The query class's provider is the PostgreSQL client's.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const halvoy::test::DrivesRootScope drives;
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  QApplication application(argc, argv);
  halvoy::InitializeAppFoundation();
  const int result = RUN_ALL_TESTS();
  halvoy::FinalizeAppFoundation();
  return result;
}
