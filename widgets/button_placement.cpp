// Rotation geometry of the button window: normalised angles, rotated boxes and window placement.
#include "widgets/button_placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "widgets/button_outlines.h"

namespace kestrova {
namespace {

// Below this a sine or cosine counts as zero (a right angle).
constexpr double kRightAngleTolerance = 1e-5;

double Radians(long long tenths) { return static_cast<double>(tenths) * std::numbers::pi / 1800; }

}  // namespace

QSize RotatedBox(int width, int height, int angle) {
  const double a = Radians(angle);
  return {RoundEven(std::abs(std::cos(a) * width) + std::abs(std::sin(a) * height)),
          RoundEven(std::abs(std::sin(a) * width) + std::abs(std::cos(a) * height))};
}

QPoint RotatedWindowPos(const Placement& p) {
  const double a = Radians(p.angle);
  const double b = Radians(static_cast<long long>(p.angle) - p.change);
  const double w = p.width;
  const double h = p.height;
  const double px = p.pivot.x();
  const double py = p.pivot.y();
  // The box's growth beyond the button at an angle, and the pivot's offset
  // from the box centre at that angle.
  auto growY = [&](double t) { return std::abs(std::sin(t) * w) / 2 + std::abs(std::cos(t) * h) / 2 - h / 2; };
  auto growX = [&](double t) { return std::abs(std::sin(t) * h) / 2 + std::abs(std::cos(t) * w) / 2 - w / 2; };
  auto pivotY = [&](double t) { return std::cos(t) * (h / 2 - py) + std::sin(t) * (px - w / 2); };
  auto pivotX = [&](double t) { return std::sin(t) * (h / 2 - py) + std::cos(t) * (w / 2 - px); };
  const int top =
      p.windowPos.y() + RoundEven(growY(b)) + RoundEven(pivotY(a)) - RoundEven(growY(a)) - RoundEven(pivotY(b));
  const int left =
      p.windowPos.x() + RoundEven(growX(b)) + RoundEven(pivotX(a)) - RoundEven(growX(a)) - RoundEven(pivotX(b));
  return {left, top};
}

OutsideResize ResizeFromOutside(QSize windowSize, int width, int height, int angle) {
  const double a = Radians(angle);
  const double s = std::abs(std::sin(a));
  const double c = std::abs(std::cos(a));
  if (s < kRightAngleTolerance) return {windowSize.width(), windowSize.height(), windowSize, false};
  if (c < kRightAngleTolerance) return {windowSize.height(), windowSize.width(), windowSize, false};
  const double bw = c * width + s * height;
  const double bh = s * width + c * height;
  const double f = bw >= 1 && bh >= 1 ? std::max(windowSize.width() / bw, windowSize.height() / bh) : 1.0;
  return {RoundEven(width * f), RoundEven(height * f), QSize(RoundEven(bw * f), RoundEven(bh * f)), true};
}

}  // namespace kestrova
