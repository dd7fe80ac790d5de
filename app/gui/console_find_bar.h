// The bar over the console pane that searches its text.
#pragma once

#include <QWidget>
#include <functional>

#include "app/gui/console_search.h"

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace kestrova {

// A text field, next, previous, match case and close. Enter finds the next
// occurrence, Shift+Enter the previous one, Escape closes the bar. The bar
// searches through its owner's hooks. Main thread only.
class ConsoleFindBar : public QWidget {
  Q_OBJECT

 public:
  struct Hooks {
    // Searches for text in direction with the case mode, selecting and
    // showing what it finds; true when found.
    std::function<bool(const QString& text, SearchDirection direction, MatchCase matchCase)> search;
    // What the bar highlights changed: its text or case mode, or it closed.
    std::function<void()> highlightChanged;
    // The bar closed (the close button or Escape).
    std::function<void()> closed;
  };

  ConsoleFindBar(QWidget* parent, Hooks hooks);

  QLineEdit* TextField() const { return text_; }
  QCheckBox* MatchCaseBox() const { return matchCase_; }
  // Searches for the field's text; marks the field when it does not occur.
  bool FindNext();
  bool FindPrevious();
  // The case mode of the search; the pane highlights the field's text with
  // it while the bar is open.
  MatchCase CaseMode() const;
  // The field's text with the case mode, as the pane highlights it.
  ConsoleSearch Highlighted() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool Search(SearchDirection direction);
  void Close();

  Hooks hooks_;
  QLineEdit* text_;
  QToolButton* next_;
  QToolButton* previous_;
  QCheckBox* matchCase_;
  QToolButton* close_;
};

}  // namespace kestrova
