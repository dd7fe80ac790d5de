// Derived outlines, rotation, bevel faces and regions of one button shape.
#include "widgets/button_shape.h"

#include <QPolygon>

namespace kestrova {
namespace {

Tpoints Inset(const ButtonOutline& outline, Tpoints points, int distance) {
  InsetOutline(points, outline.counts, outline.levels, true, true, distance);
  return points;
}

void TurnIntoBox(Tpoints& points, const ShapeInput& in) {
  RotatePointsAbout(points, in.width / 2, in.height / 2, in.angle);
  const int dx = (in.box.width() - in.width) / 2;
  const int dy = (in.box.height() - in.height) / 2;
  for (TPoint& p : points) p = {p.x + dx, p.y + dy};
}

// The quadrilaterals of a bevel set as one region filled with the alternate
// rule across all of them (where two overlap, the overlap is left out). They
// are scanned as one polygon: each quadrilateral closed back to its first
// point, joined to the next one's first point, and the joins walked back at
// the end; every join is crossed twice and so changes nothing under the
// alternate rule.
QRegion QuadsRegion(const Tpoints& points) {
  const std::size_t quads = points.size() / 4;
  if (quads == 0) return {};
  QPolygon polygon;
  polygon.reserve(static_cast<qsizetype>(6 * quads));
  for (std::size_t q = 0; q < quads; ++q) {
    for (std::size_t k = 4 * q; k < 4 * q + 4; ++k) polygon << QPoint(points[k].x, points[k].y);
    polygon << QPoint(points[4 * q].x, points[4 * q].y);
  }
  for (std::size_t q = quads - 1; q-- > 0;) polygon << QPoint(points[4 * q].x, points[4 * q].y);
  return QRegion(polygon, Qt::OddEvenFill);
}

}  // namespace

ButtonRegions BuildButtonRegions(const ButtonOutline& outline, const ShapeInput& in) {
  const bool bordered = in.bevel == dk3dBorder || in.bevel == dk3dBorderFlatten;
  Tpoints outer = outline.points;
  Tpoints inner = Inset(outline, outline.points, in.depth);
  Tpoints focus = Inset(outline, outline.points, (bordered ? 2 * in.depth : in.depth) + 4);
  Tpoints innermost = Inset(outline, inner, in.depth);
  for (Tpoints* set : {&outer, &inner, &focus, &innermost}) TurnIntoBox(*set, in);

  const BevelFaces outerBevel = BevelQuads(outer, inner, outline.counts, outline.levels);
  const BevelFaces innerBevel = BevelQuads(inner, innermost, outline.counts, outline.levels);
  ButtonRegions regions;
  regions.window = OutlineToRegion(outer, outline.counts, outline.levels);
  regions.outline = regions.window;
  regions.innerOutline = OutlineToRegion(innermost, outline.counts, outline.levels);
  regions.focusOutline = OutlineToRegion(focus, outline.counts, outline.levels);
  regions.outerUpperLeft = QuadsRegion(outerBevel.upperLeftFaces.points);
  regions.outerLowerRight = QuadsRegion(outerBevel.lowerRightFaces.points);
  regions.innerUpperLeft = QuadsRegion(innerBevel.upperLeftFaces.points);
  regions.innerLowerRight = QuadsRegion(innerBevel.lowerRightFaces.points);
  return regions;
}

}  // namespace kestrova
