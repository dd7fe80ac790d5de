// Bindings of the window's Qt controls to the interfaces of the console logic:
// a text pane as a line list, and the fields the command line and the
// settings read and write.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/console_lines.h"
#include "app/settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kestrova {

// 8-bit text and Qt text convert as Latin-1: every byte is one character.
QString ToQt(std::string_view text);
std::string FromQt(const QString& text);
// The same in the given encoding: with UTF-8 the 8-bit text is UTF-8 (an
// ill-formed sequence reads as U+FFFD).
QString ToQt(std::string_view text, TextEncoding encoding);
std::string FromQt(const QString& text, TextEncoding encoding);

// An editable plain-text pane seen as a line list. The pane's text is its
// lines, each ended by a line break; text typed after the last break counts
// as one more line. get() returns empty text for an index outside the list.
// Main thread only.
class PlainTextLines final : public ConsoleLines {
 public:
  explicit PlainTextLines(QPlainTextEdit* pane);

  int count() const override;
  std::string get(int index) const override;
  void put(int index, std::string_view text) override;
  void add(std::string_view text) override;
  void del(int index) override;
  void clear() override;
  std::int64_t textLength() const override;
  void scrollLineDown() override;
  void caretTo(std::int64_t position) override;

  // How the lines' 8-bit text maps to the pane's characters (Latin-1 until
  // set): with UTF-8, a line added as UTF-8 shows its characters and get()
  // returns them as UTF-8.
  void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }

 private:
  QPlainTextEdit* pane_;
  TextEncoding encoding_ = TextEncoding::latin1;
};

// The command field, history label and scratch pad, for the command line.
class WindowCommandForm final : public CommandForm {
 public:
  WindowCommandForm(QLineEdit* commandField, QLabel* historyLabel, QPlainTextEdit* scratchPad);

  std::string commandText() const override;
  void setCommandText(const std::string& text) override;
  void setHistoryLabel(const std::string& text) override;
  // The scratch pad's lines joined by CR LF.
  std::string scratchPadText() const override;

  // The encoding of the command text and the scratch pad's text (Latin-1
  // until set): what the server receives.
  void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }

 private:
  TextEncoding encoding_ = TextEncoding::latin1;
  QLineEdit* commandField_;
  QLabel* historyLabel_;
  QPlainTextEdit* scratchPad_;
};

// The address and port fields and the timecode box, for the settings.
// Setting the box to a different state fires its click handler through the
// box's toggled signal.
class WindowSettingsForm final {
 public:
  WindowSettingsForm(QLineEdit* address, QLineEdit* port, QCheckBox* timeCode);

  // The settings the fields and the box hold, with the console line limit in
  // effect (the four keys a connect saves; the others as in base).
  Settings Read(int consoleLineLimit, Settings base = {}) const;
  // Puts the address, the port and the time stamp flag of settings into
  // the fields and the box.
  void Show(const Settings& settings);

 private:
  QLineEdit* address_;
  QLineEdit* port_;
  QCheckBox* timeCode_;
};

}  // namespace kestrova
