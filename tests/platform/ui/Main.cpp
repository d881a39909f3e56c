#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/LibraryScope.h"

// Widgets, painting and the dispatcher all need the running application, as in the program.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
