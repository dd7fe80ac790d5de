// Region geometry: conversion between regions and outlines, and the outline routines of geometry/ with it.
// This is the header the widgets include; everything that needs no region lives in outline_geometry.h.
#pragma once

#include <QRegion>
#include <cstdint>

#include "widgets/geometry/outline_geometry.h"

namespace kestrova {

// Replaces the three arrays by the outline of the region's pixels (see RectanglesToOutline), or leaves them
// untouched when the region is empty.
void RegionToOutline(const QRegion& region, Tpoints& points, Tintegers& counts, Tintegers& levels);

// The area polygons are clipped to before they become regions, in corner coordinates (the pixels from left to
// right - 1 across).
struct ClipArea {
  std::int64_t left;
  std::int64_t top;
  std::int64_t right;
  std::int64_t bottom;
};
// Far beyond any window.
inline constexpr ClipArea kRegionSquare{-16384, -16384, 16384, 16384};

// The region of an outline: each polygon's pixels under the even-odd rule; polygons are taken by level from
// 0 upwards and in order within a level, the first one met as it is, then those of odd levels cut out of the
// result and those of even levels added to it. Negative levels are left out. An empty region when there is no
// polygon. Polygons reaching beyond the area are first clipped to it, which keeps the work bounded whatever
// the coordinates (its square of a height: a polygon of slanted edges across the whole square of +-16384
// takes Qt seconds, so a window gives its own box). Raises std::invalid_argument for a malformed outline.
QRegion OutlineToRegion(const Tpoints& points, const Tintegers& counts, const Tintegers& levels,
                        const ClipArea& area = kRegionSquare);

// The region of several polygons filled together under the even-odd rule: a pixel belongs to it when an odd
// number of the polygons cover it (where two overlap, the overlap is left out). Each polygon is clipped to
// the area like those of OutlineToRegion. An empty region when there is no polygon. Raises
// std::invalid_argument when a count is negative or the counts do not add up to the number of points.
QRegion PolyPolygonRegion(const Tpoints& points, const Tintegers& counts, const ClipArea& area = kRegionSquare);

}  // namespace kestrova

// The geometry's names at global scope too, for callers outside the project that include this one header and
// name them without the namespace.
using kestrova::BevelFaces;
using kestrova::BevelFaceSet;
using kestrova::BevelQuads;
using kestrova::CopyPoints;
using kestrova::InsetOutline;
using kestrova::OutlineToRegion;
using kestrova::RegionToOutline;
using kestrova::RotatePoints;
using kestrova::RotatePointsAbout;
using kestrova::ThinOutline;
using kestrova::Tintegers;
using kestrova::TPoint;
using kestrova::Tpoints;
