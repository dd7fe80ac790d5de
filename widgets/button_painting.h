// Drawing primitives of the shaped button's face: region frames, pixel copies, gradients and the caption's
// runs and placement. The geometry parts are pure functions; the drawing parts draw with a given painter.
#pragma once

#include <QImage>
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

// Whether a copy leaves out the source's transparent colour, its pixel (0, 0).
enum class Transparency { opaque, cornerColour };

// Copies sourceRect of source to target at dest, each pixel AND brush (the
// colour a disabled single glyph is drawn in), leaving out the transparent
// colour's pixels when transparency says so. Same clipping as
// TransparentCopy.
void MergeCopy(QImage& target, QPoint dest, const QImage& source, const QRect& sourceRect, TColor brush,
               Transparency transparency);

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

// The colour of step index of count: the blend of the two colours, or the
// bitmap row's pixel changed by the tint (the tint applies to the bitmap's
// pixels only: the two colours are given already lit or shaded).
TColor GradientStepColor(const GradientColors& colors, int count, int index);

// A linear gradient over a width x height face at angle (tenths): steps
// 0..steps, each a line 3 pixels wide and length long, perpendicular to the
// direction (sin a, cos a), the first through the start corner (startX,
// startY) and each next 3 pixels further along that direction. No line when
// steps is negative.
struct LinearGradient {
  double startX = 0;
  double startY = 0;
  double sine = 0;    // sin a
  double cosine = 0;  // cos a
  double length = 0;  // the face's diagonal
  int steps = 0;
};
LinearGradient LinearGradientOf(int width, int height, int angle);

// The number of rings of a circular gradient (the outermost has index n).
int CircularGradientRings(int width, int height);

// Draws the gradient of kind (gkLinear or gkCircular) on face (24-bit), on
// the pixels of area only (all of them when area is null). The steps are
// drawn in order, each over the ones before: a pixel takes the colour of
// the last step that covers it, and keeps its own when none does.
// - gkLinear: step i covers the pixels whose centre lies within 1.5 of its
//   line (see LinearGradientOf); the steps run from 0 to n.
// - gkCircular: step i is the ring of radius 3 i (1.5 either side) about
//   (width div 2, height div 2); the rings run from the outermost, n, to 0
//   (the brush that fills the outermost first never shows between them).
// Returns the brush colour it leaves behind (the first colour for the
// circular kind, brush unchanged for the linear one). The work is one
// colour per step and one pass over the pixels drawn on.
TColor DrawGradient(QImage& face, TIAGradientKind kind, int angle, const GradientColors& colors, const QRegion* area,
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
