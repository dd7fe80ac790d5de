// The shaped button: loading, shape rebuilding and placement, face rendering, input and animations.
#include "widgets/dorovi_button.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <array>
#include <cmath>
#include <numbers>

#include "widgets/button_colors.h"
#include "widgets/button_painting.h"
#include "widgets/button_placement.h"
#include "widgets/region_record.h"
#include "widgets/rotation/ia_rotate_timer.h"

namespace kestrova {
namespace {

// The event that carries one rotation step from the rotation thread.
const QEvent::Type kRotateStepEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Ties the header's literal kLargestArcAngle to 2π at compile time, so the upper end of the
// ArcAngle range is a full turn; if the literal changes, the build fails.
static_assert(TDOroviButton::kLargestArcAngle == 2 * std::numbers::pi);

// Whether each bevel element is drawn for a 3-D kind, with and without the
// mouse over the button.
struct BevelRow {
  // Each array below is indexed by hover (0 = mouse away, 1 = mouse over), so a row of {false,
  // true} draws that element only under the mouse.
  TIA3DKind kind;
  bool outerBevel[2];  // [hover]
  bool innerBevel[2];
  bool outline[2];
  bool innerOutline[2];
};

// One row per TIA3DKind. For example, dkFlatten shows its outer bevel and outline only on hover.
// dkNone still raises an outer bevel on hover but draws no outline. Lookup is by the kind field,
// not by position.
constexpr std::array<BevelRow, 7> kBevelTable{{
    {dk3D, {true, true}, {false, false}, {true, true}, {false, false}},
    {dkFlatten, {false, true}, {false, false}, {false, true}, {false, false}},
    {dk3dsimple, {true, true}, {false, false}, {false, false}, {false, false}},
    {dkFlattenSimple, {false, true}, {false, false}, {false, false}, {false, false}},
    {dk3dBorder, {true, true}, {true, true}, {true, true}, {true, true}},
    {dk3dBorderFlatten, {false, true}, {false, true}, {false, true}, {false, true}},
    {dkNone, {false, true}, {false, false}, {false, false}, {false, false}},
}};

// A linear search over seven rows, usable at compile time. A value with no row, such as an
// out-of-range cast, gets the dk3D row.
constexpr const BevelRow& BevelElements(TIA3DKind kind) {
  for (const BevelRow& row : kBevelTable) {
    if (row.kind == kind) return row;
  }
  return kBevelTable[0];
}
// Checks the table at compile time: dkNone's outer bevel is hover-only.
static_assert(BevelElements(dkNone).outerBevel[1] && !BevelElements(dkNone).outerBevel[0]);

// The caption's three passes: whether drawn, its shade and its offset.
enum class Shade { none, light, dark };
// One drawing of the caption. A light or dark shade replaces the caption colour with a lighter or
// darker button colour, and offset moves the pass diagonally by that many pixels.
struct CaptionPass {
  bool drawn;
  Shade shade;
  int offset;
};
// Indexed directly by the caption3dKind_ ordinal, so the rows must stay in enum order. For
// example, ckEmbossed draws a light copy at (-1,-1), then a dark one at (+1,+1), then the caption
// colour at (0,0), each on top of the last.
constexpr std::array<std::array<CaptionPass, 3>, 3> kCaptionPasses{{
    {{{false, Shade::none, 0}, {true, Shade::none, 0}, {false, Shade::none, 0}}},  // ckSimple
    {{{true, Shade::light, -1}, {true, Shade::dark, 1}, {true, Shade::none, 0}}},  // ckEmbossed
    {{{true, Shade::dark, -1}, {true, Shade::light, 1}, {true, Shade::none, 0}}},  // ckPressed
}};

// The button's own font, with its metric-compatible stand-in where the
// named face is not installed.
QFont DefaultFont(const QFont& base) {
  QFont font = base;
  // The second family is tried by Qt's font matching when the first is not installed.
  font.setFamilies({QString::fromLatin1(TDOroviButton::kDefaultFontName), QStringLiteral("Liberation Serif")});
  return font;
}

}  // namespace

TDOroviButton::TDOroviButton(QWidget* parent) : QPushButton(parent) {
  // The paint covers every pixel from face_, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFont(DefaultFont(font()));
  resize(kDefaultWidth, kDefaultHeight);
  // Matches the state at construction, so DrawFace's change check does not fire on the enabled
  // state alone.
  renderedEnabled_ = isEnabled();
  animationTimer_.setParent(this);
  animationTimer_.setObjectName(QStringLiteral("animationTimer"));
  // The single timer drives whichever of the three glyph animations is running.
  connect(&animationTimer_, &QTimer::timeout, this, [this] { AnimationTick(); });
  // The callback runs on the rotation thread, so it only posts an event; event() then performs the
  // step on the GUI thread.
  rotateTimer_ = std::make_unique<TiaRotateTimer>(
      rotatedTime_, [this] { QCoreApplication::postEvent(this, new QEvent(kRotateStepEvent)); });
  // The shape and mask are built and applied at once, so the window is already cut to its outline
  // before it is first shown.
  RebuildShape();
  ApplyPendingMask();
}

TDOroviButton::TDOroviButton(const QString& caption, QWidget* parent) : TDOroviButton(parent) { setText(caption); }

TDOroviButton::~TDOroviButton() {
  // The thread may be waiting for a step posted to this button: end it
  // before anything it could reach is gone.
  rotateTimer_.reset();
  rotated_ = false;
}

// --- Loading --------------------------------------------------------------

void TDOroviButton::BeginLoading() {
  // Clearing loaded_ makes RebuildShape skip region building and RenderFace return early, until
  // Loaded().
  loaded_ = false;
  loadedPosition_.reset();
}

void TDOroviButton::SetLoadedPosition(QPoint position) {
  loadedPosition_ = position;
  // The move happens now, but rotation and size setters may move the window again; Loaded()
  // restores this position.
  move(position);
}

void TDOroviButton::Loaded() {
  if (loadedPosition_) {
    move(*loadedPosition_);
    // Restores the position the layout gave and makes it the window position.
    newWindowPos_ = *loadedPosition_;
    loadedPosition_.reset();
  }
  // Drops angle changes collected during loading, so RotatedWindowPos does not shift the restored
  // position a second time.
  pendingAngleChange_ = 0;
  loaded_ = true;
  // Runs with loaded_ set, so regions and face are built once with every loaded property.
  Reshape();
}

// --- Shape and placement --------------------------------------------------

const std::optional<QRegion>& TDOroviButton::CurrentUserRegion() const {
  // A region parsed from StringButtonRegion or one passed to AssignUserRegion, chosen by
  // regionSource_.
  return regionSource_ == RegionSource::string ? stringRegion_ : givenRegion_;
}

void TDOroviButton::ConvertUserRegion() {
  const std::optional<QRegion>& region = CurrentUserRegion();
  // Only an auto-fitted user region becomes an outline; a non-auto one is used as its own mask by
  // RebuildShape.
  if (!userRgnAuto_ || !region) return;
  const QRect bounds = region->boundingRect();
  // The region's bounds are kept so ScaleUserOutline can map the outline onto the current button
  // size.
  userBounds_ = {bounds.left(), bounds.top(), bounds.width(), bounds.height()};
  RegionToOutline(*region, userOutline_.points, userOutline_.counts, userOutline_.levels);
}

ButtonOutline TDOroviButton::CurrentOutline() {
  const OutlineInput input{buttonWidth_, buttonHeight_, buttonDepth_, peaksNumber_, radiusRatio_, arcAngle_};
  if (buttonKind_ == bkUser) {
    // A bkUser button with no region yet is drawn as a plain rectangle.
    if (!CurrentUserRegion()) return KindOutline(bkRect, input);
    return ScaleUserOutline(userOutline_, userBounds_, buttonWidth_, buttonHeight_, buttonDepth_);
  }
  ButtonOutline outline = KindOutline(buttonKind_, input);
  if (buttonKind_ == bkArc) {
    if (const std::optional<int> height = ArcButtonHeight(input)) {
      // The arc's chord spans the width: it chooses its own height.
      buttonHeight_ = *height;
      UpdateBox();
      setGeometry(QRect(pos(), BoxSize()));
      // Forces a repaint when the kind has just switched to the arc.
      if (previousKind_ != bkArc) update();
    }
  }
  return outline;
}

void TDOroviButton::RebuildShape() {
  // A stale mask from an earlier build is discarded. While loading, the mask stays unset and the
  // window keeps its current cut.
  pendingMask_.reset();
  const ButtonOutline outline = CurrentOutline();
  if (buttonKind_ == bkUser && !userRgnAuto_) {
    // The user region as it is: not turned, not moved.
    newWindowPos_ = pos();
    // A missing region becomes an empty one, which ApplyPendingMask turns into a window that shows
    // nothing.
    pendingMask_ = CurrentUserRegion().value_or(QRegion());
  } else {
    // The rotation turns about the button's centre, or about the chosen point in button
    // coordinates.
    const QPoint pivot =
        rotationCenterFixed_ ? QPoint(buttonWidth_ / 2, buttonHeight_ / 2) : QPoint(rotationPointX_, rotationPointY_);
    newWindowPos_ = RotatedWindowPos({pos(), buttonWidth_, buttonHeight_, buttonAngle_, pendingAngleChange_, pivot});
    // The pending angle change moves the window once only.
    pendingAngleChange_ = 0;
    // While a layout is read, Loaded() builds the regions once, with every
    // property (a large shape costs a good part of a second).
    if (loaded_) {
      // regions_ is not rebuilt for a non-auto user region, which is why RenderFace skips the
      // bevels for it.
      regions_ = BuildButtonRegions(outline, {buttonWidth_, buttonHeight_, buttonDepth_, button3DKind_, buttonAngle_,
                                              QSize(boxWidth_, boxHeight_)});
      pendingMask_ = regions_.window;
    }
  }
  RenderFace();
}

QRegion TDOroviButton::WindowRegion() const {
  if (pendingMask_) return *pendingMask_;
  // With no mask set, the whole window counts as the region.
  return mask().isEmpty() ? QRegion(rect()) : mask();
}

void TDOroviButton::ApplyPendingMask() {
  if (!pendingMask_) return;
  // An empty mask means no mask to Qt; a region outside the window shows
  // nothing, which is what an empty window region means.
  setMask(pendingMask_->isEmpty() ? QRegion(-1, -1, 1, 1) : *pendingMask_);
  // Cleared so the mask is set once, not on every paint.
  pendingMask_.reset();
}

void TDOroviButton::UpdateBox() {
  const QSize box = RotatedBox(buttonWidth_, buttonHeight_, buttonAngle_);
  boxWidth_ = box.width();
  boxHeight_ = box.height();
}

void TDOroviButton::PlaceWindow(QPoint position) { setGeometry(QRect(position, QSize(boxWidth_, boxHeight_))); }

void TDOroviButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // The button's own moves leave the window at its box; any other size was
  // given from outside.
  if (size() == QSize(boxWidth_, boxHeight_)) return;
  // Derives a new button size that fits the box it was given at the current angle. placeWindow
  // tells whether the window must also be moved to the rebuilt position.
  const OutsideResize resized = ResizeFromOutside(size(), buttonWidth_, buttonHeight_, buttonAngle_);
  buttonWidth_ = resized.buttonWidth;
  buttonHeight_ = resized.buttonHeight;
  boxWidth_ = resized.box.width();
  boxHeight_ = resized.box.height();
  RebuildShape();
  if (resized.placeWindow) PlaceWindow(newWindowPos_);
  Invalidate();
}

