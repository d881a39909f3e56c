/*
 * Runs the demo tests while one PostgreSql library scope stays open.
 */
#include <gtest/gtest.h>

#include "tests/support/LibraryScope.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  return RUN_ALL_TESTS();
}
