// The watch rules dialog: the rule list, the chosen rule's fields, and OK only for rules that can be used.
#include "app/gui/watch_rules_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/gui/watch_matcher.h"

namespace kestrova {
namespace {

QColor ToQColor(Rgb color) { return QColor(color.red, color.green, color.blue); }

// A 16 by 16 square filled with the colour, used as the icon beside each colour in the colour
// list, including colours added by ColorIndex.
QIcon Swatch(Rgb color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(ToQColor(color));
  return QIcon(pixmap);
}

// What keeps rule from being used; empty when nothing does.
QString RuleProblem(const WatchRule& rule) {
  // An empty pattern is refused whatever the kind. Plain text needs no further check, since only
  // an expression can fail to compile.
  if (rule.pattern.empty()) return QStringLiteral("The rule needs a pattern.");
  if (rule.kind != WatchPatternKind::regularExpression) return {};
  // RegexProblem gives an empty text when the pattern compiles; otherwise its text follows the
  // prefix.
  const std::string problem = WatchMatcher::RegexProblem(rule.pattern);
  return problem.empty() ? QString() : QStringLiteral("Not a valid expression: ") + QString::fromStdString(problem);
}

// The list's label for a rule. For example, expression "err" scoped to "irc" with a colour and
// mark: "err  [expression]  on irc  (colour, mark)".
QString ItemText(const WatchRule& rule) {
  QString text = rule.pattern.empty() ? QStringLiteral("(no pattern)") : QString::fromStdString(rule.pattern);
  if (rule.kind == WatchPatternKind::regularExpression) text += QStringLiteral("  [expression]");
  if (!rule.scope.empty()) text += QStringLiteral("  on ") + QString::fromStdString(rule.scope);
  QStringList actions;
  if (rule.color) actions << QStringLiteral("colour");
  if (rule.markTab) actions << QStringLiteral("mark");
  if (rule.notify) actions << QStringLiteral("notify");
  if (!actions.isEmpty()) text += QStringLiteral("  (") + actions.join(QStringLiteral(", ")) + QLatin1Char(')');
  // RuleProblem runs each time a row is redrawn, so an expression rule is compiled again on every
  // update of its item.
  if (!RuleProblem(rule).isEmpty()) text += QStringLiteral("  - cannot be used");
  return text;
}

}  // namespace

// The fixed choices, built on the first call. The first one is the colour a new rule gets and the
// one shown for a rule without a colour.
const std::vector<WatchRulesDialog::NamedColor>& WatchRulesDialog::Colors() {
  static const std::vector<NamedColor> colors = {
      {"Red", {0xC0, 0x00, 0x00}},  {"Orange", {0xC8, 0x64, 0x00}}, {"Green", {0x00, 0x80, 0x00}},
      {"Blue", {0x00, 0x40, 0xC0}}, {"Purple", {0x80, 0x00, 0xA0}}, {"Teal", {0x00, 0x80, 0x80}},
      {"Grey", {0x80, 0x80, 0x80}},
  };
  return colors;
}

// rules_ is filled before anything is built, because BuildListRow makes one list item per rule.
WatchRulesDialog::WatchRulesDialog(std::vector<WatchRule> rules, const std::vector<std::string>& servers,
                                   QWidget* parent)
    : QDialog(parent), rules_(std::move(rules)) {
  setWindowTitle(QStringLiteral("Watch rules"));
  setObjectName(QStringLiteral("WatchRulesDialog"));
  // Made in the order the keyboard's Tab walks them.
  QLayout* listRow = BuildListRow();
  QFormLayout* fields = BuildFields(servers);
  auto* hint = new QLabel(QStringLiteral("Letter case is ignored. A line is matched once it has ended, as the console "
                                         "shows it (with its time stamp when Timecode is on)."),
                          this);
  hint->setWordWrap(true);
  // Disabled only so the hint is drawn greyed, as a note rather than a control.
  hint->setEnabled(false);
  // buttons_ must exist before ShowRule runs, since UpdateProblem enables its OK button.
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(listRow, 1);
  layout->addLayout(fields);
  layout->addWidget(hint);
  layout->addWidget(buttons_);
  resize(520, 440);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Choosing row 0 fires currentRowChanged and so ShowRule.
  list_->setCurrentRow(rules_.empty() ? -1 : 0);
  // Also called directly: with no rules the row stays -1, no change signal fires, and the fields
  // would not be disabled.
  ShowRule();
}

QLayout* WatchRulesDialog::BuildListRow() {
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("WatchRuleList"));
  auto* add = new QPushButton(QStringLiteral("&Add"), this);
  add->setObjectName(QStringLiteral("WatchAdd"));
  remove_ = new QPushButton(QStringLiteral("&Remove"), this);
  remove_->setObjectName(QStringLiteral("WatchRemove"));
  up_ = new QPushButton(QStringLiteral("Move &up"), this);
  up_->setObjectName(QStringLiteral("WatchUp"));
  down_ = new QPushButton(QStringLiteral("Move &down"), this);
  down_->setObjectName(QStringLiteral("WatchDown"));
  auto* listButtons = new QVBoxLayout;
  for (QPushButton* button : {add, remove_, up_, down_}) listButtons->addWidget(button);
  listButtons->addStretch();
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(list_, 1);
  listRow->addLayout(listButtons);
  // One empty item per rule, filled in by UpdateItem. List rows and rules_ stay index for index,
  // which UpdateItem, TakeFields, RemoveRule and MoveRule all rely on.
  for (std::size_t row = 0; row < rules_.size(); ++row) {
    list_->addItem(QString());
    UpdateItem(static_cast<int>(row));
  }
  connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowRule(); });
  connect(add, &QPushButton::clicked, this, [this] { AddRule(); });
  connect(remove_, &QPushButton::clicked, this, [this] { RemoveRule(); });
  connect(up_, &QPushButton::clicked, this, [this] { MoveRule(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveRule(1); });
  return listRow;
}

