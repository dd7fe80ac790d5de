// The shaped button's properties: each setter stores its value and renders
// the face again or rebuilds the shape, as the value asks.
#include <cmath>

#include "widgets/dorovi_button.h"
#include "widgets/region_record.h"
#include "widgets/rotation/ia_rotate_timer.h"
#include "widgets/rotation/rotation_step.h"

namespace kestrova {
namespace {

// Stores value in field; whether that changed it.
template <typename T>
bool Changes(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// The picture in 24-bit colour; none for an empty one.
QImage As24Bit(const QImage& source) {
  if (source.isNull() || source.height() == 0) return QImage();
  return source.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

void TDOroviButton::Invalidate() {
  ApplyPendingMask();
  update();
}

void TDOroviButton::Rerender() {
  RenderFace();
  Invalidate();
}

void TDOroviButton::Reshape() {
  RebuildShape();
  Invalidate();
}

// The change is taken in long long so subtracting two ints cannot overflow before NormalizeAngle;
// for example, value 30 with buttonAngle_ 350 passes -320 to it, and the same change is stored as
// pendingAngleChange_.
void TDOroviButton::SetButtonAngle(int value) {
  if (value == buttonAngle_) return;
  const int change = NormalizeAngle(static_cast<long long>(value) - buttonAngle_);
  pendingAngleChange_ = change;
  // A fixed caption, and likewise a fixed gradient, is turned by the same change as the button, so
  // both keep their angle relative to the button.
  if (captionFixed_) captionAngle_ = NormalizeAngle(static_cast<long long>(captionAngle_) + change);
  if (gradientFixed_) gradientAngle_ = NormalizeAngle(static_cast<long long>(gradientAngle_) + change);
  buttonAngle_ = NormalizeAngle(value);
  UpdateBox();
  // The old footprint is taken before RebuildShape replaces the mask: the mask when there is one,
  // else the whole rect(), moved into parent coordinates by pos().
  const QRegion oldFootprint = (mask().isEmpty() ? QRegion(rect()) : mask()).translated(pos());
  RebuildShape();
  // Uncover what the old footprint leaves bare on the parent.
  if (QWidget* parent = parentWidget()) {
    // Only the part of the old footprint that the new window region at newWindowPos_ does not
    // cover is repainted on the parent.
    parent->update(oldFootprint - WindowRegion().translated(newWindowPos_));
  }
  // The window moves only after the parent's repaint region has been worked out against the new
  // position.
  PlaceWindow(newWindowPos_);
  Invalidate();
}

void TDOroviButton::SetButtonWidth(int value) { SetButtonSide(buttonWidth_, value); }
void TDOroviButton::SetButtonHeight(int value) { SetButtonSide(buttonHeight_, value); }

void TDOroviButton::SetButtonSide(int& side, int value) {
  // Negative sizes are ignored; UpdateBox runs before RebuildShape, and the window is then placed
  // at newWindowPos_, as in SetButtonAngle.
  if (value < 0 || !Changes(side, value)) return;
  UpdateBox();
  RebuildShape();
  PlaceWindow(newWindowPos_);
  Invalidate();
}

void TDOroviButton::SetOffset(int& field, int value, bool horizontal, bool bitmap) {
  if (!Changes(field, value)) return;
  // Once loaded_ is set, an explicit offset switches the matching alignment to haNone or vaNone:
  // horizontal picks H or V, and bitmap picks the bitmap's alignment or the caption's.
  if (loaded_) {
    if (horizontal) {
      (bitmap ? bitmapHAlign_ : captionHAlign_) = haNone;
    } else {
      (bitmap ? bitmapVAlign_ : captionVAlign_) = vaNone;
    }
  }
  Rerender();
}

void TDOroviButton::SetCaptionTop(int value) { SetOffset(captionTop_, value, false, false); }
void TDOroviButton::SetCaptionLeft(int value) { SetOffset(captionLeft_, value, true, false); }
void TDOroviButton::SetBitmapTop(int value) { SetOffset(bitmapTop_, value, false, true); }
void TDOroviButton::SetBitmapLeft(int value) { SetOffset(bitmapLeft_, value, true, true); }

void TDOroviButton::SetCaptionAngle(int value) {
  if (Changes(captionAngle_, value)) Rerender();
}
void TDOroviButton::SetButtonColor(TColor value) {
  if (Changes(buttonColor_, value)) Rerender();
}
void TDOroviButton::SetButtonKind(TIAButtonKind value) {
  if (value == buttonKind_) return;
  // previousKind_ holds the old kind only while ConvertUserRegion and Reshape run; afterwards it
  // equals buttonKind_ again, and any pending angle change is dropped.
  previousKind_ = buttonKind_;
  buttonKind_ = value;
  pendingAngleChange_ = 0;
  if (buttonKind_ == bkUser) ConvertUserRegion();
  Reshape();
  previousKind_ = buttonKind_;
}
void TDOroviButton::SetButton3DKind(TIA3DKind value) {
  if (Changes(button3DKind_, value)) Reshape();
}
void TDOroviButton::SetButtonDepth(int value) {
  if (Changes(buttonDepth_, value)) Reshape();
}
void TDOroviButton::SetCaptionHAlign(TIAHAlign value) {
  if (Changes(captionHAlign_, value)) Rerender();
}
void TDOroviButton::SetCaptionVAlign(TIAVAlign value) {
  if (Changes(captionVAlign_, value)) Rerender();
}
void TDOroviButton::SetMainBitmap(const QImage& value) {
  // Passing the stored picture itself does nothing; any other picture is replaced by its As24Bit
  // copy, which may be null, and the face is rendered again.
  if (&value == &mainBitmap_) return;
  mainBitmap_ = As24Bit(value);
  Rerender();
}
void TDOroviButton::SetMainBitmapGlyphs(int value) {
  // Counts outside 1..kMostMainGlyphs are ignored without any change or repaint.
  if (value < 1 || value > kMostMainGlyphs) return;
  if (Changes(mainBitmapGlyphs_, value)) Rerender();
}

void TDOroviButton::SetAnimationBitmap(Animation& animation, const QImage& value) {
  // Animation pictures are stored without rendering the face again.
  if (&value != &animation.bitmap) animation.bitmap = As24Bit(value);
}
void TDOroviButton::SetOnEnterBitmap(const QImage& value) { SetAnimationBitmap(enter_, value); }
void TDOroviButton::SetOnExitBitmap(const QImage& value) { SetAnimationBitmap(exit_, value); }
void TDOroviButton::SetOnClickBitmap(const QImage& value) { SetAnimationBitmap(click_, value); }
void TDOroviButton::SetOnEnterGlyphs(int value) {
  // Counts of zero or below are ignored, here and for the exit and click strips.
  if (value > 0) enter_.glyphs = value;
}
void TDOroviButton::SetOnExitGlyphs(int value) {
  if (value > 0) exit_.glyphs = value;
}
void TDOroviButton::SetOnClickGlyphs(int value) {
  if (value > 0) click_.glyphs = value;
}
void TDOroviButton::SetOnEnterInterval(int value) {
  // The interval can be changed only while that animation is not running; otherwise the call is
  // ignored.
  if (!enter_.running) enter_.interval = value;
}
void TDOroviButton::SetOnExitInterval(int value) {
  if (!exit_.running) exit_.interval = value;
}
void TDOroviButton::SetOnClickInterval(int value) {
  if (!click_.running) click_.interval = value;
}

void TDOroviButton::SetTransparent(bool value) {
  if (Changes(transparent_, value)) Rerender();
}
void TDOroviButton::SetPeaksNumber(int value) {
  // The range is checked before Changes, so an out-of-range count leaves peaksNumber_ as it was.
  // The count is stored for every kind, but the shape is rebuilt only for bkPoly and bkPolyStar.
  if (value < kFewestPeaks || value > kMostPeaks || !Changes(peaksNumber_, value)) return;
  if (buttonKind_ == bkPoly || buttonKind_ == bkPolyStar) Reshape();
}
void TDOroviButton::SetBitmapHAlign(TIAHAlign value) {
  if (Changes(bitmapHAlign_, value)) Rerender();
}
void TDOroviButton::SetBitmapVAlign(TIAVAlign value) {
  if (Changes(bitmapVAlign_, value)) Rerender();
}

void TDOroviButton::SetStringButtonRegion(const std::string& value) {
  if (!Changes(stringButtonRegion_, value)) return;
  // An empty string gives the full rectangle buttonWidth_ by buttonHeight_ at the origin; any
  // other string is decoded into a region.
  if (value.empty()) {
    stringRegion_ = QRegion(0, 0, buttonWidth_, buttonHeight_);
  } else {
    stringRegion_ = RegionFromRecord(DecodeRegionString(value));
  }
  regionSource_ = RegionSource::string;
  // For other kinds the region and its source are only recorded, with no reshape.
  if (buttonKind_ == bkUser) {
    ConvertUserRegion();
    Reshape();
  }
}

void TDOroviButton::AssignUserRegion(const QRegion& region) {
  // Ignored unless the kind is bkUser, and also when the region equals the region already given.
  if (buttonKind_ != bkUser || (givenRegion_ && *givenRegion_ == region)) return;
  givenRegion_ = region;
  regionSource_ = RegionSource::given;
  ConvertUserRegion();
  Reshape();
}

void TDOroviButton::SetUserRGNAUTO(bool value) {
  if (!Changes(userRgnAuto_, value)) return;
  // ConvertUserRegion runs only when switching on with kind bkUser, but every change reshapes.
  if (buttonKind_ == bkUser && value) ConvertUserRegion();
  Reshape();
}
void TDOroviButton::SetRotationPointX(int value) {
  if (!Changes(rotationPointX_, value)) return;
  // Moving either rotation coordinate clears rotationCenterFixed_ before the shape is rebuilt.
  rotationCenterFixed_ = false;
  Reshape();
}
void TDOroviButton::SetRotationPointY(int value) {
  if (!Changes(rotationPointY_, value)) return;
  rotationCenterFixed_ = false;
  Reshape();
}
void TDOroviButton::SetRotationCenterFixed(bool value) {
  if (Changes(rotationCenterFixed_, value)) Reshape();
}
void TDOroviButton::SetRotated(bool value) {
  if (!Changes(rotated_, value)) return;
  if (rotated_) {
    rotateTimer_->Resume();
  } else {
    rotateTimer_->Suspend();
  }
}
void TDOroviButton::SetRotatedTime(int value) {
  // A negative time is ignored; a new time is passed straight to the rotation timer.
  if (value < 0 || !Changes(rotatedTime_, value)) return;
  rotateTimer_->SetInterval(value);
}
void TDOroviButton::SetRotatedAngle(int value) {
  // Accepted values lie in -kLargestRotatedAngle..kLargestRotatedAngle; the value is stored with
  // no change check and no repaint.
  if (value < -kLargestRotatedAngle || value > kLargestRotatedAngle) return;
  rotatedAngle_ = value;
}
void TDOroviButton::SetCaptionFixed(bool value) {
  if (Changes(captionFixed_, value)) Rerender();
}
void TDOroviButton::SetButtonColor1(TColor value) {
  if (Changes(buttonColor1_, value)) Rerender();
}
void TDOroviButton::SetGradientKind(TIAGradientKind value) {
  if (Changes(gradientKind_, value)) Rerender();
}
void TDOroviButton::SetGradientAngle(int value) {
  if (Changes(gradientAngle_, value)) Rerender();
}
// Stored with no change check and no repaint; it takes effect on the next SetButtonAngle.
void TDOroviButton::SetGradientFixed(bool value) { gradientFixed_ = value; }
void TDOroviButton::SetGradientBitmap(const QImage& value) {
  // copy() makes a deep copy of the picture. Unlike the other gradient setters, this one reshapes
  // rather than only rerendering.
  gradientBitmap_ = value.copy();
  Reshape();
}
void TDOroviButton::SetGradientBitmapLine(int value) {
  if (value < 0 || !Changes(gradientBitmapLine_, value)) return;
  Rerender();
}
void TDOroviButton::SetCaption3dKind(TIACaption3dKind value) {
  if (Changes(caption3dKind_, value)) Rerender();
}
void TDOroviButton::SetRadiusRatio(double value) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused.
  if (!(value >= kSmallestRadiusRatio && value <= kLargestRadiusRatio) || !Changes(radiusRatio_, value)) return;
  if (buttonKind_ == bkDonut || buttonKind_ == bkArc) Reshape();
}
void TDOroviButton::SetArcAngle(double value) {
  if (!(value >= kSmallestArcAngle && value <= kLargestArcAngle) || !Changes(arcAngle_, value)) return;
  if (buttonKind_ == bkArc) Reshape();
}
void TDOroviButton::SetCustomDraw(bool value) {
  if (Changes(customDraw_, value)) Rerender();
}
void TDOroviButton::SetShowFocusRGN(bool value) {
  if (Changes(showFocusRgn_, value)) Rerender();
}
void TDOroviButton::SetFontColor(TColor value) {
  if (Changes(fontColor_, value)) Rerender();
}

void TDOroviButton::UpdateActive() {
  // active_ becomes true when the widget has focus or is the default button; the shape is rebuilt
  // only when that changes.
  if (Changes(active_, hasFocus() || isDefault())) Reshape();
}

}  // namespace kestrova
