// Fuzz target: the region geometry on region shapes, on arbitrary rectangle lists and on arbitrary outline
// arrays.
//
// Input layout: byte 0 picks the case, the rest is read through FuzzedDataProvider.
// - Case 0: rectangles with even coordinates united into a region. Its outline must give the region back
//   and every vertex must lie on the region's boundary; the outline is then inset, rotated and cut into
//   bevel faces, and those become regions.
// - Case 1: any rectangles, overlapping or inside out, traced as if a region had listed them, then thinned,
//   inset and cut into faces.
// - Case 2: any outline arrays (counts and levels may not fit the points) through every outline routine;
//   malformed arrays must be refused with std::invalid_argument.
#include <fuzzer/FuzzedDataProvider.h>

#include <QRect>
#include <QRegion>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "widgets/region_geometry.h"

namespace {

using namespace kestrova;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "region geometry broken: %s\n", what);
  std::abort();
}

// Inset, rotation, faces and regions of an outline whose coordinates stay small enough for regions.
void Transform(FuzzedDataProvider& data, const Tpoints& points, const Tintegers& counts, const Tintegers& levels,
               bool makeRegions) {
  Tpoints inner = points;
  InsetOutline(inner, counts, levels, data.ConsumeBool(), data.ConsumeBool(), data.ConsumeIntegralInRange(-20, 20));
  const BevelFaces faces = BevelQuads(points, inner, counts, levels);
  if (faces.lowerRightFaces.counts.size() + faces.upperLeftFaces.counts.size() != points.size()) {
    Fail("one face per edge");
  }
  const int angle = data.ConsumeIntegralInRange(-3600, 3600);
  Tpoints turned = inner;
  RotatePointsAbout(turned, data.ConsumeIntegralInRange(-100, 100), data.ConsumeIntegralInRange(-100, 100), angle);
  Tpoints thinned = points;
  Tintegers thinnedCounts = counts;
  Tintegers thinnedLevels = levels;
  ThinOutline(thinned, thinnedCounts, thinnedLevels, data.ConsumeIntegralInRange(-3, 10));
  if (!makeRegions) return;
  (void)OutlineToRegion(turned, counts, levels);
  (void)OutlineToRegion(faces.lowerRightFaces.points, faces.lowerRightFaces.counts, faces.lowerRightFaces.counts);
  (void)OutlineToRegion(thinned, thinnedCounts, thinnedLevels);
}

void RegionShapes(FuzzedDataProvider& data) {
  QRegion region;
  const int count = data.ConsumeIntegralInRange(1, 24);
  for (int i = 0; i < count; ++i) {
    const int left = 2 * data.ConsumeIntegralInRange(-20, 20);
    const int top = 2 * data.ConsumeIntegralInRange(-20, 20);
    const int width = 2 * data.ConsumeIntegralInRange(1, 12);
    const int height = 2 * data.ConsumeIntegralInRange(1, 12);
    if (data.ConsumeBool()) {
      region += QRect(left, top, width, height);
    } else {
      region -= QRect(left, top, width, height);
    }
  }
  if (region.isEmpty()) return;
  Tpoints points;
  Tintegers counts;
  Tintegers levels;
  RegionToOutline(region, points, counts, levels);
  if (OutlineToRegion(points, counts, levels) != region) Fail("the outline does not give the region back");
  for (const TPoint vertex : points) {
    int filled = 0;
    for (const QPoint pixel : {QPoint(vertex.x - 1, vertex.y - 1), QPoint(vertex.x, vertex.y - 1),
                               QPoint(vertex.x - 1, vertex.y), QPoint(vertex.x, vertex.y)}) {
      filled += region.contains(pixel) ? 1 : 0;
    }
    if (filled == 0 || filled == 4) Fail("a vertex off the region's boundary");
  }
  Transform(data, points, counts, levels, true);
}

