// The server list dialog: a list of names beside the chosen server's fields.
#include "app/gui/server_list_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/conversions.h"
#include "text/text.h"

namespace kestrova {
namespace {

// Names are kept as UTF-8, as kestrova-cli prints them.
QString Qt8(const std::string& text) { return QString::fromStdString(text); }
// QString::toStdString gives UTF-8, so names and hosts read back from the fields stay in the form
// Qt8 took them in.
std::string Std8(const QString& text) { return text.toStdString(); }

}  // namespace

// The dialog edits its own copy of the list; the caller sees the edits only by reading Servers()
// after the dialog is accepted.
ServerListDialog::ServerListDialog(std::vector<ServerEntry> servers, QWidget* parent)
    : QDialog(parent), servers_(std::move(servers)) {
  setObjectName(QStringLiteral("ServerListDialog"));
  setWindowTitle(QStringLiteral("Servers"));
  setToolTip(
      QStringLiteral("Saved servers are kept in the settings file. Passwords are never stored: "
                     "the console asks for them at each connection."));
  auto* columns = new QHBoxLayout;
  columns->addLayout(BuildListColumn(), 2);
  columns->addLayout(BuildFieldColumn(), 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(BuildButtons());
  // Selecting row 0 already runs ShowSelected through currentRowChanged; the call below still runs
  // it for an empty list, so the fields start cleared and disabled.
  if (!servers_.empty()) list_->setCurrentRow(0);
  ShowSelected();
  resize(560, 320);
}

QLayout* ServerListDialog::BuildListColumn() {
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("ServerList"));
  list_->setMinimumWidth(160);
  for (const ServerEntry& server : servers_) list_->addItem(Qt8(server.name));
  auto* add = new QPushButton(QStringLiteral("&Add"));
  add->setObjectName(QStringLiteral("ServerAdd"));
  remove_ = new QPushButton(QStringLiteral("&Remove"));
  remove_->setObjectName(QStringLiteral("ServerRemove"));
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(add);
  listButtons->addWidget(remove_);
  auto* left = new QVBoxLayout;
  left->addWidget(list_);
  left->addLayout(listButtons);
  // Each change of row refills the fields from that entry; edits were already stored as they were
  // made, so nothing is lost in the switch.
  connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
  connect(add, &QPushButton::clicked, this, [this] { AddServer(); });
  connect(remove_, &QPushButton::clicked, this, [this] { RemoveServer(); });
  return left;
}

QLayout* ServerListDialog::BuildFieldColumn() {
  auto* right = new QVBoxLayout;
  right->addLayout(BuildFields());
  problem_ = new QLabel;
  problem_->setObjectName(QStringLiteral("ServerProblem"));
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #b00020;"));
  right->addWidget(problem_);
  right->addStretch(1);
  auto* passwords = new QLabel(QStringLiteral("Passwords are never stored; the console asks at each connection."));
  passwords->setWordWrap(true);
  passwords->setEnabled(false);
  right->addWidget(passwords);
  return right;
}

QFormLayout* ServerListDialog::BuildFields() {
  name_ = new QLineEdit;
  name_->setObjectName(QStringLiteral("ServerName"));
  host_ = new QLineEdit;
  host_->setObjectName(QStringLiteral("ServerHost"));
  port_ = new QSpinBox;
  port_->setObjectName(QStringLiteral("ServerPort"));
  // QSpinBox clamps what it is given into this range, so a stored port outside 1..65535 shows as
  // the nearest bound until it is edited.
  port_->setRange(1, 65535);
  encoding_ = new QComboBox;
  encoding_->setObjectName(QStringLiteral("ServerEncoding"));
  // The item order matters: index 1 means UTF-8 and index 0 Latin-1, both in ShowSelected and in
  // StoreFields.
  encoding_->addItem(QStringLiteral("Latin-1"));
  encoding_->addItem(QStringLiteral("UTF-8"));
  logFile_ = new QLineEdit;
  logFile_->setObjectName(QStringLiteral("ServerLogFile"));
  logFile_->setPlaceholderText(QStringLiteral("no session log"));
  browse_ = new QPushButton(QStringLiteral("&Browse..."));
  auto* logRow = new QHBoxLayout;
  logRow->addWidget(logFile_);
  logRow->addWidget(browse_);
  reconnect_ = new QCheckBox(QStringLiteral("Reconnect &automatically"));
  reconnect_->setObjectName(QStringLiteral("ServerReconnect"));
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("&Name:"), name_);
  fields->addRow(QStringLiteral("&Host:"), host_);
  fields->addRow(QStringLiteral("&Port:"), port_);
  fields->addRow(QStringLiteral("&Encoding:"), encoding_);
  // A row of a layout names no field: the label's key needs its buddy.
  auto* logLabel = new QLabel(QStringLiteral("&Log file:"));
  logLabel->setBuddy(logFile_);
  fields->addRow(logLabel, logRow);
  // No label text: the check box carries its own caption and mnemonic.
  fields->addRow(QString(), reconnect_);
  connect(browse_, &QPushButton::clicked, this, [this] { ChooseLogFile(); });
  // textEdited fires only on the operator's typing, not on setText; port, encoding and check box
  // signals also fire on ShowSelected's own changes, which is why StoreFields checks showing_.
  for (QLineEdit* edit : {name_, host_, logFile_}) {
    connect(edit, &QLineEdit::textEdited, this, [this] { StoreFields(); });
  }
  connect(port_, &QSpinBox::valueChanged, this, [this] { StoreFields(); });
  connect(encoding_, &QComboBox::currentIndexChanged, this, [this] { StoreFields(); });
  connect(reconnect_, &QCheckBox::toggled, this, [this] { StoreFields(); });
  return fields;
}

