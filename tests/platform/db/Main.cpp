/*
 * Brings up the runtime library before the database framework, runs the tests, then finalizes in
 * reverse order.
 */
#include <gtest/gtest.h>

#include "platform/db/DbInit.h"
#include "platform/rtl/RtlInit.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  halvoy::InitializeRtl();
  halvoy::InitializeDbFramework();
  int result = RUN_ALL_TESTS();
  halvoy::FinalizeDbFramework();
  halvoy::FinalizeRtl();
  return result;
}
