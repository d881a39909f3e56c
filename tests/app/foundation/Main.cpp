#include <gtest/gtest.h>

#include <QApplication>

#include "app/foundation/FoundationInit.h"
#include "platform/ui/UiInit.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/LibraryScope.h"
#include "tests/support/ui/ModalScript.h"

// The foundation's start-up makes the suite's log folder, so the drives root is the run's own
// before anything starts.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const halvoy::test::DrivesRootScope drives;
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Os> libraries;
  QApplication application(argc, argv);
  halvoy::InitializeUi();
  halvoy::InitializeAppFoundation();
  int result = 0;
  {
    // A modal that no test scripted fails that test instead of waiting for a user.
    const halvoy::test::TModalScript unscripted;
    result = RUN_ALL_TESTS();
  }
  halvoy::FinalizeAppFoundation();
  halvoy::FinalizeUi();
  return result;
}
