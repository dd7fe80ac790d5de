// Pixel shapes drawn as rows of text ('#' filled, anything else empty), turned into the rectangles a region
// keeps for them, and helpers to read outlines in tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "widgets/geometry/outline_geometry.h"

namespace kestrova {

inline std::ostream& operator<<(std::ostream& out, const TPoint& point) {
  return out << '(' << point.x << ", " << point.y << ')';
}

inline std::ostream& operator<<(std::ostream& out, const RegionRectangle& r) {
  return out << '[' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}

namespace testing {

// The rectangles of a drawing as a region lists them: one band per run of rows with the same filled spans,
// bands top to bottom, spans left to right. Row 0 lies at y = top, column 0 at x = left; every pixel may be
// scaled up to a square of scale pixels.
inline std::vector<RegionRectangle> BandedRectangles(const std::vector<std::string>& rows, int scale = 1, int left = 0,
                                                     int top = 0) {
  const auto spans = [](const std::string& row) {
    std::vector<std::pair<int, int>> found;
    for (std::size_t x = 0; x < row.size(); ++x) {
      if (row[x] != '#') continue;
      if (!found.empty() && found.back().second == static_cast<int>(x)) {
        ++found.back().second;
      } else {
        found.emplace_back(static_cast<int>(x), static_cast<int>(x) + 1);
      }
    }
    return found;
  };
  std::vector<RegionRectangle> rectangles;
  for (std::size_t y = 0; y < rows.size();) {
    const auto band = spans(rows[y]);
    std::size_t end = y + 1;
    while (end < rows.size() && spans(rows[end]) == band) ++end;
    for (const auto& [from, to] : band) {
      rectangles.push_back({left + scale * from, top + scale * static_cast<int>(y), left + scale * to,
                            top + scale * static_cast<int>(end)});
    }
    y = end;
  }
  return rectangles;
}

// The polygons of an outline, each as its own list of points.
inline std::vector<Tpoints> Polygons(const Tpoints& points, const Tintegers& counts) {
  std::vector<Tpoints> polygons;
  std::size_t begin = 0;
  for (const std::int32_t count : counts) {
    polygons.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(begin),
                          points.begin() + static_cast<std::ptrdiff_t>(begin + static_cast<std::size_t>(count)));
    begin += static_cast<std::size_t>(count);
  }
  return polygons;
}

}  // namespace testing
}  // namespace kestrova