// --- Rotation -------------------------------------------------------------

bool TDOroviButton::event(QEvent* event) {
  // A rotation step is handled here and counts as consumed; all other events go to QPushButton.
  if (event->type() == kRotateStepEvent) {
    RotateStep();
    return true;
  }
  return QPushButton::event(event);
}

void TDOroviButton::RotateStep() {
  // A step that arrives after Rotated was cleared is dropped.
  if (rotated_) SetButtonAngle(buttonAngle_ + rotatedAngle_);
  // Always acknowledged, even when dropped, because the thread hands out the next step only after
  // the previous one was handled.
  rotateTimer_->StepDone();
}

// --- Rendering ------------------------------------------------------------

TColor TDOroviButton::Resolve(TColor color) const { return ColorToRGB(color, palette()); }

void TDOroviButton::RenderFace() {
  // While a layout is read, every property would render the face again:
  // Loaded() renders it once, with all of them.
  if (!loaded_) return;
  // Kept at least 1x1, so a zero box still gives a valid image. Format_RGB888 is the 24-bit face.
  face_ = QImage(std::max(boxWidth_, 1), std::max(boxHeight_, 1), QImage::Format_RGB888);
  // What an unfilled face shows: the background the button stands on.
  face_.fill(palette().color(QPalette::Window));
  const bool enabled = isEnabled();
  const bool pressed = isDown();
  const TColor face = Resolve(buttonColor_);
  if (customDraw_) {
    // Custom draw fills the face with the brush of the last render and skips the glyph and
    // caption; OnPaint can draw the rest through Canvas().
    face_.fill(ToQColor(brush_));
  } else {
    FillFace(enabled, face);
    DrawGlyph(pressed);
    QPainter painter(&face_);
    DrawCaption(painter, enabled, pressed);
  }
  // Bevel regions exist only for shapes built by BuildButtonRegions; a non-auto user region has
  // none.
  if (buttonKind_ != bkUser || userRgnAuto_) DrawBevels(enabled, pressed);
  // The stored states are what DrawFace compares against to decide whether to render again.
  brush_ = enabled ? face : Lighter(face);
  renderedPressed_ = pressed;
  renderedHover_ = hover_;
  renderedEnabled_ = enabled;
  renderedText_ = text();
}