QFormLayout* WatchRulesDialog::BuildFields(const std::vector<std::string>& servers) {
  pattern_ = new QLineEdit(this);
  pattern_->setObjectName(QStringLiteral("WatchPattern"));
  regex_ = new QCheckBox(QStringLiteral("Regular e&xpression"), this);
  regex_->setObjectName(QStringLiteral("WatchRegex"));
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("WatchProblem"));
  problem_->setWordWrap(true);
  QPalette problemColors = problem_->palette();
  problemColors.setColor(QPalette::WindowText, QColor(0xC0, 0, 0));
  problem_->setPalette(problemColors);
  server_ = new QComboBox(this);
  server_->setObjectName(QStringLiteral("WatchServer"));
  // Editable, so a server not in the list can be typed. Item 0, "All servers", stands for an empty
  // scope in both ShowRule and TakeFields.
  server_->setEditable(true);
  server_->addItem(QStringLiteral("All servers"));
  for (const std::string& server : servers) server_->addItem(QString::fromStdString(server));
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("&Pattern:"), pattern_);
  fields->addRow(QString(), regex_);
  fields->addRow(QString(), problem_);
  fields->addRow(QStringLiteral("&Server:"), server_);
  fields->addRow(QStringLiteral("Actions:"), BuildColorRow());
  mark_ = new QCheckBox(QStringLiteral("&Mark the tab"), this);
  mark_->setObjectName(QStringLiteral("WatchMark"));
  fields->addRow(QString(), mark_);
  notify_ = new QCheckBox(QStringLiteral("&Notify when the window is not active"), this);
  notify_->setObjectName(QStringLiteral("WatchNotify"));
  fields->addRow(QString(), notify_);
  // textEdited fires only for the user's typing, not for ShowRule's setText. The other signals
  // also fire when ShowRule sets them, which showing_ guards against.
  connect(pattern_, &QLineEdit::textEdited, this, [this] { TakeFields(); });
  connect(server_, &QComboBox::currentTextChanged, this, [this] { TakeFields(); });
  connect(color_, &QComboBox::currentIndexChanged, this, [this] { TakeFields(); });
  for (QCheckBox* box : {regex_, colorOn_, mark_, notify_}) {
    connect(box, &QCheckBox::toggled, this, [this] { TakeFields(); });
  }
  return fields;
}

QLayout* WatchRulesDialog::BuildColorRow() {
  colorOn_ = new QCheckBox(QStringLiteral("&Colour the line"), this);
  colorOn_->setObjectName(QStringLiteral("WatchColorOn"));
  color_ = new QComboBox(this);
  color_->setObjectName(QStringLiteral("WatchColor"));
  for (const NamedColor& named : Colors()) {
    // Each item's data is the colour's rgbText. ColorIndex searches by it and TakeFields parses it
    // back with parseRgb.
    color_->addItem(Swatch(named.color), QLatin1String(named.name), QString::fromStdString(rgbText(named.color)));
  }
  auto* colorRow = new QHBoxLayout;
  colorRow->addWidget(colorOn_);
  colorRow->addWidget(color_, 1);
  return colorRow;
}

// Finds the item whose data is color's rgbText. A colour not offered is appended under its own
// text, so a later search for it finds that item instead of adding another.
int WatchRulesDialog::ColorIndex(Rgb color) {
  const QString text = QString::fromStdString(rgbText(color));
  int index = color_->findData(text);
  if (index < 0) {
    // A colour from the file that the list does not offer.
    color_->addItem(Swatch(color), text, text);
    index = color_->count() - 1;
  }
  return index;
}

// A new rule has no pattern, the first colour and tab marking on. Its empty pattern keeps OK
// greyed until a pattern is typed.
void WatchRulesDialog::AddRule() {
  WatchRule rule;
  rule.color = Colors().front().color;
  rule.markTab = true;
  rules_.push_back(rule);
  list_->addItem(QString());
  UpdateItem(list_->count() - 1);
  // The row change shows the new rule's fields through ShowRule.
  list_->setCurrentRow(list_->count() - 1);
  pattern_->setFocus();
}

