// Face drawing primitives: region frames, transparent and merged copies, gradients and captions.
#include "widgets/button_painting.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "widgets/button_colors.h"
#include "widgets/button_outlines.h"

namespace kestrova {
namespace {

// The steps of a gradient are 3 pixels apart and 3 pixels wide, so that
// together they cover the face without a seam.
constexpr int kGradientStep = 3;
// Half a step's width, 1.5 pixels: a pixel centre within this distance of a step's line or ring
// belongs to that step.
constexpr double kHalfStepWidth = kGradientStep / 2.0;
constexpr QChar kAccelerator = QLatin1Char('&');

// Angles come in tenths of a degree, so 1800 tenths is pi; for example 900 gives pi / 2.
double Radians(int tenths) { return tenths * std::numbers::pi / 1800; }

// Reads one pixel from a Format_RGB888 image, three bytes per pixel in red, green, blue order; the
// caller keeps x and y inside the image.
TColor PixelOf(const QImage& image, int x, int y) {
  const uchar* p = image.constScanLine(y) + 3 * x;
  return RGBColor(p[0], p[1], p[2]);
}

// Writes one pixel in the same three-byte layout that PixelOf reads, keeping only the low byte of
// each channel.
void SetPixelOf(QImage& image, int x, int y, TColor rgb) {
  uchar* p = image.scanLine(y) + 3 * x;
  p[0] = static_cast<uchar>(RedOf(rgb));
  p[1] = static_cast<uchar>(GreenOf(rgb));
  p[2] = static_cast<uchar>(BlueOf(rgb));
}

// Calls copy(target x, target y, source pixel) for every pixel of sourceRect
// that lies inside both images.
template <typename Copy>
void ForEachCopiedPixel(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect, Copy copy) {
  // Either image in any other format makes the copy do nothing at all.
  if (source.format() != QImage::Format_RGB888 || target.format() != QImage::Format_RGB888) return;
  // Only the part of sourceRect inside source is walked; each pixel moves by dest minus
  // sourceRect's top-left, so with sourceRect at (2, 3) and dest (10, 10), source pixel (2, 3)
  // lands on (10, 10).
  const QRect inSource = sourceRect.intersected(source.rect());
  for (int y = inSource.top(); y <= inSource.bottom(); ++y) {
    const int ty = y + dest.y() - sourceRect.top();
    // Target rows and columns outside the target are skipped one by one, so a negative dest still
    // copies the part that lands inside.
    if (ty < 0 || ty >= target.height()) continue;
    for (int x = inSource.left(); x <= inSource.right(); ++x) {
      const int tx = x + dest.x() - sourceRect.left();
      if (tx < 0 || tx >= target.width()) continue;
      copy(tx, ty, PixelOf(source, x, y));
    }
  }
}

// The disabled tint lightens twice, and the plain tint returns the colour unchanged.
TColor Tinted(TColor rgb, GradientTint tint) {
  switch (tint) {
    case GradientTint::shaded:
      return Darker(rgb);
    case GradientTint::lit:
      return Lighter(rgb);
    case GradientTint::disabled:
      return Lighter(Lighter(rgb));
    case GradientTint::plain:
      break;
  }
  return rgb;
}

// Calls draw(x, y) for every pixel of face within area (all of them when
// area is null), row by row.
template <typename Draw>
void ForEachPixelOf(const QImage& face, const QRegion* area, Draw draw) {
  const auto span = [&](const QRect& rect) {
    const QRect inFace = rect.intersected(face.rect());
    for (int y = inFace.top(); y <= inFace.bottom(); ++y) {
      for (int x = inFace.left(); x <= inFace.right(); ++x) draw(x, y);
    }
  };
  if (area == nullptr) {
    span(face.rect());
  } else {
    // A QRegion's rectangles do not overlap, so each pixel of area is drawn once.
    for (const QRect& rect : *area) span(rect);
  }
}

// The colours of steps 0..count.
std::vector<TColor> StepColors(const GradientColors& colors, int count) {
  // There are count + 1 entries, one for each step 0 to count, so count must not be negative.
  std::vector<TColor> steps(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i <= count; ++i) steps[static_cast<std::size_t>(i)] = GradientStepColor(colors, count, i);
  return steps;
}

}  // namespace

QRegion FrameRegion(const QRegion& region) {
  // A pixel lies in all four shifted copies only if its left, right, upper and lower neighbours
  // are all in region; removing those pixels leaves the one-pixel border.
  const QRegion inner =
      region.translated(1, 0) & region.translated(-1, 0) & region.translated(0, 1) & region.translated(0, -1);
  return region - inner;
}

void TransparentCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect) {
  if (source.isNull()) return;
  // The transparent colour is always source's top-left pixel, wherever sourceRect lies.
  const TColor transparent = PixelOf(source, 0, 0);
  ForEachCopiedPixel(target, dest, source, sourceRect, [&](int x, int y, TColor pixel) {
    if (pixel != transparent) SetPixelOf(target, x, y, pixel);
  });
}

void PlainCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect) {
  ForEachCopiedPixel(target, dest, source, sourceRect,
                     [&](int x, int y, TColor pixel) { SetPixelOf(target, x, y, pixel); });
}

void MergeCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect, TColor brush,
               Transparency transparency) {
  if (source.isNull()) return;
  const TColor transparent = PixelOf(source, 0, 0);
  // With Transparency::opaque every pixel is copied, the corner colour included.
  const bool skipTransparent = transparency == Transparency::cornerColour;
  ForEachCopiedPixel(target, dest, source, sourceRect, [&](int x, int y, TColor pixel) {
    // Each channel is masked by brush, so 0xFFFFFF and brush 0x808080 give 0x808080; the final
    // mask drops any bits above the low 24.
    if (!skipTransparent || pixel != transparent) SetPixelOf(target, x, y, pixel & brush & 0xFFFFFF);
  });
}

TColor GradientStepColor(const GradientColors& colors, int count, int index) {
  // Without a usable bitmap, the step is the blend of from and to at index out of count.
  if (colors.bitmap == nullptr || colors.bitmap->isNull() || colors.bitmap->height() == 0) {
    return BlendColor(colors.from, colors.to, count, index);
  }
  const QImage& bitmap = *colors.bitmap;
  // The column scales index across the bitmap's width, computed in 64 bits. With width 100 and
  // count 10, index 10 gives 100, which the clamp turns into column 99; a count of 0 always gives
  // column 0.
  const long long column = count == 0 ? 0 : static_cast<long long>(index) * bitmap.width() / count;
  const int x = static_cast<int>(std::clamp<long long>(column, 0, bitmap.width() - 1));
  // A bitmapLine outside the bitmap falls back to row 0.
  const int y = colors.bitmapLine >= 0 && colors.bitmapLine < bitmap.height() ? colors.bitmapLine : 0;
  const QRgb pixel = bitmap.pixel(x, y);
  return Tinted(RGBColor(qRed(pixel), qGreen(pixel), qBlue(pixel)), colors.tint);
}

LinearGradient LinearGradientOf(int width, int height, int angle) {
  const double a = Radians(angle);
  const double C = std::cos(a);
  const double S = std::sin(a);
  const double W = width;
  const double H = height;
  LinearGradient gradient;
  gradient.sine = S;
  gradient.cosine = C;
  // The face's extent along the direction (sin a, cos a) is |W S| + |H C|, cut into 3-pixel steps.
  // At angle 0 with a 100 x 30 face, that is 30 / 3 = 10, so the steps run 0 to 10.
  gradient.steps = RoundEven((std::abs(W * S) + std::abs(H * C)) / kGradientStep);
  // The diagonal bounds how far along a line (s) any face pixel can lie.
  gradient.length = std::sqrt(W * W + H * H);
  // Each branch picks the start corner for its quadrant. At angle 0 the start is (W, 0), so t = y
  // + 0.5 and s = W - x - 0.5, which puts every face pixel at t >= 0 and 0 <= s <= length.
  if (C >= 0 && S >= 0) {
    gradient.startX = W * (1 - S * S);
    gradient.startY = -W * S * C;
  } else if (C < 0 && S >= 0) {
    gradient.startX = H * S * C;
    gradient.startY = H * (1 - S * S);
  } else if (C < 0) {
    gradient.startX = W * S * S;
    gradient.startY = W * S * C + H;
  } else {
    gradient.startX = W - H * S * C;
    gradient.startY = H * (1 - C * C);
  }
  return gradient;
}

// The rings cover half the diagonal in 3-pixel steps; a 100 x 30 face gives sqrt(10900) / 2 / 3 =
// 17.4, rounded to 17.
int CircularGradientRings(int width, int height) {
  return RoundEven(std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height) / 2 /
                   kGradientStep);
}

