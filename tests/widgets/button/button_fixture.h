// A shown parent with a classic grey palette and one shaped button on it, for the button's tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <memory>

#include "widgets/button_types.h"
#include "widgets/dorovi_button.h"

namespace kestrova::testing {

// The parent's background, which shows where the face is not filled.
inline constexpr TColor kBackground = RGBColor(10, 200, 10);

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->resize(600, 400);
    QPalette colors = parent_->palette();
    colors.setColor(QPalette::Button, QColor(192, 192, 192));
    colors.setColor(QPalette::Dark, QColor(128, 128, 128));
    colors.setColor(QPalette::Window, QColor(RedOf(kBackground), GreenOf(kBackground), BlueOf(kBackground)));
    colors.setColor(QPalette::WindowText, QColor(0, 0, 0));
    parent_->setPalette(colors);
    button_ = new TDOroviButton(parent_.get());
    // Text without smoothing, so that every caption pixel has the caption's colour.
    QFont font = button_->font();
    font.setStyleStrategy(QFont::NoAntialias);
    font.setPixelSize(14);
    button_->setFont(font);
    button_->move(200, 150);
    // Holds the focus, so that the button shows no focus outline.
    focusHolder_ = new QLineEdit(parent_.get());
    focusHolder_->setFocus();
    parent_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent_.get()));
  }

  // A pixel of the face image as an RGB colour value.
  TColor Pixel(int x, int y) const {
    const QRgb pixel = button_->FaceImage().pixel(x, y);
    return RGBColor(qRed(pixel), qGreen(pixel), qBlue(pixel));
  }

  TDOroviButton& Button() const { return *button_; }

  std::unique_ptr<QWidget> parent_;
  TDOroviButton* button_ = nullptr;
  QLineEdit* focusHolder_ = nullptr;
};

}  // namespace kestrova::testing
