// Region geometry: conversion between regions and outlines, and the outline routines of geometry/ with it.
// This is the header the widgets include; everything that needs no region lives in outline_geometry.h.
#pragma once

#include <QRegion>

#include "widgets/geometry/outline_geometry.h"

namespace kestrova {

// Replaces the three arrays by the outline of the region's pixels (see RectanglesToOutline), or leaves them
// untouched when the region is empty.
void RegionToOutline(const QRegion& region, Tpoints& points, Tintegers& counts, Tintegers& levels);

// The region of an outline: each polygon's pixels under the even-odd rule; polygons are taken by level from
// 0 upwards and in order within a level, the first one met as it is, then those of odd levels cut out of the
// result and those of even levels added to it. Negative levels are left out. An empty region when there is no
// polygon. Polygons reaching beyond +-16384 are first clipped to that square, which keeps the work bounded
// whatever the coordinates. Raises std::invalid_argument for a malformed outline.
QRegion OutlineToRegion(const Tpoints& points, const Tintegers& counts, const Tintegers& levels);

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
