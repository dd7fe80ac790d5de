// The window's anti-freeze scopes: a scope started inside another leaves the
// outer one its pump.
#include "app/gui/anti_freeze.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(QtAntiFreezeScopeTest, AScopeStartedInsideAnotherLeavesTheOuterOneItsPump) {
  ASSERT_EQ(ActiveAntiFreeze, nullptr);
  {
    QtAntiFreezeScope outer;
    TIdAntiFreezeBase* const outerPump = ActiveAntiFreeze;
    ASSERT_NE(outerPump, nullptr);
    {
      QtAntiFreezeScope inner;
      EXPECT_NE(ActiveAntiFreeze, outerPump);
      EXPECT_NE(ActiveAntiFreeze, nullptr);
    }
    EXPECT_EQ(ActiveAntiFreeze, outerPump);
  }
  EXPECT_EQ(ActiveAntiFreeze, nullptr);
}

}  // namespace
}  // namespace kestrova
