#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/UiInit.h"
#include "reports/ReportsInit.h"
#include "tests/support/LibraryScope.h"
#include "tests/support/ui/ModalScript.h"

// The report engine paints pages and shows its forms on the running application, as in the
// program: the libraries first, then the application object, then the user-interface layer and
// the engine on it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  QApplication application(argc, argv);
  halvoy::InitializeUi();
  halvoy::InitializeReports();
  int result = 0;
  {
    // A modal that no test scripted fails that test instead of waiting for a user.
    const halvoy::test::TModalScript unscripted;
    result = RUN_ALL_TESTS();
  }
  halvoy::FinalizeReports();
  halvoy::FinalizeUi();
  return result;
}
