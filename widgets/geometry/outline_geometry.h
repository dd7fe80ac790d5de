// Outlines (closed integer polygons with nesting levels) and what can be done to them without a region:
// tracing them from region rectangles, thinning, rotation, inset and bevel faces.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "widgets/geometry/outline_points.h"

namespace kestrova {

// An outline is three arrays:
// - points: the vertices of every polygon, back to back, each polygon listed once around its boundary
//   without repeating its first vertex;
// - counts: the number of vertices of each polygon, in the same order;
// - levels: per polygon, how many other polygons of the outline contain it. An even level marks a filled
//   area, an odd level a hole.
// Outlines traced from a region list every polygon clockwise on the screen (the filled area on the right of
// the direction of travel for outer boundaries, on the left for holes), outer boundaries from their top-left
// vertex.
//
// Every routine taking an outline checks it first and raises std::invalid_argument, changing nothing, when a
// count is negative, the counts do not add up to the number of points, or there are fewer levels than counts
// (extra levels are ignored). Polygons of fewer than 3 vertices, repeated vertices, polygons without area and
// coordinates anywhere in the 32-bit range are accepted; computed coordinates that leave the 32-bit range are
// clamped to it.

// A region rectangle covering the pixels left <= x < right, top <= y < bottom.
struct RegionRectangle {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
  friend bool operator==(const RegionRectangle&, const RegionRectangle&) = default;
};

// Traces the outline of the pixels covered by rectangles given as a region keeps them: disjoint, in bands from
// top to bottom and left to right within a band. Each distinct corner point of the rectangles is classified
// (convex, concave, or none on a straight edge or inside), the contours are followed from corner to corner,
// one-pixel stair steps are removed and the levels computed. Two filled areas touching at a single corner
// become one polygon that passes through the touching point twice.
//
// Stair steps: in passes over each polygon, as long as it has more than 4 vertices and the previous pass
// removed one, every vertex whose distance from the line through its two neighbours (as they stood when the
// pass began) is at most 1/√2 is removed. A vertex whose neighbours coincide has distance 0, one on a
// straight line through distinct neighbours has the distance between them. A pass that would leave fewer than
// 3 vertices is not applied. The corner of a one-pixel stair step has neighbours one pixel away at a right
// angle, so its distance equals 1/√2 exactly: distances are compared exactly, in integer arithmetic, and such
// a vertex is removed; a 45-degree staircase becomes one straight edge. Steps with a side of 2 pixels or more
// are kept (their distance is at least 2/√5).
//
// Levels: polygon i gets the number of other polygons j that strictly contain it, decided at its first
// vertex, or, when that vertex lies on j's boundary (a hole touching the outer boundary at a corner), at the
// first of its following vertices and edge midpoints that does not.
//
// With no rectangle the three outputs are left untouched; otherwise they are replaced. Any rectangle list is
// safe (overlapping or empty rectangles give some outline); the work is close to linear in the number of
// rectangles for a region's list.
void RectanglesToOutline(std::span<const RegionRectangle> rectangles, Tpoints& points, Tintegers& counts,
                         Tintegers& levels);

// Whether point lies strictly inside the polygon: not on its boundary, and with an odd number of the polygon's
// edges crossing the point's row to its left and to its right. Consecutive repeated vertices are dropped; a
// vertex on the row counts once when the boundary passes through the row there and not at all when it only
// touches it, and edges along the row never count.
bool PolygonStrictlyContains(std::span<const TPoint> polygon, TPoint point);

// Keeps, in each polygon, its first vertex and every vertex farther than the larger of 2 and minimumDistance
// from the last vertex kept. A polygon left with fewer than 3 vertices goes, with its count and level;
// levels are cut to one per remaining polygon. Raises std::invalid_argument for a malformed outline.
void ThinOutline(Tpoints& points, Tintegers& counts, Tintegers& levels, int minimumDistance);

// Makes destination a copy of source.
void CopyPoints(const Tpoints& source, Tpoints& destination);

// Rotates every point about (0, 0) by angle tenths of a degree, counter-clockwise as seen on the screen:
// (1, 0) turned by 900 becomes (0, -1). The results are rounded to the nearest integer, halves to even.
void RotatePoints(Tpoints& points, int angle);

// Rotates every point about (centreX, centreY) as RotatePoints does about (0, 0): the points are turned about
// (0, 0), then shifted by the rounded difference between the centre and the turned centre.
void RotatePointsAbout(Tpoints& points, int centreX, int centreY, int angle);

// Moves every vertex by about distance pixels across the boundary along the bisector of its corner (twice
// the distance at corners sharper than 60 degrees, instead of the growing bisector length). With hole and
// outer both true every vertex moves into the filled area: inwards on outer boundaries (even levels), outwards
// on holes (odd levels). outer false keeps the vertices of an outer boundary whose bisector points into their
// polygon where they are; hole false does the same for holes. Spikes and vertices whose neighbours all
// coincide with them stay. Neighbouring vertices whose paths cross are then merged onto the new position of
// the sharper one, in sweeps until no path crosses its follower's; the sweeps are bounded and always end.
// Raises std::invalid_argument for a malformed outline.
void InsetOutline(Tpoints& points, const Tintegers& counts, const Tintegers& levels, bool hole, bool outer,
                  int distance);

// One set of bevel faces: quadrilaterals of 4 points each, back to back, with a count of 4 for every one, as
// an outline without levels.
struct BevelFaceSet {
  Tpoints points;
  Tintegers counts;
  int quadrilateralCount = 0;
};

// The band between an outline and its inset, cut into one quadrilateral per edge and sorted by the way the
// edge faces. On a clockwise outline the right and bottom faces are lower-right, the top and left faces
// upper-left.
struct BevelFaces {
  BevelFaceSet lowerRightFaces;
  BevelFaceSet upperLeftFaces;
};

// For every edge from vertex i to vertex i + 1 of each polygon (the last to the first), the quadrilateral
// outer[i], inner[i], inner[i + 1], outer[i + 1]. With dx, dy the outer edge's extent, an edge of an even
// level is lower-right when dy >= dx, one of an odd level when dx >= 0 and dy < dx; the others are upper-left.
// Raises std::invalid_argument when outer is not a well-formed outline with these counts and levels, or when
// inner has not the same number of points as outer.
BevelFaces BevelQuads(const Tpoints& outer, const Tpoints& inner, const Tintegers& counts, const Tintegers& levels);

}  // namespace kestrova
