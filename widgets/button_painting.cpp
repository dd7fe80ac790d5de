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

constexpr int kGradientStep = 3;
// The lines are 3 pixels apart, their ends rounded to whole pixels: at an
// oblique angle two neighbours' centres may then lie up to 3 + 1.4 pixels
// apart, and Qt's rasteriser leaves that seam open. A 5-pixel pen closes it;
// each line still starts at its own step, so the colours keep their places.
constexpr int kGradientPenWidth = kGradientStep + 2;
constexpr QChar kAccelerator = QLatin1Char('&');

double Radians(int tenths) { return tenths * std::numbers::pi / 1800; }

TColor PixelOf(const QImage& image, int x, int y) {
  const uchar* p = image.constScanLine(y) + 3 * x;
  return RGBColor(p[0], p[1], p[2]);
}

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
  if (source.format() != QImage::Format_RGB888 || target.format() != QImage::Format_RGB888) return;
  const QRect inSource = sourceRect.intersected(source.rect());
  for (int y = inSource.top(); y <= inSource.bottom(); ++y) {
    const int ty = y + dest.y() - sourceRect.top();
    if (ty < 0 || ty >= target.height()) continue;
    for (int x = inSource.left(); x <= inSource.right(); ++x) {
      const int tx = x + dest.x() - sourceRect.left();
      if (tx < 0 || tx >= target.width()) continue;
      copy(tx, ty, PixelOf(source, x, y));
    }
  }
}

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

QPen GradientPen(TColor rgb) { return QPen(ToQColor(rgb), kGradientPenWidth, Qt::SolidLine, Qt::RoundCap); }

}  // namespace

QRegion FrameRegion(const QRegion& region) {
  const QRegion inner =
      region.translated(1, 0) & region.translated(-1, 0) & region.translated(0, 1) & region.translated(0, -1);
  return region - inner;
}

void TransparentCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect) {
  if (source.isNull()) return;
  const TColor transparent = PixelOf(source, 0, 0);
  ForEachCopiedPixel(target, dest, source, sourceRect, [&](int x, int y, TColor pixel) {
    if (pixel != transparent) SetPixelOf(target, x, y, pixel);
  });
}

void PlainCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect) {
  ForEachCopiedPixel(target, dest, source, sourceRect,
                     [&](int x, int y, TColor pixel) { SetPixelOf(target, x, y, pixel); });
}

void MergeCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect, TColor brush) {
  ForEachCopiedPixel(target, dest, source, sourceRect,
                     [&](int x, int y, TColor pixel) { SetPixelOf(target, x, y, pixel & brush & 0xFFFFFF); });
}

TColor GradientStepColor(const GradientColors& colors, int count, int index) {
  if (colors.bitmap == nullptr || colors.bitmap->isNull() || colors.bitmap->height() == 0) {
    return Tinted(BlendColor(colors.from, colors.to, count, index), colors.tint);
  }
  const QImage& bitmap = *colors.bitmap;
  const long long column = count == 0 ? 0 : static_cast<long long>(index) * bitmap.width() / count;
  const int x = static_cast<int>(std::clamp<long long>(column, 0, bitmap.width() - 1));
  const int y = colors.bitmapLine >= 0 && colors.bitmapLine < bitmap.height() ? colors.bitmapLine : 0;
  const QRgb pixel = bitmap.pixel(x, y);
  return Tinted(RGBColor(qRed(pixel), qGreen(pixel), qBlue(pixel)), colors.tint);
}

