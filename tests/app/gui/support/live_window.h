// A shown main window on its own telnet client, with the steps that tests
// against real servers take: point at a port, click, type.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <string>

#include "files/ini_file.h"
#include "support/window_fixture.h"

namespace kestrova::testing {

// A shown window on its own telnet client (the main-thread queue run from
// Qt's event loop as the program does).
class LiveWindowTest : public WindowTest {
 protected:
  void Open(const std::string& settingsText = {}) {
    WindowHarnessOptions options;
    options.settingsText = settingsText;
    OpenWith(std::move(options));
  }

  void PointAt(int port) {
    Control<QLineEdit>("Edit_IP")->setText(QStringLiteral("127.0.0.1"));
    Control<QLineEdit>("Edit_Port")->setText(QString::number(port));
  }
  // Returns when the Connect handler has returned.
  void ClickConnect() { QTest::mouseClick(Control("DOroviButton2"), Qt::LeftButton); }
  void ClickDisconnect() { QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton); }
  void Type(const char* text) {
    auto* field = Control<QLineEdit>("Edit1");
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  }

  std::string TelnetStatus() const {
    return Control<QLabel>("Label7")->text().toStdString() + " | " + Control<QLabel>("Label8")->text().toStdString();
  }
  std::string Setting(const char* key) const { return IniFile(settingsFile_).readString("Kestrova", key, "-"); }
};

}  // namespace kestrova::testing