QDialogButtonBox* ServerListDialog::BuildButtons() {
  auto* buttons = new QDialogButtonBox;
  open_ = buttons->addButton(QStringLiteral("&Open in a new tab"), QDialogButtonBox::ActionRole);
  open_->setObjectName(QStringLiteral("ServerOpen"));
  QPushButton* save = buttons->addButton(QDialogButtonBox::Save);
  save->setObjectName(QStringLiteral("ServerSave"));
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(open_, &QPushButton::clicked, this, [this] { OpenSelected(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveAndClose(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  return buttons;
}

// Fills the fields from the current row, or, when no row is chosen, shows a default entry (port
// 2000) with the fields disabled.
void ServerListDialog::ShowSelected() {
  const int row = list_->currentRow();
  const bool chosen = row >= 0 && row < static_cast<int>(servers_.size());
  SetFieldsEnabled(chosen);
  // Holds StoreFields off while the setters below fire valueChanged, currentIndexChanged and
  // toggled; otherwise the half-filled fields would be written over the entry.
  showing_ = true;
  const ServerEntry none;
  const ServerEntry& server = chosen ? servers_[row] : none;
  name_->setText(Qt8(server.name));
  host_->setText(Qt8(server.host));
  port_->setValue(chosen ? server.port : 2000);
  // Any encoding other than UTF-8 shows as Latin-1 and is stored as Latin-1 once a field of the
  // entry changes.
  encoding_->setCurrentIndex(server.encoding == TextEncoding::utf8 ? 1 : 0);
  logFile_->setText(QString::fromStdString(server.logFile.string()));
  reconnect_->setChecked(server.reconnect);
  showing_ = false;
}

void ServerListDialog::SetFieldsEnabled(bool enabled) {
  for (QWidget* field :
       std::initializer_list<QWidget*>{name_, host_, port_, encoding_, logFile_, browse_, reconnect_, remove_, open_}) {
    field->setEnabled(enabled);
  }
}

// Writes every field back into the current entry at once, whichever one changed; does nothing
// while ShowSelected is filling the fields or when no row is chosen.
void ServerListDialog::StoreFields() {
  const int row = list_->currentRow();
  if (showing_ || row < 0 || row >= static_cast<int>(servers_.size())) return;
  ServerEntry& server = servers_[row];
  server.name = Std8(name_->text());
  // The host is trimmed, the name is not: the name stays as typed so Validate judges exactly what
  // will be saved.
  server.host = Std8(host_->text().trimmed());
  server.port = port_->value();
  server.encoding = encoding_->currentIndex() == 1 ? TextEncoding::utf8 : TextEncoding::latin1;
  server.logFile = logFile_->text().trimmed().toStdString();
  server.reconnect = reconnect_->isChecked();
  // The list item follows the name as it is typed, so the left column always matches the entries.
  list_->item(row)->setText(name_->text());
  // Any edit clears the shown problem; the next Save or Open checks again.
  problem_->clear();
}

void ServerListDialog::AddServer() {
  // Numbering starts after the entry count and climbs past names findServer already finds: with
  // two entries and "new server 3" taken, the new one is "new server 4".
  int number = static_cast<int>(servers_.size()) + 1;
  while (findServer(servers_, "new server " + std::to_string(number))) ++number;
  ServerEntry server;
  server.name = "new server " + std::to_string(number);
  server.host = "127.0.0.1";
  server.port = 2000;
  servers_.push_back(server);
  list_->addItem(Qt8(server.name));
  // Selecting the new row fires currentRowChanged, so ShowSelected has filled the fields before
  // the name is focused and selected for typing over.
  list_->setCurrentRow(list_->count() - 1);
  name_->setFocus();
  name_->selectAll();
}

void ServerListDialog::RemoveServer() {
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(servers_.size())) return;
  // The entry and its list item are removed at the same index so row numbers keep matching
  // servers_ indexes.
  servers_.erase(servers_.begin() + row);
  delete list_->takeItem(row);
  // Taking the item may move the current row and show it; this call also covers the last entry
  // going, when the fields must be cleared and disabled.
  ShowSelected();
}

// Checks entries in list order and stops at the first one that fails, selecting its row so its
// fields show beside the message.
bool ServerListDialog::Validate() {
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    const ServerEntry& server = servers_[i];
    QString problem;
    if (!isServerName(server.name)) {
      problem = QStringLiteral("'%1' is no server name: it must not be empty nor hold a control character or '|'.")
                    .arg(Qt8(server.name));
    } else if (std::any_of(servers_.begin(), servers_.begin() + static_cast<std::ptrdiff_t>(i),
                           [&](const ServerEntry& e) { return equalsIgnoringCase(e.name, server.name); })) {
      problem = QStringLiteral("'%1' names two servers.").arg(Qt8(server.name));
    } else if (server.host.empty()) {
      problem = QStringLiteral("'%1' has no host.").arg(Qt8(server.name));
    }
    if (!problem.isEmpty()) {
      list_->setCurrentRow(static_cast<int>(i));
      problem_->setText(problem);
      return false;
    }
  }
  problem_->clear();
  return true;
}

bool ServerListDialog::SaveAndClose() {
  if (!Validate()) return false;
  accept();
  return true;
}

bool ServerListDialog::OpenSelected() {
  const int row = list_->currentRow();
  // Opening needs a chosen row and the whole list valid, since accepting also saves the list.
  if (row < 0 || row >= static_cast<int>(servers_.size()) || !Validate()) return false;
  toOpen_ = servers_[list_->currentRow()];
  accept();
  return true;
}

QString ServerListDialog::Problem() const { return problem_->text(); }

void ServerListDialog::ChooseLogFile() {
  // DontConfirmOverwrite lets an existing log file be picked without the overwrite question.
  const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Session log of this server"),
                                                    logFile_->text(), QStringLiteral("Logs (*.log);;All files (*)"),
                                                    nullptr, QFileDialog::DontConfirmOverwrite);
  // An empty result means the file dialog was cancelled: the field keeps its text.
  if (file.isEmpty()) return;
  logFile_->setText(file);
  // setText does not fire textEdited, so the new path is stored directly.
  StoreFields();
}

}  // namespace kestrova
