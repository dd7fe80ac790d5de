// Anchored placement of child widgets: each child keeps its distances to the
// anchored sides of its parent when the parent is resized.
#pragma once

#include <QFlags>
#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace kestrova {

enum class AnchorSide { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(AnchorSides, AnchorSide)
Q_DECLARE_OPERATORS_FOR_FLAGS(AnchorSides)

inline constexpr AnchorSides kAnchorLeftTop = AnchorSides(AnchorSide::Left) | AnchorSide::Top;
inline constexpr AnchorSides kAnchorAll =
    AnchorSides(AnchorSide::Left) | AnchorSide::Top | AnchorSide::Right | AnchorSide::Bottom;

// Places the children of one parent. Positions are given for the parent's
// design size; whenever the parent is resized every child is placed again:
// an anchored side keeps its distance to the same side of the parent, a pair
// of opposite anchored sides stretches the child, and a child never gets
// lower than its minimum height. Left-aligned children form a column from the
// parent's left edge (inside the border), each as high as the parent's inside.
// Main thread only, like every widget operation.
class AnchorLayout : public QObject {
 public:
  // border: the free margin kept inside every edge of the parent.
  AnchorLayout(QWidget* parent, QSize designSize, int border = 0);

  // Places child at designRect (relative to the parent's inside, the border
  // excluded) and keeps it there by the given anchors.
  void Place(QWidget* child, QRect designRect, AnchorSides anchors = kAnchorLeftTop, int minimumHeight = 0);

  // Puts child in the left-aligned column with the given width; anchored on
  // the right it stretches to keep its distance to the parent's right edge
  // (measured at the design size).
  void PlaceAlignedLeft(QWidget* child, int width, AnchorSides anchors = kAnchorLeftTop);

  // Places every child for the parent's current size.
  void Apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QWidget* child;
    QRect design;
    AnchorSides anchors;
    int minimumHeight;
    bool alignedLeft;
  };

  QWidget* parent_;
  QSize designSize_;  // the parent's inside at design time
  int border_;
  std::vector<Entry> entries_;
};

}  // namespace kestrova