TColor DrawGradient(QImage& face, TIAGradientKind kind, int angle, const GradientColors& colors, const QRegion* area,
                    TColor brush) {
  // A face in another format is left untouched, and brush comes back unchanged.
  if (face.format() != QImage::Format_RGB888) return brush;
  if (kind == gkLinear) {
    const LinearGradient g = LinearGradientOf(face.width(), face.height(), angle);
    if (g.steps < 0) return brush;
    const std::vector<TColor> steps = StepColors(colors, g.steps);
    ForEachPixelOf(face, area, [&](int x, int y) {
      // The pixel's centre across the lines (t) and along them (s).
      const double dx = x + 0.5 - g.startX;
      const double dy = y + 0.5 - g.startY;
      const double t = dx * g.sine + dy * g.cosine;
      const double s = dy * g.sine - dx * g.cosine;
      // The last line within 1.5 of the centre: the highest step i with 3 i <= t + 1.5.
      const double i = std::floor((t + kHalfStepWidth) / kGradientStep);
      // Pixels before step 0, after the last step or beyond either end of the lines keep their
      // colour.
      if (i < 0 || i > g.steps || s < 0 || s > g.length) return;
      SetPixelOf(face, x, y, steps[static_cast<std::size_t>(i)]);
    });
  } else if (kind == gkCircular) {
    brush = colors.from;
    const int n = CircularGradientRings(face.width(), face.height());
    const std::vector<TColor> steps = StepColors(colors, n);
    // The integer division comes before the conversion, so a face 5 wide has its centre at x = 2,
    // not 2.5.
    const double cx = face.width() / 2;
    const double cy = face.height() / 2;
    ForEachPixelOf(face, area, [&](int x, int y) {
      const double rho = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // The innermost ring within 1.5 of the centre: the lowest step i with
      // 3 i >= rho - 1.5. The rings leave no gap, so the brush filling the
      // outermost one never shows.
      const double i = std::max(0.0, std::ceil((rho - kHalfStepWidth) / kGradientStep));
      // Pixels beyond ring n keep whatever colour the face already had.
      if (i <= n) SetPixelOf(face, x, y, steps[static_cast<std::size_t>(i)]);
    });
  }
  return brush;
}

namespace {

// The alignments of both enumerations in ordinal order: start, centre, end, offset.
int Aligned(int ordinal, int area, int extent, int margin, int offset) {
  // Centring uses integer division, which truncates toward zero, so an extent larger than the area
  // starts before 0: area 10 and extent 15 give -2. Any ordinal from 3 up uses offset.
  switch (ordinal) {
    case 0:
      return margin;
    case 1:
      return (area - extent) / 2;
    case 2:
      return area - margin - extent;
    default:
      return offset;
  }
}
// Both enumerations share one switch on their ordinals, which only holds while their values match.
static_assert(haLeft == 0 && vaTop == 0 && haCenter == 1 && vaCenter == 1 && haRight == 2 && vaBottom == 2);

}  // namespace

int AlignedStart(TIAHAlign align, int area, int extent, int margin, int offset) {
  return Aligned(align, area, extent, margin, offset);
}
int AlignedStart(TIAVAlign align, int area, int extent, int margin, int offset) {
  return Aligned(align, area, extent, margin, offset);
}

// "Save &As" gives the runs "Save ", an underlined "A" and "s"; "a&&b" gives the single run "a&b".
// An empty caption gives no runs.
std::vector<CaptionRun> CaptionRuns(const QString& caption) {
  std::vector<CaptionRun> runs;
  CaptionRun current;
  const qsizetype length = caption.size();
  for (qsizetype i = 0; i < length; ++i) {
    const QChar c = caption[i];
    if (c != kAccelerator) {
      current.text += c;
      continue;
    }
    if (i + 1 < length && caption[i + 1] == kAccelerator) {
      current.text += kAccelerator;
      ++i;
      continue;
    }
    // The text gathered so far is closed off as its own run before the accelerator's run.
    if (!current.text.isEmpty() || current.startsSegment) runs.push_back(current);
    // The accelerator: the next character alone, underlined, a blank when
    // the "&" ends the caption.
    const QChar key = i + 1 < length ? caption[i + 1] : QLatin1Char(' ');
    // The accelerator run is underlined and starts a new segment, so CaptionExtent measures the
    // text after it separately.
    runs.push_back(CaptionRun{QString(key), true, true});
    // This skips the key character, which has already gone into its own run.
    ++i;
    current = CaptionRun{};
  }
  if (!current.text.isEmpty()) runs.push_back(current);
  return runs;
}