void AnyRectangles(FuzzedDataProvider& data) {
  const bool wide = data.ConsumeBool();
  const auto coordinate = [&] {
    return wide ? data.ConsumeIntegral<std::int32_t>() : data.ConsumeIntegralInRange<std::int32_t>(-30, 30);
  };
  std::vector<RegionRectangle> rectangles(data.ConsumeIntegralInRange(1, 64));
  for (RegionRectangle& r : rectangles) r = {coordinate(), coordinate(), coordinate(), coordinate()};
  Tpoints points;
  Tintegers counts;
  Tintegers levels;
  RectanglesToOutline(rectangles, points, counts, levels);
  std::size_t total = 0;
  for (const std::int32_t n : counts) {
    if (n < 1) Fail("an empty polygon");
    total += static_cast<std::size_t>(n);
  }
  if (total != points.size() || levels.size() != counts.size()) Fail("the outline arrays do not fit together");
  Transform(data, points, counts, levels, !wide);
}

void AnyOutline(FuzzedDataProvider& data) {
  const int range = data.PickValueInArray({50, 2000, std::numeric_limits<std::int32_t>::max()});
  Tintegers counts(data.ConsumeIntegralInRange(0, 6));
  for (std::int32_t& n : counts) n = data.ConsumeIntegralInRange(-2, 12);
  Tintegers levels(data.ConsumeIntegralInRange<std::size_t>(0, 7));
  for (std::int32_t& level : levels) level = data.ConsumeIntegralInRange(-3, 5);
  Tpoints points(data.ConsumeIntegralInRange(0, 60));
  for (TPoint& point : points) {
    point = {data.ConsumeIntegralInRange(-range, range), data.ConsumeIntegralInRange(-range, range)};
  }
  const TPoint probe{data.ConsumeIntegralInRange(-range, range), data.ConsumeIntegralInRange(-range, range)};
  (void)PolygonStrictlyContains(points, probe);
  Tpoints turned = points;
  RotatePoints(turned, data.ConsumeIntegral<int>());
  RotatePointsAbout(turned, data.ConsumeIntegral<int>(), data.ConsumeIntegral<int>(), data.ConsumeIntegral<int>());
  try {
    Tpoints inner = points;
    InsetOutline(inner, counts, levels, data.ConsumeBool(), data.ConsumeBool(), data.ConsumeIntegral<int>());
    (void)BevelQuads(points, inner, counts, levels);
    Tpoints thinned = points;
    Tintegers thinnedCounts = counts;
    Tintegers thinnedLevels = levels;
    ThinOutline(thinned, thinnedCounts, thinnedLevels, data.ConsumeIntegral<int>());
    // A region of slanted edges the height of the whole clipping square takes Qt seconds, so far outlines
    // go into regions only as upright rectangles.
    bool near = true;
    for (const TPoint point : inner)
      near = near && std::abs(std::int64_t{point.x}) <= 4096 && std::abs(std::int64_t{point.y}) <= 4096;
    if (near) (void)OutlineToRegion(inner, counts, levels);
    const TPoint corner{data.ConsumeIntegral<std::int32_t>(), data.ConsumeIntegral<std::int32_t>()};
    const TPoint opposite{data.ConsumeIntegral<std::int32_t>(), data.ConsumeIntegral<std::int32_t>()};
    const QRegion box = OutlineToRegion({corner, {opposite.x, corner.y}, opposite, {corner.x, opposite.y}}, {4}, {0});
    if (!box.subtracted(QRegion(-16384, -16384, 32768, 32768)).isEmpty()) {
      Fail("a region beyond the clipping square");
    }
  } catch (const std::invalid_argument&) {
    // Refused: the arrays do not fit together.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 1) return 0;
  FuzzedDataProvider data(input + 1, size - 1);
  switch (input[0] % 3) {
    case 0:
      RegionShapes(data);
      break;
    case 1:
      AnyRectangles(data);
      break;
    default:
      AnyOutline(data);
      break;
  }
  return 0;
}
