// The console pane's find bar: its controls and keys.
#include "app/gui/console_find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <utility>

namespace kestrova {

// Each hook is called without a check, so all three must be set.
ConsoleFindBar::ConsoleFindBar(QWidget* parent, Hooks hooks) : QWidget(parent), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("FindBar"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(3);
  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("FindText"));
  text_->setPlaceholderText(tr("Find"));
  next_ = new QToolButton(this);
  next_->setObjectName(QStringLiteral("FindNext"));
  next_->setText(tr("Next"));
  previous_ = new QToolButton(this);
  previous_->setObjectName(QStringLiteral("FindPrevious"));
  previous_->setText(tr("Previous"));
  matchCase_ = new QCheckBox(tr("Match case"), this);
  matchCase_->setObjectName(QStringLiteral("FindMatchCase"));
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("FindClose"));
  close_->setText(QStringLiteral("x"));
  row->addWidget(text_, 1);
  row->addWidget(next_);
  row->addWidget(previous_);
  row->addWidget(matchCase_);
  row->addWidget(close_);

  connect(next_, &QToolButton::clicked, this, [this] { FindNext(); });
  connect(previous_, &QToolButton::clicked, this, [this] { FindPrevious(); });
  connect(close_, &QToolButton::clicked, this, [this] { Close(); });
  // Typing clears the not-found mark and lets the owner highlight the new text.
  connect(text_, &QLineEdit::textChanged, this, [this] {
    text_->setStyleSheet(QString());
    hooks_.highlightChanged();
  });
  connect(matchCase_, &QCheckBox::toggled, this, [this] { hooks_.highlightChanged(); });
}

// A checked box means the letter case must match.
MatchCase ConsoleFindBar::CaseMode() const { return matchCase_->isChecked() ? MatchCase::respect : MatchCase::ignore; }

ConsoleSearch ConsoleFindBar::Highlighted() const { return ConsoleSearch(text_->text(), CaseMode()); }

bool ConsoleFindBar::Search(SearchDirection direction) {
  const bool found = hooks_.search(text_->text(), direction, CaseMode());
  // The field turns red only when a non-empty text is not found. An empty text stays plain
  // whatever the hook returns.
  text_->setStyleSheet(found || text_->text().isEmpty() ? QString()
                                                        : QStringLiteral("QLineEdit { background: #ffb0b0; }"));
  return found;
}

bool ConsoleFindBar::FindNext() { return Search(SearchDirection::forward); }

bool ConsoleFindBar::FindPrevious() { return Search(SearchDirection::backward); }

// The bar is hidden first, so highlightChanged already runs with the bar no longer visible; closed
// follows.
void ConsoleFindBar::Close() {
  hide();
  hooks_.highlightChanged();
  hooks_.closed();
}

// Return and the keypad's Enter both search, Shift reversing the direction. Other keys go to
// QWidget's own handling.
void ConsoleFindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (event->modifiers() & Qt::ShiftModifier) {
      FindPrevious();
    } else {
      FindNext();
    }
  } else if (event->key() == Qt::Key_Escape) {
    Close();
  } else {
    QWidget::keyPressEvent(event);
  }
}

}  // namespace kestrova
