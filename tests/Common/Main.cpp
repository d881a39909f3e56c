/*
 * Runs the GoogleTest cases between setting up the runtime, database, OS and common layers and
 * taking them down in the opposite order.
 */
#include <gtest/gtest.h>

#include "Common/CommonInit.h"
#include "platform/db/DbInit.h"
#include "platform/os/OsInit.h"
#include "platform/rtl/RtlInit.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  halvoy::InitializeRtl();
  halvoy::InitializeDbFramework();
  halvoy::InitializeOs();
  halvoy::InitializeCommon();
  int result = RUN_ALL_TESTS();
  halvoy::FinalizeCommon();
  halvoy::FinalizeOs();
  halvoy::FinalizeDbFramework();
  halvoy::FinalizeRtl();
  return result;
}