// rules_ loses the rule before its item is taken, so both stay the same length. takeItem hands the
// item back, hence the delete.
void WatchRulesDialog::RemoveRule() {
  const int row = list_->currentRow();
  if (row < 0) return;
  rules_.erase(rules_.begin() + row);
  delete list_->takeItem(row);
  // Refreshes the fields and buttons for whichever row is current after the removal.
  ShowRule();
}

// by is -1 or 1. For example, row 2 with -1 swaps rules 2 and 1, while moving past either end does
// nothing.
void WatchRulesDialog::MoveRule(int by) {
  const int row = list_->currentRow();
  const int to = row + by;
  if (row < 0 || to < 0 || to >= list_->count()) return;
  std::swap(rules_[static_cast<std::size_t>(row)], rules_[static_cast<std::size_t>(to)]);
  UpdateItem(row);
  UpdateItem(to);
  // Showing the moved rule at its new row also re-enables Move up and Move down for that position.
  list_->setCurrentRow(to);
}

void WatchRulesDialog::ShowRule() {
  const int row = list_->currentRow();
  const bool chosen = row >= 0 && row < static_cast<int>(rules_.size());
  // While set, TakeFields ignores the change signals caused below, so a half-shown rule is not
  // written back over the stored one.
  showing_ = true;
  for (QWidget* field :
       std::initializer_list<QWidget*>{pattern_, regex_, server_, colorOn_, color_, mark_, notify_, remove_}) {
    field->setEnabled(chosen);
  }
  up_->setEnabled(chosen && row > 0);
  down_->setEnabled(chosen && row + 1 < list_->count());
  // A copy, or a default rule when none is chosen, so the fields are cleared then.
  const WatchRule rule = chosen ? rules_[static_cast<std::size_t>(row)] : WatchRule{};
  pattern_->setText(QString::fromStdString(rule.pattern));
  regex_->setChecked(rule.kind == WatchPatternKind::regularExpression);
  server_->setCurrentText(rule.scope.empty() ? server_->itemText(0) : QString::fromStdString(rule.scope));
  colorOn_->setChecked(rule.color.has_value());
  // A rule without a colour still selects the first colour, so turning the colour on starts from
  // that one.
  color_->setCurrentIndex(ColorIndex(rule.color.value_or(Colors().front().color)));
  color_->setEnabled(chosen && rule.color.has_value());
  mark_->setChecked(rule.markTab);
  notify_->setChecked(rule.notify);
  showing_ = false;
  UpdateProblem();
}

void WatchRulesDialog::TakeFields() {
  const int row = list_->currentRow();
  // Also refuses when no row is chosen, as happens after the last rule is removed.
  if (showing_ || row < 0 || row >= static_cast<int>(rules_.size())) return;
  WatchRule& rule = rules_[static_cast<std::size_t>(row)];
  rule.pattern = pattern_->text().toStdString();
  rule.kind = regex_->isChecked() ? WatchPatternKind::regularExpression : WatchPatternKind::plainText;
  const QString server = server_->currentText().trimmed();
  // Trimmed first, so a name with surrounding spaces is stored bare. Typing "All servers" is the
  // same as choosing item 0 and gives an empty scope.
  rule.scope = server == server_->itemText(0) ? std::string() : server.toStdString();
  // The colour is reset and set again only when its box is checked, so unchecking it removes the
  // colour from the rule.
  rule.color.reset();
  if (colorOn_->isChecked()) rule.color = parseRgb(color_->currentData().toString().toStdString());
  color_->setEnabled(colorOn_->isChecked());
  rule.markTab = mark_->isChecked();
  rule.notify = notify_->isChecked();
  UpdateItem(row);
  UpdateProblem();
}

void WatchRulesDialog::UpdateItem(int row) {
  QListWidgetItem* item = list_->item(row);
  const WatchRule& rule = rules_[static_cast<std::size_t>(row)];
  item->setText(ItemText(rule));
  item->setForeground(rule.color ? QBrush(ToQColor(*rule.color)) : QBrush());
}

void WatchRulesDialog::UpdateProblem() {
  // The chosen rule's problem, else the first other rule's: OK is greyed
  // for it, and the dialog says why.
  const int row = list_->currentRow();
  QString text = row >= 0 && row < static_cast<int>(rules_.size()) ? RuleProblem(rules_[static_cast<std::size_t>(row)])
                                                                   : QString();
  // Runs only while no problem has been found, and stops at the first one. For example, with the
  // chosen rule sound and rule 3 holding "(", the text reads "Rule 3: Not a valid expression: ..."
  // with rules counted from 1.
  for (std::size_t other = 0; other < rules_.size() && text.isEmpty(); ++other) {
    const QString problem = RuleProblem(rules_[other]);
    if (!problem.isEmpty()) text = QStringLiteral("Rule %1: ").arg(other + 1) + problem;
  }
  problem_->setText(text);
  // OK is enabled only when no rule has a problem.
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(text.isEmpty());
}

}  // namespace kestrova
