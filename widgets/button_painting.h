// Drawing primitives of the shaped button's face: region frames, pixel copies, gradients and the caption's
// runs and placement. The geometry parts are pure functions; the drawing parts draw with a given painter.
#pragma once

#include <QImage>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <vector>

#include "widgets/button_types.h"

class QFont;
class QPainter;

namespace kestrova {

// The pixels of region that lie on its border: those with a 4-neighbour
// outside the region (a frame one pixel wide and high).
QRegion FrameRegion(const QRegion& region);

// Copies the pixels of sourceRect of source (both 24-bit RGB) to target at
// dest, except those equal to source's pixel (0, 0), the transparent colour.
// Stops at the edges of both images and skips negative positions.
void TransparentCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect);

// Copies sourceRect of source to target at dest, clipped like TransparentCopy.
void PlainCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect);

// Copies sourceRect of source to target at dest, each pixel AND brush (the
// colour a disabled single glyph is drawn in). Same clipping as
// TransparentCopy.
void MergeCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect, TColor brush);

// How a gradient's colour of one step is changed.
enum class GradientTint { shaded = -1, plain = 0, lit = 1, disabled = 2 };

// The two colours (RGB) of a gradient, or the bitmap row that replaces them.
struct GradientColors {
  TColor from = 0;
  TColor to = 0;
  GradientTint tint = GradientTint::plain;
  const QImage* bitmap = nullptr;  // used when not null and not empty
  int bitmapLine = 0;
};

// The colour of step index of count.
TColor GradientStepColor(const GradientColors& colors, int count, int index);

// The lines of a linear gradient over a width x height face at angle
// (tenths): 3 pixels apart, perpendicular to the angle's direction, the
// first at the start corner. Empty when the count comes out negative.
std::vector<QLine> LinearGradientLines(int width, int height, int angle);

// The number of rings of a circular gradient (the outermost has index n).
int CircularGradientRings(int width, int height);

// Draws the gradient of kind (gkLinear or gkCircular) over the whole face
// with a wide pen. Returns the brush colour it leaves behind (the
// first colour for the circular kind), or nothing changed: brush.
TColor DrawGradient(QPainter& painter, TIAGradientKind kind, int angle, QSize face, const GradientColors& colors,
                    TColor brush);

// Where something extent long starts along one side of area: margin from the
// start (haLeft, vaTop), centred ((area - extent) div 2), margin from the end
// (haRight, vaBottom), or at offset (haNone, vaNone).
int AlignedStart(TIAHAlign align, int area, int extent, int margin, int offset);
int AlignedStart(TIAVAlign align, int area, int extent, int margin, int offset);

// A piece of a caption as drawn: "&" marks the next character as the
// accelerator (underlined, the "&" itself not drawn; a final "&" underlines a
// blank), "&&" draws one "&".
struct CaptionRun {
  QString text;
  bool underlined = false;
  // The run begins a new measured segment (text after a single "&").
  bool startsSegment = false;
};

std::vector<CaptionRun> CaptionRuns(const QString& caption);

// The caption's measured size: the sum of its segments' widths and the
// height of the first segment that has one.
QSize CaptionExtent(const std::vector<CaptionRun>& runs, const QFont& font);

// What places a caption on the face.
struct CaptionPlacement {
  QSize extent;          // from CaptionExtent
  int captionAngle = 0;  // CaptionAngle (tenths)
  int buttonAngle = 0;   // ButtonAngle (tenths)
  bool fixed = false;    // CaptionFixed
  TIAHAlign hAlign = haCenter;
  TIAVAlign vAlign = vaCenter;
  QPoint offset;  // CaptionLeft, CaptionTop (used by haNone, vaNone)
  int depth = 2;  // ButtonDepth
  QSize window;   // the window's size (BoxWidth x BoxHeight)
  QSize button;   // ButtonWidth x ButtonHeight
};

// The point where the caption's first run starts (its top-left corner,
// before the run is turned by the caption angle).
QPoint CaptionStart(const CaptionPlacement& placement);

// Draws runs from start turned by angle (tenths) in color with font; each run
// is measured unrotated and the pen then moves along the baseline.
void DrawCaptionRuns(QPainter& painter, const std::vector<CaptionRun>& runs, QPoint start, int angle, const QFont& font,
                     TColor color);

}  // namespace kestrova
