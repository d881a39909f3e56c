/*
 * Runs the tests with the RTL started before the OS layer and finalized after it.
 */
#include <gtest/gtest.h>

#include "platform/os/OsInit.h"
#include "platform/rtl/RtlInit.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  halvoy::InitializeRtl();
  halvoy::InitializeOs();
  int result = RUN_ALL_TESTS();
  halvoy::FinalizeOs();
  halvoy::FinalizeRtl();
  return result;
}