void TDOroviButton::FillFace(bool enabled, TColor face) {
  if (gradientKind_ != gkNone) {
    const TColor second = Resolve(buttonColor1_);
    // When disabled, both gradient colours are lightened and drawn with the disabled tint.
    const GradientColors colors{enabled ? face : Lighter(face), enabled ? second : Lighter(second),
                                enabled ? GradientTint::plain : GradientTint::disabled, &gradientBitmap_,
                                gradientBitmapLine_};
    brush_ = DrawGradient(face_, gradientKind_, gradientAngle_, colors, nullptr, brush_);
  } else if (buttonColor_ != clNone) {
    brush_ = enabled ? face : Lighter(face);
    face_.fill(ToQColor(brush_));
  }
}

void TDOroviButton::DrawBevels(bool enabled, bool pressed) {
  const BevelRow& row = BevelElements(button3DKind_);
  // Selects the hover column of the bevel row.
  const int h = hover_ ? 1 : 0;
  const TColor c = Resolve(buttonColor_);
  auto fill = [&](const QRegion& region, TColor rgb) {
    QPainter painter(&face_);
    for (const QRect& r : region) painter.fillRect(r, ToQColor(rgb));
  };
  TColor lines = 0;
  TColor focus = 0;
  if (gradientKind_ != gkNone) {
    const TColor c1 = Resolve(buttonColor1_);
    const GradientColors lit{Lighter(c), Lighter(c1), GradientTint::lit, &gradientBitmap_, gradientBitmapLine_};
    const GradientColors shaded{Darker(c), Darker(c1), GradientTint::shaded, &gradientBitmap_, gradientBitmapLine_};
    auto through = [&](const QRegion& region, const GradientColors& colors) {
      brush_ = DrawGradient(face_, gradientKind_, gradientAngle_, colors, &region, brush_);
    };
    if (row.outerBevel[h]) {
      // Pressing swaps only the outer bevel's light and shade, so the button looks pushed in. The
      // inner bevel keeps its lighting.
      through(regions_.outerUpperLeft, pressed ? shaded : lit);
      through(regions_.outerLowerRight, pressed ? lit : shaded);
    }
    if (row.innerBevel[h]) {
      through(regions_.innerUpperLeft, lit);
      through(regions_.innerLowerRight, shaded);
    }
    lines = Darker(Darker(c));
    focus = Darker(c);
  } else {
    // Above a brightness of 360, lines are drawn darker than the face; at or below it, lighter.
    const bool bright = Brightness(c) > 360;
    TColor outerLit = Lighter(c);
    TColor outerShade = Darker(c);
    TColor innerLit = Lighter(c);
    TColor innerShade = Darker(c);
    if (!enabled) {
      // Disabled bevels take both sides from the lightened face and ignore the press, so they look
      // flat and faded.
      outerLit = innerLit = Lighter(Lighter(c));
      outerShade = innerShade = Darker(Lighter(c));
      lines = bright ? Darker(c) : Lighter(Lighter(Lighter(c)));
    } else {
      if (pressed) std::swap(outerLit, outerShade);
      lines = bright ? Darker(Darker(c)) : Lighter(Lighter(c));
    }
    focus = lines;
    if (row.outerBevel[h]) {
      fill(regions_.outerUpperLeft, outerLit);
      fill(regions_.outerLowerRight, outerShade);
    }
    if (row.innerBevel[h]) {
      fill(regions_.innerUpperLeft, innerLit);
      fill(regions_.innerLowerRight, innerShade);
    }
  }
  // The outlines are drawn as frames of their regions, in the line colour chosen above.
  if (row.outline[h]) fill(FrameRegion(regions_.outline), lines);
  if (row.innerOutline[h]) fill(FrameRegion(regions_.innerOutline), lines);
  // The focus frame shows only on the active button. With a gradient it is drawn only while
  // enabled.
  if (active_ && showFocusRgn_ && (gradientKind_ == gkNone || enabled)) {
    fill(FrameRegion(regions_.focusOutline), focus);
  }
}

