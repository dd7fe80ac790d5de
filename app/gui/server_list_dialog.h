// The server list dialog: the operator's saved servers, added, edited,
// named, removed, and one of them opened in a tab.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "app/server_list.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace kestrova {

// Edits a copy of the list: a list of names on the left, the chosen
// server's fields (name, host, port, encoding, log file, reconnect) on the
// right. Save keeps the edited list (Servers()); Open saves as well and
// names the server to open (ToOpen()). Neither closes the dialog while an
// entry is not valid (a name isServerName refuses or that repeats another,
// or no host): the problem is shown under the fields. Passwords are never
// part of an entry. Main thread.
class ServerListDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ServerListDialog(std::vector<ServerEntry> servers, QWidget* parent = nullptr);

  const std::vector<ServerEntry>& Servers() const { return servers_; }
  // The server chosen with Open, if the dialog was left that way.
  const std::optional<ServerEntry>& ToOpen() const { return toOpen_; }

  // The steps of the buttons, for tests as for the operator.
  // Adds a new entry ("new server N" on 127.0.0.1:2000) and selects it.
  void AddServer();
  void RemoveServer();
  // Leaves with the list kept; false (and the problem shown) when an entry
  // is not valid.
  bool SaveAndClose();
  bool OpenSelected();
  // The problem shown, or empty.
  QString Problem() const;

 private:
  // The parts of the dialog, made with their connections.
  QLayout* BuildListColumn();
  QLayout* BuildFieldColumn();
  QFormLayout* BuildFields();
  QDialogButtonBox* BuildButtons();
  void ShowSelected();
  void StoreFields();
  bool Validate();
  void ChooseLogFile();
  void SetFieldsEnabled(bool enabled);

  std::vector<ServerEntry> servers_;
  std::optional<ServerEntry> toOpen_;
  bool showing_ = false;
  QListWidget* list_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* host_ = nullptr;
  QSpinBox* port_ = nullptr;
  QComboBox* encoding_ = nullptr;
  QLineEdit* logFile_ = nullptr;
  QPushButton* browse_ = nullptr;
  QCheckBox* reconnect_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* open_ = nullptr;
};

}  // namespace kestrova