QSize CaptionExtent(const std::vector<CaptionRun>& runs, const QFont& font) {
  const QFontMetrics metrics(font);
  int width = 0;
  QString segment;
  for (const CaptionRun& run : runs) {
    if (run.startsSegment) {
      width += metrics.horizontalAdvance(segment);
      segment.clear();
    }
    segment += run.text;
  }
  width += metrics.horizontalAdvance(segment);
  // With no text in any run, the height is 0.
  const bool anyText = std::any_of(runs.begin(), runs.end(), [](const CaptionRun& run) { return !run.text.isEmpty(); });
  return {width, anyText ? metrics.height() : 0};
}

QPoint CaptionStart(const CaptionPlacement& p) {
  // A fixed caption is laid out in the button's frame with its angle relative to the button, then
  // turned with the button below.
  const double alpha = Radians(p.fixed ? p.captionAngle - p.buttonAngle : p.captionAngle);
  const double q = p.extent.width();
  const double r = p.extent.height();
  const double sinA = std::sin(alpha);
  const double cosA = std::cos(alpha);
  // bw and bh form the box of the caption turned by alpha, and origin is the text's top-left
  // inside that box. At alpha 0 the origin is (0, 0); at 90 degrees it is (0, q), since text
  // rising upward starts at the box's lower left.
  const int bw = RoundEven(std::abs(sinA) * r + std::abs(cosA) * q);
  const int bh = RoundEven(std::abs(cosA) * r + std::abs(sinA) * q);
  QPoint origin;
  if (sinA > 0 && cosA > 0) {
    origin = {0, RoundEven(std::abs(sinA) * q)};
  } else if (sinA > 0) {
    origin = {RoundEven(std::abs(cosA) * q), bh};
  } else if (cosA > 0) {
    origin = {RoundEven(std::abs(sinA) * r), 0};
  } else {
    origin = {bw, RoundEven(std::abs(cosA) * r)};
  }
  const QSize area = p.fixed ? p.button : p.window;
  // The margin keeps the caption clear of the bevel: depth + 4 from the start or end edge.
  const int bx = AlignedStart(p.hAlign, area.width(), bw, p.depth + 4, p.offset.x());
  const int by = AlignedStart(p.vAlign, area.height(), bh, p.depth + 4, p.offset.y());
  const QPoint start(bx + origin.x(), by + origin.y());
  if (!p.fixed) return start;
  // Turn the start with the button about the button's centre.
  const double beta = Radians(p.buttonAngle);
  const double cosB = std::cos(beta);
  const double sinB = std::sin(beta);
  const double halfW = p.button.width() / 2.0;
  const double halfH = p.button.height() / 2.0;
  // Each term is rounded separately; the button's centre is mapped onto the window's centre.
  return {
      p.window.width() / 2 + RoundEven(cosB * start.x() + sinB * start.y()) - RoundEven(cosB * halfW + sinB * halfH),
      p.window.height() / 2 + RoundEven(cosB * start.y() - sinB * start.x()) - RoundEven(cosB * halfH - sinB * halfW)};
}

void DrawCaptionRuns(QPainter& painter, const std::vector<CaptionRun>& runs, QPoint start, int angle, const QFont& font,
                     TColor color) {
  const double gamma = Radians(angle);
  QPoint point = start;
  for (const CaptionRun& run : runs) {
    QFont runFont = font;
    runFont.setUnderline(run.underlined);
    const QFontMetrics metrics(runFont);
    // Saving and restoring keeps each run's font, pen and transform from reaching the next run or
    // the caller's painter.
    painter.save();
    painter.setFont(runFont);
    painter.setPen(ToQColor(color));
    painter.translate(point);
    // Qt turns clockwise for positive degrees on a y-down surface, so the angle is negated to turn
    // the text counter-clockwise.
    painter.rotate(-angle / 10.0);
    // The point is the top-left of the text cell; Qt draws on the baseline.
    painter.drawText(QPoint(0, metrics.ascent()), run.text);
    painter.restore();
    const int w = metrics.horizontalAdvance(run.text);
    // The pen moves by the run's unrotated width along the baseline direction (cos, -sin), which
    // matches the counter-clockwise turn.
    point += QPoint(RoundEven(std::cos(gamma) * w), RoundEven(-std::sin(gamma) * w));
  }
}

}  // namespace kestrova
