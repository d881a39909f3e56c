/*
 * Runs every registered test between RTL set-up and tear-down, returning their result.
 */
#include <gtest/gtest.h>

#include "platform/rtl/RtlInit.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  halvoy::InitializeRtl();
  int result = RUN_ALL_TESTS();
  halvoy::FinalizeRtl();
  return result;
}