QPoint TDOroviButton::GlyphPosition(int frameWidth, int frameHeight) const {
  // Each axis is placed by its own alignment within the window, or at bitmapLeft_/bitmapTop_ for
  // haNone/vaNone, taking the bevel depth into account.
  return {AlignedStart(bitmapHAlign_, width(), frameWidth, buttonDepth_, bitmapLeft_),
          AlignedStart(bitmapVAlign_, height(), frameHeight, buttonDepth_, bitmapTop_)};
}

void TDOroviButton::DrawGlyph(bool Pressed) {
  if (mainBitmap_.isNull() || mainBitmap_.height() == 0) return;
  const int g = mainBitmapGlyphs_;
  // The bitmap is a strip of g frames side by side. For example, 96 pixels wide with 4 glyphs
  // gives 24-pixel frames, with frame 3 at x = 72. Integer division drops any leftover columns.
  const int fw = mainBitmap_.width() / g;
  const int bh = mainBitmap_.height();
  const QPoint at = GlyphPosition(fw, bh);
  // Each copy takes exactly one frame, never a column of its neighbour.
  auto frame = [&](int k) { return QRect(k * fw, 0, fw, bh); };
  auto copy = [&](const QRect& from, QPoint to) {
    if (transparent_) {
      TransparentCopy(face_, to, mainBitmap_, from);
    } else {
      PlainCopy(face_, to, mainBitmap_, from);
    }
  };
  if (!isEnabled()) {
    // A single-frame bitmap is merged with the face colour to look disabled; with two or more
    // frames, frame 1 is the disabled one.
    if (g < 2) {
      MergeCopy(face_, at, mainBitmap_, frame(0), brush_,
                transparent_ ? Transparency::cornerColour : Transparency::opaque);
    } else {
      copy(frame(1), at);
    }
  } else if (Pressed) {
    // The pressed frame (3 of four, else 0), whole, one pixel lower and
    // further right.
    copy(frame(g == 4 ? 3 : 0), at + QPoint(1, 1));
  } else if (hover_ && g >= 3) {
    copy(frame(2), at);
  } else {
    copy(frame(0), at);
  }
}