std::vector<QLine> LinearGradientLines(int width, int height, int angle) {
  const double a = Radians(angle);
  const double C = std::cos(a);
  const double S = std::sin(a);
  const double W = width;
  const double H = height;
  const int n = RoundEven((std::abs(W * S) + std::abs(H * C)) / kGradientStep);
  std::vector<QLine> lines;
  if (n < 0) return lines;
  const double L = std::sqrt(W * W + H * H);
  double x0 = 0;
  double y0 = 0;
  if (C >= 0 && S >= 0) {
    x0 = W * (1 - S * S);
    y0 = -W * S * C;
  } else if (C < 0 && S >= 0) {
    x0 = H * S * C;
    y0 = H * (1 - S * S);
  } else if (C < 0) {
    x0 = W * S * S;
    y0 = W * S * C + H;
  } else {
    x0 = W - H * S * C;
    y0 = H * (1 - C * C);
  }
  lines.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const double x = x0 + kGradientStep * i * S;
    const double y = y0 + kGradientStep * i * C;
    lines.emplace_back(RoundEven(x), RoundEven(y), RoundEven(x - L * C), RoundEven(y + L * S));
  }
  return lines;
}

int CircularGradientRings(int width, int height) {
  return RoundEven(std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height) / 2 /
                   kGradientStep);
}

TColor DrawGradient(QPainter& painter, TIAGradientKind kind, int angle, QSize face, const GradientColors& colors,
                    TColor brush) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (kind == gkLinear) {
    const std::vector<QLine> lines = LinearGradientLines(face.width(), face.height(), angle);
    const int n = static_cast<int>(lines.size()) - 1;
    for (int i = 0; i <= n; ++i) {
      painter.setPen(GradientPen(GradientStepColor(colors, n, i)));
      painter.drawLine(lines[static_cast<std::size_t>(i)]);
    }
  } else if (kind == gkCircular) {
    brush = colors.from;
    painter.setBrush(ToQColor(brush));
    const int n = CircularGradientRings(face.width(), face.height());
    const int cx = face.width() / 2;
    const int cy = face.height() / 2;
    for (int i = n; i >= 0; --i) {
      painter.setPen(GradientPen(GradientStepColor(colors, n, i)));
      const int r = kGradientStep * i;
      painter.drawEllipse(QRectF(cx - r, cy - r, 2 * r, 2 * r));
    }
  }
  painter.restore();
  return brush;
}

namespace {

// The alignments of both enumerations in ordinal order: start, centre, end, offset.
int Aligned(int ordinal, int area, int extent, int margin, int offset) {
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
static_assert(haLeft == 0 && vaTop == 0 && haCenter == 1 && vaCenter == 1 && haRight == 2 && vaBottom == 2);

}  // namespace

int AlignedStart(TIAHAlign align, int area, int extent, int margin, int offset) {
  return Aligned(align, area, extent, margin, offset);
}
int AlignedStart(TIAVAlign align, int area, int extent, int margin, int offset) {
  return Aligned(align, area, extent, margin, offset);
}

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
    if (!current.text.isEmpty() || current.startsSegment) runs.push_back(current);
    // The accelerator: the next character alone, underlined, a blank when
    // the "&" ends the caption.
    const QChar key = i + 1 < length ? caption[i + 1] : QLatin1Char(' ');
    runs.push_back(CaptionRun{QString(key), true, true});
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
  const bool anyText = std::any_of(runs.begin(), runs.end(), [](const CaptionRun& run) { return !run.text.isEmpty(); });
  return {width, anyText ? metrics.height() : 0};
}

QPoint CaptionStart(const CaptionPlacement& p) {
  const double alpha = Radians(p.fixed ? p.captionAngle - p.buttonAngle : p.captionAngle);
  const double q = p.extent.width();
  const double r = p.extent.height();
  const double sinA = std::sin(alpha);
  const double cosA = std::cos(alpha);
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
    painter.save();
    painter.setFont(runFont);
    painter.setPen(ToQColor(color));
    painter.translate(point);
    painter.rotate(-angle / 10.0);
    // The point is the top-left of the text cell; Qt draws on the baseline.
    painter.drawText(QPoint(0, metrics.ascent()), run.text);
    painter.restore();
    const int w = metrics.horizontalAdvance(run.text);
    point += QPoint(RoundEven(std::cos(gamma) * w), RoundEven(-std::sin(gamma) * w));
  }
}

}  // namespace kestrova
