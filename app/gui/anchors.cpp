// Anchored placement of child widgets.
#include "app/gui/anchors.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace kestrova {

AnchorLayout::AnchorLayout(QWidget* parent, QSize designSize, int border)
    : QObject(parent), parent_(parent), designSize_(designSize), border_(border) {
  // The filter sees the parent's events, so every resize of the parent runs Apply again.
  parent_->installEventFilter(this);
}

void AnchorLayout::Place(QWidget* child, QRect designRect, AnchorSides anchors, int minimumHeight) {
  entries_.push_back({child, designRect, anchors, minimumHeight, false});
  Apply();
}

void AnchorLayout::PlaceAlignedLeft(QWidget* child, int width, AnchorSides anchors) {
  // The new column child starts after the design widths of the earlier ones: widths 100 and 50 put
  // it at 150.
  int left = 0;
  for (const Entry& entry : entries_) {
    if (entry.alignedLeft) left += entry.design.width();
  }
  entries_.push_back({child, QRect(left, 0, width, designSize_.height()), anchors, 0, true});
  Apply();
}

void AnchorLayout::Apply() {
  // The border is kept on both sides, so the inside loses twice its width.
  const int insideWidth = parent_->width() - 2 * border_;
  const int insideHeight = parent_->height() - 2 * border_;
  int columnLeft = 0;
  for (const Entry& entry : entries_) {
    const QRect& d = entry.design;
    // QRect::right() is x + width - 1, so x 10 and width 20 in a design width of 100 leave a right
    // distance of 70.
    const int rightDistance = designSize_.width() - d.right() - 1;
    const int bottomDistance = designSize_.height() - d.bottom() - 1;
    int x = d.x();
    int y = d.y();
    int width = d.width();
    int height = d.height();
    if (entry.alignedLeft) {
      // Column children ignore their design x and y. Each starts where the previous one actually
      // ended, stretching included, so this can differ from the design sum PlaceAlignedLeft used.
      x = columnLeft;
      y = 0;
      height = insideHeight;
      if (entry.anchors & AnchorSide::Right) width = std::max(0, insideWidth - rightDistance - x);
      columnLeft += width;
    } else {
      const bool left = entry.anchors & AnchorSide::Left;
      const bool right = entry.anchors & AnchorSide::Right;
      const bool top = entry.anchors & AnchorSide::Top;
      const bool bottom = entry.anchors & AnchorSide::Bottom;
      // Both sides anchored stretches the width; only the right moves the child and keeps its
      // width; only the left leaves the design x.
      if (left && right) {
        width = std::max(0, insideWidth - rightDistance - x);
      } else if (right) {
        x = insideWidth - rightDistance - width;
      }
      if (top && bottom) {
        height = insideHeight - bottomDistance - y;
      } else if (bottom) {
        y = insideHeight - bottomDistance - height;
      }
      // The minimum height is applied after stretching or moving, and the height never goes below
      // 0.
      height = std::max({height, entry.minimumHeight, 0});
    }
    // Positions are worked out inside the border, so the border is added back here.
    entry.child->setGeometry(x + border_, y + border_, width, height);
  }
}

bool AnchorLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent_ && event->type() == QEvent::Resize) Apply();
  // The event is passed on and never consumed, so the parent still handles its own resize.
  return QObject::eventFilter(watched, event);
}

}  // namespace kestrova
