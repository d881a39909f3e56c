/*
 * Initializes the ODBC layer before the tests and finalizes it after them, handing their result
 * back as the process's exit code.
 */
#include <gtest/gtest.h>

#include "ODBC/OdbcInit.h"
#include "tests/ODBC/OdbcProcess.h"
#include "tests/support/LibraryScope.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  halvoy::test::PinDriverLibraries();
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  halvoy::InitializeOdbc();
  const int result = RUN_ALL_TESTS();
  halvoy::FinalizeOdbc();
  return result;
}
