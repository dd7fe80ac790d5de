// Entry of the window tests: one headless application for all of them.
#include <gtest/gtest.h>

#include "support/window_harness.h"

int main(int argc, char** argv) {
  kestrova::testing::HeadlessApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
