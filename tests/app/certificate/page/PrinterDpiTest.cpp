// The printer resolution the page's print scales follow.
#include <gtest/gtest.h>

#include <memory>

#include "app/certificate/page/PrinterDpi.h"
#include "tests/support/ui/FakePrinterBackend.h"

namespace halvoy::test {
namespace {

TEST(PrinterDpi, ThePrintersOwnUnlessATestFixedOne) {
  auto backend = std::make_shared<TFakePrinterBackend>();
  SetPrinterBackend(backend);
  // No default printer: the printing layer's own device answers.
  const TPrinterDpi device = CurrentPrinterDpi();
  EXPECT_EQ(backend->log, "default;");
  EXPECT_GT(device.X, 96);
  EXPECT_GT(device.Y, 96);

  SetFixedPrinterDpi(TPrinterDpi{600, 300});
  backend->log.clear();
  const TPrinterDpi fixed = CurrentPrinterDpi();
  EXPECT_EQ(fixed.X, 600);
  EXPECT_EQ(fixed.Y, 300);
  EXPECT_EQ(backend->log, "");
  SetFixedPrinterDpi(std::nullopt);
  EXPECT_EQ(CurrentPrinterDpi().X, device.X);
  SetPrinterBackend(nullptr);
}

}  // namespace
}  // namespace halvoy::test