void TDOroviButton::DrawCaption(QPainter& painter, bool enabled, bool pressed) {
  const std::vector<CaptionRun> runs = CaptionRuns(text());
  if (runs.empty()) return;
  // A disabled caption is drawn in the button's own colour, which Resolve turns to RGB for each
  // pass.
  const TColor color = enabled ? fontColor_ : buttonColor_;
  // This check is on the unresolved colour: clNone means no caption at all.
  if (color == clNone) return;
  const CaptionPlacement placement{CaptionExtent(runs, font()),
                                   captionAngle_,
                                   buttonAngle_,
                                   captionFixed_,
                                   captionHAlign_,
                                   captionVAlign_,
                                   QPoint(captionLeft_, captionTop_),
                                   buttonDepth_,
                                   QSize(boxWidth_, boxHeight_),
                                   QSize(buttonWidth_, buttonHeight_)};
  const QPoint start = CaptionStart(placement);
  const TColor base = Resolve(buttonColor_);
  for (const CaptionPass& pass : kCaptionPasses[caption3dKind_]) {
    if (!pass.drawn) continue;
    TColor rgb = Resolve(color);
    if (pass.shade == Shade::light) rgb = Lighter(base);
    if (pass.shade == Shade::dark) rgb = Darker(base);
    // Pressing shifts every pass one pixel down and to the right, like the glyph.
    const int offset = pass.offset + (pressed ? 1 : 0);
    DrawCaptionRuns(painter, runs, start + QPoint(offset, offset), captionAngle_, font(), rgb);
  }
}

