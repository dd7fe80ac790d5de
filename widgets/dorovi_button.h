// TDOroviButton, the shaped push button: fifteen outlines and user regions, rotation about a chosen point,
// gradients, 3-D bevels, rotated captions, glyphs and glyph animations, and continuous turning.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QRegion>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "widgets/button_outlines.h"
#include "widgets/button_shape.h"
#include "widgets/button_types.h"

class QPainter;

namespace kestrova {

class TiaRotateTimer;

// A push button that paints every pixel itself from an off-screen face image
// (24-bit, BoxWidth x BoxHeight) and cuts its window to its outline with a
// mask. Click, focus, the space key, the pressed and the default state come
// from QPushButton.
//
// Properties: each has a getter of its name and a setter Set<name>. A setter
// ignores a value equal to the current one and a value outside the accepted
// range (silently); otherwise it stores the value and applies it: re-renders
// the face (R), rebuilds the shape and re-renders (S), moves the window
// (rotation, size), or only stores it. Angles are tenths of a degree,
// positive counter-clockwise on screen.
//
// Placement: the button's own size is ButtonWidth x ButtonHeight; its window
// is the rotated box around it, placed so that the rotation point keeps its
// place on the parent. Resizing the window from outside (code, a layout)
// scales the button to the new box.
//
// Loading: a button made in code counts as loaded, so setting CaptionTop,
// CaptionLeft, BitmapTop or BitmapLeft switches the matching alignment to
// haNone/vaNone. A layout reader brackets its property settings with
// BeginLoading() and Loaded(); values set meanwhile leave the alignments.
//
// Rotation: while Rotated is set, a thread of the button's own hands the GUI
// thread a step every RotatedTime milliseconds (after the previous step was
// handled); each step adds RotatedAngle to ButtonAngle through its setter.
// The thread is stopped and joined when the button is destroyed.
//
// GUI thread only, like every widget.
class TDOroviButton : public QPushButton {
  Q_OBJECT

 public:
  // The size of a button made without one.
  static constexpr int kDefaultWidth = 75;
  static constexpr int kDefaultHeight = 25;
  // The font a button starts with.
  static constexpr const char* kDefaultFontName = "Times New Roman";
  // The ranges some setters accept (a value outside is ignored).
  static constexpr int kFewestPeaks = 3;
  static constexpr int kMostPeaks = 20;
  static constexpr int kMostMainGlyphs = 4;
  static constexpr int kLargestRotatedAngle = 1799;  // RotatedAngle: -1799..1799
  static constexpr double kSmallestArcAngle = 0.01;
  static constexpr double kLargestArcAngle = 6.283185307179586;
  static constexpr double kSmallestRadiusRatio = 0;
  static constexpr double kLargestRadiusRatio = 1;

  using TMouseInOutEvent = std::function<void(TDOroviButton* sender)>;
  using TNotifyEvent = std::function<void(TDOroviButton* sender)>;

  explicit TDOroviButton(QWidget* parent = nullptr);
  TDOroviButton(const QString& caption, QWidget* parent);
  ~TDOroviButton() override;

  // Events; each counts as assigned when it holds a function.
  TMouseInOutEvent onMouseEnter;
  TMouseInOutEvent onMouseExit;
  // Fired at the end of every paint; the handler may draw over the face
  // through Canvas().
  TNotifyEvent OnPaint;

