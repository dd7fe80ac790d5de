// Derived outlines, rotation, bevel faces and regions of one button shape.
#include "widgets/button_shape.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestrova {
namespace {

// Depths, their doubles and the margins around them are formed in 64 bits
// and handed on within the int range: any depth is safe, the inset clamps
// what it moves to the coordinate range and the regions clip what lies far
// outside any window.
int Distance(long long distance) {
  return static_cast<int>(
      std::clamp<long long>(distance, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Tpoints Inset(const ButtonOutline& outline, Tpoints points, long long distance) {
  InsetOutline(points, outline.counts, outline.levels, true, true, Distance(distance));
  return points;
}

void TurnIntoBox(Tpoints& points, const ShapeInput& in) {
  RotatePointsAbout(points, in.width / 2, in.height / 2, in.angle);
  const long long dx = (static_cast<long long>(in.box.width()) - in.width) / 2;
  const long long dy = (static_cast<long long>(in.box.height()) - in.height) / 2;
  for (TPoint& p : points) p = {Distance(p.x + dx), Distance(p.y + dy)};
}

// The quadrilaterals of a bevel set as one region filled with the alternate
// rule across all of them (where two overlap, the overlap is left out).
QRegion QuadsRegion(const BevelFaceSet& faces, const ClipArea& area) {
  return PolyPolygonRegion(faces.points, faces.counts, area);
}

// The regions are clipped to the box and a margin around it: nothing outside
// the window is painted, and the scan conversion's work stays bounded by the
// window's size whatever the depth (within the margin no polygon of an
// ordinary button is cut at all).
constexpr int kClipMargin = 16;

ClipArea BoxArea(QSize box) {
  return {-kClipMargin, -kClipMargin, std::int64_t{box.width()} + kClipMargin,
          std::int64_t{box.height()} + kClipMargin};
}

}  // namespace

ButtonRegions BuildButtonRegions(const ButtonOutline& outline, const ShapeInput& in) {
  const bool bordered = in.bevel == dk3dBorder || in.bevel == dk3dBorderFlatten;
  Tpoints outer = outline.points;
  Tpoints inner = Inset(outline, outline.points, in.depth);
  Tpoints focus = Inset(outline, outline.points, (bordered ? 2LL * in.depth : in.depth) + 4);
  Tpoints innermost = Inset(outline, inner, in.depth);
  for (Tpoints* set : {&outer, &inner, &focus, &innermost}) TurnIntoBox(*set, in);

  const BevelFaces outerBevel = BevelQuads(outer, inner, outline.counts, outline.levels);
  const BevelFaces innerBevel = BevelQuads(inner, innermost, outline.counts, outline.levels);
  const ClipArea area = BoxArea(in.box);
  ButtonRegions regions;
  regions.window = OutlineToRegion(outer, outline.counts, outline.levels, area);
  regions.outline = regions.window;
  regions.innerOutline = OutlineToRegion(innermost, outline.counts, outline.levels, area);
  regions.focusOutline = OutlineToRegion(focus, outline.counts, outline.levels, area);
  regions.outerUpperLeft = QuadsRegion(outerBevel.upperLeftFaces, area);
  regions.outerLowerRight = QuadsRegion(outerBevel.lowerRightFaces, area);
  regions.innerUpperLeft = QuadsRegion(innerBevel.upperLeftFaces, area);
  regions.innerLowerRight = QuadsRegion(innerBevel.lowerRightFaces, area);
  return regions;
}

}  // namespace kestrova
