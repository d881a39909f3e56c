#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/certificate/CertificateInit.h"
#include "app/foundation/FoundationInit.h"
#include "platform/ui/UiInit.h"
#include "tests/app/certificate/storage/ManyDesks.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/LibraryScope.h"

// The foundation's start-up makes the suite's log folder, so the drives root is the run's own
// before anything starts. The demo database's templates are read through the PostgreSQL client.
// With HALVOY_LOAD_ROLE set the program is one process of the many-desks test instead.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const halvoy::test::DrivesRootScope drives;
  const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  QApplication application(argc, argv);
  halvoy::InitializeUi();
  halvoy::InitializeAppFoundation();
  halvoy::InitializeCertificate();
  const int result =
      std::getenv("HALVOY_LOAD_ROLE") != nullptr ? halvoy::test::RunLoadRole() : RUN_ALL_TESTS();
  halvoy::FinalizeCertificate();
  halvoy::FinalizeAppFoundation();
  halvoy::FinalizeUi();
  return result;
}