  int ButtonAngle() const { return buttonAngle_; }
  virtual void SetButtonAngle(int value);
  int ButtonWidth() const { return buttonWidth_; }
  virtual void SetButtonWidth(int value);
  int ButtonHeight() const { return buttonHeight_; }
  virtual void SetButtonHeight(int value);
  int CaptionTop() const { return captionTop_; }
  virtual void SetCaptionTop(int value);
  int CaptionLeft() const { return captionLeft_; }
  virtual void SetCaptionLeft(int value);
  int CaptionAngle() const { return captionAngle_; }
  virtual void SetCaptionAngle(int value);
  TColor ButtonColor() const { return buttonColor_; }
  virtual void SetButtonColor(TColor value);
  TIAButtonKind ButtonKind() const { return buttonKind_; }
  void SetButtonKind(TIAButtonKind value);
  TIA3DKind Button3DKind() const { return button3DKind_; }
  void SetButton3DKind(TIA3DKind value);
  int ButtonDepth() const { return buttonDepth_; }
  virtual void SetButtonDepth(int value);
  TIAHAlign CaptionHAlign() const { return captionHAlign_; }
  virtual void SetCaptionHAlign(TIAHAlign value);
  TIAVAlign CaptionVAlign() const { return captionVAlign_; }
  virtual void SetCaptionVAlign(TIAVAlign value);
  const QImage& MainBitmap() const { return mainBitmap_; }
  virtual void SetMainBitmap(const QImage& value);
  int MainBitmapGlyphs() const { return mainBitmapGlyphs_; }
  virtual void SetMainBitmapGlyphs(int value);
  const QImage& OnEnterBitmap() const { return enter_.bitmap; }
  virtual void SetOnEnterBitmap(const QImage& value);
  int OnEnterGlyphs() const { return enter_.glyphs; }
  virtual void SetOnEnterGlyphs(int value);
  int OnEnterInterval() const { return enter_.interval; }
  virtual void SetOnEnterInterval(int value);
  const QImage& OnExitBitmap() const { return exit_.bitmap; }
  virtual void SetOnExitBitmap(const QImage& value);
  int OnExitGlyphs() const { return exit_.glyphs; }
  virtual void SetOnExitGlyphs(int value);
  int OnExitInterval() const { return exit_.interval; }
  virtual void SetOnExitInterval(int value);
  const QImage& OnClickBitmap() const { return click_.bitmap; }
  virtual void SetOnClickBitmap(const QImage& value);
  int OnClickGlyphs() const { return click_.glyphs; }
  virtual void SetOnClickGlyphs(int value);
  int OnClickInterval() const { return click_.interval; }
  virtual void SetOnClickInterval(int value);
  bool Transparent() const { return transparent_; }
  virtual void SetTransparent(bool value);
  int PeaksNumber() const { return peaksNumber_; }
  virtual void SetPeaksNumber(int value);
  int BitmapTop() const { return bitmapTop_; }
  virtual void SetBitmapTop(int value);
  int BitmapLeft() const { return bitmapLeft_; }
  virtual void SetBitmapLeft(int value);
  TIAHAlign BitmapHAlign() const { return bitmapHAlign_; }
  virtual void SetBitmapHAlign(TIAHAlign value);
  TIAVAlign BitmapVAlign() const { return bitmapVAlign_; }
  virtual void SetBitmapVAlign(TIAVAlign value);
  const std::string& StringButtonRegion() const { return stringButtonRegion_; }
  virtual void SetStringButtonRegion(const std::string& value);
  bool UserRGNAUTO() const { return userRgnAuto_; }
  virtual void SetUserRGNAUTO(bool value);
  int RotationPointX() const { return rotationPointX_; }
  virtual void SetRotationPointX(int value);
  int RotationPointY() const { return rotationPointY_; }
  virtual void SetRotationPointY(int value);
  bool RotationCenterFixed() const { return rotationCenterFixed_; }
  virtual void SetRotationCenterFixed(bool value);
  bool Rotated() const { return rotated_; }
  virtual void SetRotated(bool value);
  int RotatedTime() const { return rotatedTime_; }
  virtual void SetRotatedTime(int value);
  int RotatedAngle() const { return rotatedAngle_; }
  virtual void SetRotatedAngle(int value);
  bool CaptionFixed() const { return captionFixed_; }
  virtual void SetCaptionFixed(bool value);
  TColor ButtonColor1() const { return buttonColor1_; }
  virtual void SetButtonColor1(TColor value);
  TIAGradientKind GradientKind() const { return gradientKind_; }
  virtual void SetGradientKind(TIAGradientKind value);
  int GradientAngle() const { return gradientAngle_; }
  virtual void SetGradientAngle(int value);
  bool GradientFixed() const { return gradientFixed_; }
  virtual void SetGradientFixed(bool value);
  const QImage& GradientBitmap() const { return gradientBitmap_; }
  virtual void SetGradientBitmap(const QImage& value);
  int GradientBitmapLine() const { return gradientBitmapLine_; }
  virtual void SetGradientBitmapLine(int value);
  TIACaption3dKind Caption3dKind() const { return caption3dKind_; }
  virtual void SetCaption3dKind(TIACaption3dKind value);
  double RadiusRatio() const { return radiusRatio_; }
  virtual void SetRadiusRatio(double value);
  double ArcAngle() const { return arcAngle_; }
  virtual void SetArcAngle(double value);
  bool CustomDraw() const { return customDraw_; }
  void SetCustomDraw(bool value);
  bool ShowFocusRGN() const { return showFocusRgn_; }
  void SetShowFocusRGN(bool value);
  // The caption's colour (clWindowText at first); clNone draws no caption.
  TColor FontColor() const { return fontColor_; }
  void SetFontColor(TColor value);

  // Gives a bkUser button its outline as a region (ignored by other kinds
  // and when region equals the region given before).
  virtual void AssignUserRegion(const QRegion& region);

  // Redraws the face image from the current state (not while loading:
  // Loaded() does).
  void RenderFace();
  // Rebuilds the outline, the regions and the window position for the
  // current properties, then re-renders; the new mask is applied before the
  // next paint.
  void RebuildShape();
  // Paints the face image (rendering it again first when the pressed, hover
  // or enabled state or the caption changed since the last render, and
  // applying a pending mask) and a running animation's frame, then fires
  // OnPaint.
  virtual void DrawFace(QPainter& painter);
  // Draws MainBitmap's glyph into the face image.
  virtual void DrawGlyph(bool Pressed);

