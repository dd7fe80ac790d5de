// Where a rotated button stands: angle normalisation, the rotated box, the window position that keeps the
// rotation point in place, and the sizes after a resize from outside. Pure functions.
#pragma once

#include <QPoint>
#include <QSize>

#include "widgets/rotation/rotation_step.h"

namespace kestrova {

// The axis-aligned box of a width x height button turned by angle (tenths):
// Round(|cos a W| + |sin a H|) x Round(|sin a W| + |cos a H|).
QSize RotatedBox(int width, int height, int angle);

// What the window placement depends on.
struct Placement {
  QPoint windowPos;  // the window's top-left for the old angle
  int width = 0;     // ButtonWidth
  int height = 0;    // ButtonHeight
  int angle = 0;     // the new ButtonAngle (tenths)
  int change = 0;    // the angle change not yet applied to the position
  QPoint pivot;      // the rotation point, in button coordinates
};

// The window's top-left for the new angle: the pivot keeps its place on the
// parent while the box changes (each term rounded separately, halves to
// even); with no change the position stays.
QPoint RotatedWindowPos(const Placement& placement);

// The button after its window was resized from outside to windowSize at
// angle: the button's own size and the box the window should take.
struct OutsideResize {
  int buttonWidth;
  int buttonHeight;
  QSize box;
  // The window must be moved and resized to the box (an oblique angle: the
  // box was scaled from the button, not taken from the window).
  bool placeWindow;
};

// At 0 or 180 degrees the window's size is the button's, at +-90 degrees
// turned; otherwise the button is scaled by the larger of the two ratios
// window / rotated box, so that its box covers the window.
OutsideResize ResizeFromOutside(QSize windowSize, int width, int height, int angle);

}  // namespace kestrova
