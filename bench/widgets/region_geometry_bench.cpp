// Region geometry speed: outlines of filled discs and of many separate islands, and the whole shape chain a
// shaped button runs on every rotation step.
#include <benchmark/benchmark.h>

#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "widgets/region_geometry.h"

namespace kestrova {
namespace {

void CountOutline(benchmark::State& state, const QRegion& region) {
  Tpoints points;
  Tintegers counts;
  Tintegers levels;
  for (auto _ : state) {
    RegionToOutline(region, points, counts, levels);
    benchmark::DoNotOptimize(points.data());
  }
  const double rectangles = region.rectCount();
  state.counters["rectangles"] = rectangles;
  state.counters["vertices"] = static_cast<double>(points.size());
  state.counters["polygons"] = static_cast<double>(counts.size());
  // Processor time per rectangle, in seconds with a prefix: 400n is 400 ns.
  state.counters["time_per_rectangle"] =
      benchmark::Counter(rectangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A filled disc of the given diameter as Qt makes it: rows of equal span share one band rectangle.
void BM_RegionToOutlineDisc(benchmark::State& state) {
  const int diameter = static_cast<int>(state.range(0));
  CountOutline(state, QRegion(0, 0, diameter, diameter, QRegion::Ellipse));
}
BENCHMARK(BM_RegionToOutlineDisc)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// A filled disc of the given diameter drawn row by row from the pixel centres, every row a band of its own:
// diameter band rectangles.
void BM_RegionToOutlineDiscByRows(benchmark::State& state) {
  const int diameter = static_cast<int>(state.range(0));
  const double radius = diameter / 2.0;
  QRegion region;
  std::vector<QRect> rows;
  for (int y = 0; y < diameter; ++y) {
    const double dy = y + 0.5 - radius;
    const int half = static_cast<int>(std::sqrt(radius * radius - dy * dy));
    rows.emplace_back(diameter / 2 - half, y, 2 * half + 1, 1);
  }
  region.setRects(rows.data(), static_cast<int>(rows.size()));
  CountOutline(state, region);
}
BENCHMARK(BM_RegionToOutlineDiscByRows)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

// A grid of side x side separate 2 x 2 squares: as many polygons as squares, whose levels are found by testing
// each polygon against the others.
void BM_RegionToOutlineIslands(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  QRegion region;
  for (int y = 0; y < side; ++y) {
    QRegion row;
    for (int x = 0; x < side; ++x) row += QRect(4 * x, 4 * y, 2, 2);
    region += row;
  }
  CountOutline(state, region);
}
BENCHMARK(BM_RegionToOutlineIslands)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

// Outlines as the button builds them, in its own coordinates (0, 0) to (width, height).
struct Shape {
  int width;
  int height;
  int depth;  // the bevel's depth
  Tpoints points;
};

// A rounded rectangle of corner radius 2 * depth, three points on each rounded corner.
Shape RoundedRectangle(int width, int height, int depth) {
  const int r = 2 * depth;
  const auto round = [](long double value) { return static_cast<int>(std::nearbyint(value)); };
  const long double pi = 3.141592653589793238L;
  const long double s[3] = {std::sin(pi / 8), std::sin(pi / 4), std::sin(3 * pi / 8)};
  const long double c[3] = {std::cos(pi / 8), std::cos(pi / 4), std::cos(3 * pi / 8)};
  Tpoints points{{r, 0}, {width - r, 0}};
  for (int i = 0; i < 3; ++i) points.push_back({width - r + round(s[i] * r), r - round(c[i] * r)});
  points.insert(points.end(), {{width, r}, {width, height - r}});
  for (int i = 0; i < 3; ++i) points.push_back({width - r + round(c[i] * r), height - r + round(s[i] * r)});
  points.insert(points.end(), {{width - r, height}, {r, height}});
  for (int i = 0; i < 3; ++i) points.push_back({r - round(s[i] * r), height - r + round(c[i] * r)});
  points.insert(points.end(), {{0, height - r}, {0, r}});
  for (int i = 0; i < 3; ++i) points.push_back({r - round(c[i] * r), r - round(s[i] * r)});
  return {width, height, depth, points};
}

// An ellipse of max(width, height) - 2 * max(2, depth) points, clockwise from the top centre.
Shape Ellipse(int width, int height, int depth) {
  const int n = std::max(8, std::max(width, height) - 2 * std::max(2, depth));
  Tpoints points;
  for (int i = 0; i < n; ++i) {
    const long double phi = 2 * 3.141592653589793238L * i / n;
    points.push_back({static_cast<int>(std::nearbyint(std::sin(phi) * width / 2 + width / 2.0L)),
                      static_cast<int>(std::nearbyint(-std::cos(phi) * height / 2 + height / 2.0L))});
  }
  return {width, height, depth, points};
}

// One rotation step: inner outline, focus outline and innermost outline by inset; the outline, its copy and
// the three insets turned about the button's centre and moved into the rotated box; the faces of the outer and
// inner bevel; and a region for each of the five outlines and the four face sets.
void RunChain(benchmark::State& state, const Shape& shape) {
  const Tintegers counts{static_cast<std::int32_t>(shape.points.size())};
  const Tintegers levels{0};
  const int depth = shape.depth;
  int angle = 0;
  std::int64_t regionRectangles = 0;
  for (auto _ : state) {
    angle = (angle + 40) % 3600;
    Tpoints outline = shape.points;
    Tpoints inner = outline;
    InsetOutline(inner, counts, levels, true, true, depth);
    Tpoints focus = outline;
    InsetOutline(focus, counts, levels, true, true, depth + 4);
    Tpoints copy;
    CopyPoints(outline, copy);
    Tpoints innermost = inner;
    InsetOutline(innermost, counts, levels, true, true, depth);

    const long double radians = angle * 3.141592653589793238L / 1800;
    const int boxWidth = static_cast<int>(
        std::nearbyint(std::abs(std::cos(radians) * shape.width) + std::abs(std::sin(radians) * shape.height)));
    const int boxHeight = static_cast<int>(
        std::nearbyint(std::abs(std::sin(radians) * shape.width) + std::abs(std::cos(radians) * shape.height)));
    for (Tpoints* set : {&outline, &focus, &inner, &copy, &innermost}) {
      RotatePointsAbout(*set, shape.width / 2, shape.height / 2, angle);
      for (TPoint& point : *set)
        point = {point.x + (boxWidth - shape.width) / 2, point.y + (boxHeight - shape.height) / 2};
    }
    const BevelFaces outerBevel = BevelQuads(outline, inner, counts, levels);
    const BevelFaces innerBevel = BevelQuads(inner, innermost, counts, levels);

    const QRegion regions[] = {
        OutlineToRegion(outline, counts, levels),
        OutlineToRegion(copy, counts, levels),
        OutlineToRegion(innermost, counts, levels),
        OutlineToRegion(focus, counts, levels),
        OutlineToRegion(outerBevel.upperLeftFaces.points, outerBevel.upperLeftFaces.counts,
                        outerBevel.upperLeftFaces.counts),
        OutlineToRegion(outerBevel.lowerRightFaces.points, outerBevel.lowerRightFaces.counts,
                        outerBevel.lowerRightFaces.counts),
        OutlineToRegion(innerBevel.upperLeftFaces.points, innerBevel.upperLeftFaces.counts,
                        innerBevel.upperLeftFaces.counts),
        OutlineToRegion(innerBevel.lowerRightFaces.points, innerBevel.lowerRightFaces.counts,
                        innerBevel.lowerRightFaces.counts),
    };
    for (const QRegion& region : regions) regionRectangles += region.rectCount();
    benchmark::DoNotOptimize(regions);
  }
  state.counters["outline_points"] = static_cast<double>(shape.points.size());
  state.counters["region_rectangles"] =
      benchmark::Counter(static_cast<double>(regionRectangles), benchmark::Counter::kAvgIterations);
}

void BM_RotationStepRoundedRectangle85x25(benchmark::State& state) { RunChain(state, RoundedRectangle(85, 25, 2)); }
BENCHMARK(BM_RotationStepRoundedRectangle85x25)->Unit(benchmark::kMicrosecond);

void BM_RotationStepEllipse300x300(benchmark::State& state) { RunChain(state, Ellipse(300, 300, 2)); }
BENCHMARK(BM_RotationStepEllipse300x300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrova

BENCHMARK_MAIN();