  // The painter of the paint under way (in OnPaint), else null.
  QPainter* Canvas() const { return canvas_; }
  const QImage& FaceImage() const { return face_; }
  QSize BoxSize() const { return {boxWidth_, boxHeight_}; }
  // The region the window is cut to (the pending one, if not applied yet).
  QRegion WindowRegion() const;
  bool Hover() const { return hover_; }
  // Whether the button is shown as the active (focused or default) button.
  bool Active() const { return active_; }

  void BeginLoading();
  // The position a layout gave the button, re-applied by Loaded() after the
  // rotation and size properties have moved the window.
  void SetLoadedPosition(QPoint position);
  // Ends loading: restores the loaded position, rebuilds the shape, and from
  // now on the offset properties switch their alignments.
  void Loaded();
  bool IsLoaded() const { return loaded_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // One of the three glyph animations.
  struct Animation {
    QImage bitmap;
    int glyphs = 1;
    int interval = 40;
    bool running = false;
    int counter = 0;
  };
  enum class RegionSource { string, given };

  void Invalidate();
  void Rerender();
  void Reshape();
  void ApplyPendingMask();
  // The box of the button at its angle.
  void UpdateBox();
  void PlaceWindow(QPoint position);
  ButtonOutline CurrentOutline();
  const std::optional<QRegion>& CurrentUserRegion() const;
  void ConvertUserRegion();
  void UpdateActive();
  void SetOffset(int& field, int value, bool horizontal, bool bitmap);
  void SetButtonSide(int& side, int value);
  void SetAnimationBitmap(Animation& animation, const QImage& value);
  void StartAnimation(Animation& animation);
  void StopAnimation(Animation& animation);
  void AnimationTick();
  void DrawAnimationFrame(QPainter& painter);
  QPoint GlyphPosition(int frameWidth, int frameHeight) const;
  void FillFace(bool enabled, TColor face);
  void DrawBevels(bool enabled, bool pressed);
  void DrawCaption(QPainter& painter, bool enabled, bool pressed);
  TColor Resolve(TColor color) const;
  void RotateStep();

  int buttonAngle_ = 0;
  int buttonWidth_ = kDefaultWidth;
  int buttonHeight_ = kDefaultHeight;
  int captionTop_ = 5;
  int captionLeft_ = 5;
  int captionAngle_ = 0;
  TColor buttonColor_ = clBtnFace;
  TIAButtonKind buttonKind_ = bkRect;
  TIA3DKind button3DKind_ = dk3D;
  int buttonDepth_ = 2;
  TIAHAlign captionHAlign_ = haCenter;
  TIAVAlign captionVAlign_ = vaCenter;
  QImage mainBitmap_;
  int mainBitmapGlyphs_ = 1;
  Animation enter_;
  Animation exit_;
  Animation click_;
  bool transparent_ = false;
  int peaksNumber_ = 6;
  int bitmapTop_ = 5;
  int bitmapLeft_ = 5;
  TIAHAlign bitmapHAlign_ = haLeft;
  TIAVAlign bitmapVAlign_ = vaTop;
  std::string stringButtonRegion_;
  bool userRgnAuto_ = true;
  int rotationPointX_ = 0;
  int rotationPointY_ = 0;
  bool rotationCenterFixed_ = false;
  bool rotated_ = false;
  int rotatedTime_ = 40;
  int rotatedAngle_ = 40;
  bool captionFixed_ = false;
  TColor buttonColor1_ = clBtnShadow;
  TIAGradientKind gradientKind_ = gkNone;
  int gradientAngle_ = 450;
  bool gradientFixed_ = false;
  QImage gradientBitmap_;
  int gradientBitmapLine_ = 0;
  TIACaption3dKind caption3dKind_ = ckSimple;
  double radiusRatio_ = 0.5;
  double arcAngle_ = 2.0943951023931957;
  bool customDraw_ = false;
  bool showFocusRgn_ = true;
  TColor fontColor_ = clWindowText;

  // Internal state.
  int boxWidth_ = kDefaultWidth;
  int boxHeight_ = kDefaultHeight;
  int pendingAngleChange_ = 0;
  QPoint newWindowPos_;
  TIAButtonKind previousKind_ = bkRect;
  bool hover_ = false;
  bool active_ = false;
  bool renderedPressed_ = false;
  bool renderedHover_ = false;
  bool renderedEnabled_ = true;
  // The caption at the last render: setText only asks for a paint.
  QString renderedText_;
  std::optional<QRegion> pendingMask_;
  bool loaded_ = true;
  std::optional<QPoint> loadedPosition_;
  bool ignoreFirstFocusChange_ = true;
  QImage face_;
  TColor brush_ = 0;
  QPainter* canvas_ = nullptr;

  ButtonRegions regions_;

  // User outlines.
  std::optional<QRegion> stringRegion_;
  std::optional<QRegion> givenRegion_;
  RegionSource regionSource_ = RegionSource::string;
  ButtonOutline userOutline_;
  UserBounds userBounds_;

  // The animation whose frame the next paint draws over the face.
  const Animation* shownAnimation_ = nullptr;
  int shownFrame_ = 0;
  QTimer animationTimer_;

  std::unique_ptr<TiaRotateTimer> rotateTimer_;
};

}  // namespace kestrova
