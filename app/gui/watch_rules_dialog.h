// The dialog that edits the watch rules: a list of rules and the fields of the one chosen.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/watch_rules.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kestrova {

// Edits a copy of the rules: Add, Remove, Move up and Move down on the list
// (the first rule with a colour colours a line), and for the rule chosen its
// pattern, whether it is a regular expression, its server, its colour and
// whether it marks the tab and notifies. OK takes the rules (Rules()); it is
// greyed while a rule has no pattern or an expression that is not valid,
// which the dialog says under the pattern. Main thread.
class WatchRulesDialog : public QDialog {
 public:
  // servers: offered in the server field ("host:port" or names) besides
  // "All servers".
  WatchRulesDialog(std::vector<WatchRule> rules, const std::vector<std::string>& servers, QWidget* parent = nullptr);

  // The rules as edited.
  const std::vector<WatchRule>& Rules() const { return rules_; }

  // The colours the colour field offers, in order, with their names.
  struct NamedColor {
    const char* name;
    Rgb color;
  };
  static const std::vector<NamedColor>& Colors();

 private:
  // The parts of the dialog, made with their connections.
  QLayout* BuildListRow();
  QFormLayout* BuildFields(const std::vector<std::string>& servers);
  QLayout* BuildColorRow();
  void AddRule();
  void RemoveRule();
  void MoveRule(int by);
  // Shows the chosen rule in the fields (greyed when there is none).
  void ShowRule();
  // Takes the fields into the chosen rule.
  void TakeFields();
  void UpdateItem(int row);
  void UpdateProblem();
  int ColorIndex(Rgb color);

  std::vector<WatchRule> rules_;
  bool showing_ = false;
  QListWidget* list_;
  QPushButton* remove_;
  QPushButton* up_;
  QPushButton* down_;
  QLineEdit* pattern_;
  QCheckBox* regex_;
  QLabel* problem_;
  QComboBox* server_;
  QCheckBox* colorOn_;
  QComboBox* color_;
  QCheckBox* mark_;
  QCheckBox* notify_;
  QDialogButtonBox* buttons_;
};

}  // namespace kestrova
