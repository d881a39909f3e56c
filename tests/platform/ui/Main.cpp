#include <gtest/gtest.h>

#include <QApplication>
#include <string_view>

#include "platform/ui/UiInit.h"
#include "tests/platform/ui/UiInitTest.h"
#include "tests/support/LibraryScope.h"
#include "tests/support/ui/ModalScript.h"

// Widgets, painting and the dispatcher all need the running application, as in the program: the
// libraries first, then the application object, then this layer on it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  // A run of its own for what needs an application object that goes before the program ends.
  if (argc > 1 && std::string_view(argv[1]) == halvoy::test::kApplicationLifetimeRun) {
    return halvoy::test::RunApplicationLifetime(argc, argv);
  }
  QApplication application(argc, argv);
  halvoy::InitializeUi();
  int result = 0;
  {
    // A modal that no test scripted fails that test instead of waiting for a user.
    const halvoy::test::TModalScript unscripted;
    result = RUN_ALL_TESTS();
  }
  halvoy::FinalizeUi();
  return result;
}