void TDOroviButton::DrawFace(QPainter& painter) {
  const bool pressed = isDown();
  // setText and state changes only ask for a paint; the face is rendered here when any rendered
  // state is out of date.
  if (pressed != renderedPressed_ || hover_ != renderedHover_ || isEnabled() != renderedEnabled_ ||
      text() != renderedText_) {
    RenderFace();
  }
  // The mask is set before drawing, so the paint matches the rebuilt outline.
  ApplyPendingMask();
  painter.drawImage(0, 0, face_);
  DrawAnimationFrame(painter);
  if (OnPaint) OnPaint(this);
}

void TDOroviButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // canvas_ is valid only during this paint, which is how OnPaint handlers reach the painter
  // through Canvas().
  canvas_ = &painter;
  DrawFace(painter);
  canvas_ = nullptr;
}

// --- Input ----------------------------------------------------------------

void TDOroviButton::enterEvent(QEnterEvent* event) {
  hover_ = true;
  Rerender();
  StopAnimation(exit_);
  StartAnimation(enter_);
  // The handler may delete the button; the base call is made only if it still exists.
  QPointer<TDOroviButton> alive(this);
  if (onMouseEnter) onMouseEnter(this);
  if (alive) QPushButton::enterEvent(event);
}

void TDOroviButton::leaveEvent(QEvent* event) {
  hover_ = false;
  Rerender();
  StopAnimation(enter_);
  StopAnimation(click_);
  StartAnimation(exit_);
  QPointer<TDOroviButton> alive(this);
  if (onMouseExit) onMouseExit(this);
  if (alive) QPushButton::leaveEvent(event);
}

