// The outline tracing done the slow, literal way, as a reference for the fast one.
#pragma once

#include <span>

#include "widgets/geometry/outline_geometry.h"

namespace kestrova::testing {

// Points and counts of RectanglesToOutline, computed step by step as literally as possible: corners grouped by
// a scan of all later corners, each lone corner tested against every rectangle, each contour step a scan of
// all vertices, the stair-step height by Heron's formula in extended precision with full passes. Quadratic;
// only for small inputs.
void LiteralTracing(std::span<const RegionRectangle> rectangles, Tpoints& points, Tintegers& counts);

// The levels of an outline with every polygon tested against every other: at its first vertex, or at the
// first of its following vertices and edge midpoints that is not on the other polygon's boundary.
Tintegers LiteralLevels(const Tpoints& points, const Tintegers& counts);

}  // namespace kestrova::testing
