// The arrays an outline is made of: pixel corners and integer lists.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrova {

// A pixel corner: x grows to the right, y grows downwards.
struct TPoint {
  std::int32_t x;
  std::int32_t y;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};
using Tpoints = std::vector<TPoint>;
using Tintegers = std::vector<std::int32_t>;

}  // namespace kestrova
