// Tests of the reconnect waits and announcements.
#include "app/reconnect.h"

#include <gtest/gtest.h>

#include <climits>

namespace kestrova {
namespace {

TEST(Reconnect, WaitsDoubleFromTwoSecondsUpToThirty) {
  const struct {
    int attempt;
    long seconds;
  } cases[] = {{0, 2}, {1, 4}, {2, 8}, {3, 16}, {4, 30}, {5, 30}, {6, 30}, {1000, 30}, {INT_MAX, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempt);
    EXPECT_EQ(reconnectDelay(c.attempt).count(), c.seconds);
  }
}

TEST(Reconnect, LinesNameTheServer) {
  EXPECT_EQ(reconnectAnnouncement("127.0.0.1", 2000, std::chrono::seconds(16)),
            "Reconnecting to 127.0.0.1:2000 in 16 s.");
  EXPECT_EQ(reconnectCancelledLine("game.example", 28000), "Reconnect to game.example:28000 cancelled.");
}

}  // namespace
}  // namespace kestrova
