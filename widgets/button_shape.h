// The regions of a turned button: its outline, the inset outlines and the bevel faces, rotated into the
// window's box. A pure function over the region geometry.
#pragma once

#include <QRegion>
#include <QSize>

#include "widgets/button_outlines.h"
#include "widgets/button_types.h"

namespace kestrova {

// The window region and the seven regions the painter fills and frames, in
// window coordinates.
struct ButtonRegions {
  QRegion window;
  QRegion outline;
  QRegion innerOutline;
  QRegion focusOutline;
  QRegion outerUpperLeft;
  QRegion outerLowerRight;
  QRegion innerUpperLeft;
  QRegion innerLowerRight;
};

struct ShapeInput {
  int width = 0;   // ButtonWidth
  int height = 0;  // ButtonHeight
  int depth = 2;   // ButtonDepth: the bevel's width
  TIA3DKind bevel = dk3D;
  int angle = 0;  // ButtonAngle (tenths)
  QSize box;      // the rotated box (the window's size)
};

// From the unrotated outline: the inner outline (inset by depth), the focus
// outline (inset by depth + 4, or 2 depth + 4 with a bordered bevel) and the
// innermost outline (the inner one inset by depth again), all turned by the
// angle about the button's centre and centred in the box; the outer bevel
// lies between outline and inner outline, the inner bevel between inner and
// innermost. Any depth is safe; every region is clipped to the box and a
// margin of 16 pixels around it. Thread: any.
ButtonRegions BuildButtonRegions(const ButtonOutline& outline, const ShapeInput& input);

}  // namespace kestrova