void TDOroviButton::mousePressEvent(QMouseEvent* event) {
  // Only the left button starts the click animation; pressing itself is left to QPushButton.
  if (event->button() == Qt::LeftButton) {
    StopAnimation(enter_);
    StartAnimation(click_);
  }
  QPushButton::mousePressEvent(event);
}

void TDOroviButton::keyPressEvent(QKeyEvent* event) {
  QPointer<TDOroviButton> alive(this);
  // The base handles the key first. The click animation starts only if the button survived it and
  // the space press is not a repeat.
  QPushButton::keyPressEvent(event);
  if (alive && event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    StopAnimation(enter_);
    StartAnimation(click_);
  }
}

void TDOroviButton::focusInEvent(QFocusEvent* event) {
  QPushButton::focusInEvent(event);
  UpdateActive();
  // ignoreFirstFocusChange_ starts true, so the first focus change in either direction starts no
  // animation; the active state is still updated.
  if (ignoreFirstFocusChange_) {
    ignoreFirstFocusChange_ = false;
    return;
  }
  StopAnimation(exit_);
  StartAnimation(enter_);
}

void TDOroviButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  UpdateActive();
  if (ignoreFirstFocusChange_) {
    ignoreFirstFocusChange_ = false;
    return;
  }
  StopAnimation(enter_);
  StopAnimation(click_);
  StartAnimation(exit_);
}

void TDOroviButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
      Rerender();
      break;
    default:
      break;
  }
}

// --- Animations -----------------------------------------------------------

void TDOroviButton::StartAnimation(Animation& animation) {
  // A running animation is not restarted, so its frame counter keeps going.
  if (animation.running) return;
  // One timer serves the three animations: another one that runs ends here.
  for (Animation* other : {&enter_, &exit_, &click_}) {
    if (other != &animation) StopAnimation(*other);
  }
  animation.counter = 0;
  animation.running = true;
  // A negative interval is clamped to 0, which fires the timer on every event-loop pass.
  animationTimer_.start(std::max(animation.interval, 0));
}

void TDOroviButton::StopAnimation(Animation& animation) {
  if (!animation.running) return;
  // The shared timer stops with any animation, which is why StartAnimation stops the others first.
  animationTimer_.stop();
  animation.running = false;
  if (shownAnimation_ == &animation) {
    shownAnimation_ = nullptr;
    // Repaints so the frame of the stopped animation disappears.
    update();
  }
}

// Each tick shows the next frame; the tick after the last frame ends the animation. For example, 3
// glyphs at 40 ms show frames 0, 1 and 2 and end on the fourth tick, about 160 ms after the start.
void TDOroviButton::AnimationTick() {
  for (Animation* animation : {&enter_, &exit_, &click_}) {
    if (!animation->running) continue;
    if (animation->counter < animation->glyphs) {
      shownAnimation_ = animation;
      shownFrame_ = animation->counter++;
      // An empty strip has nothing to show.
      if (!animation->bitmap.isNull()) update();
    } else {
      shownAnimation_ = nullptr;
      animationTimer_.stop();
      animation->running = false;
      update();
    }
  }
}

void TDOroviButton::DrawAnimationFrame(QPainter& painter) {
  const Animation* animation = shownAnimation_;
  if (animation == nullptr || animation->bitmap.isNull() || animation->bitmap.height() == 0) return;
  const int fw = animation->bitmap.width() / animation->glyphs;
  const QPoint at = GlyphPosition(fw, animation->bitmap.height());
  // The frame's x comes from shownFrame_. The source height is the window's height, not the
  // strip's.
  const QRect source(shownFrame_ * fw, 0, fw, height());
  // Frames go onto the window's picture, never into the face image.
  QImage picture = face_.copy();
  if (transparent_) {
    TransparentCopy(picture, at, animation->bitmap, source);
  } else {
    PlainCopy(picture, at, animation->bitmap, source);
  }
  painter.drawImage(0, 0, picture);
}

}  // namespace kestrova
