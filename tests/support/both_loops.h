// Runs a test once with the portable loops (parameter false) and once with
// the wide ones (true), skipping the second where the processor or build
// has none.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "text/wide_vectors.h"

namespace kestrova {

class BothLoopsTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !WideLoopsAvailable()) GTEST_SKIP() << "this processor or build has no wide loops";
  }
};

// Names the two runs "Portable" and "Wide".
inline std::string LoopsName(const testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Portable"; }

}  // namespace kestrova
