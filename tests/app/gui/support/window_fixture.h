// A shown main window with its settings in a temporary folder, a recorder of
// the messages its guard reports and a scriptable connection.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/gui/console_pane.h"
#include "app/gui/main_window.h"

namespace kestrova::testing {

// A connection the test steers: connected or not, what SendLine does.
class ScriptedConnection final : public ConsoleConnection {
 public:
  bool IsConnected() override { return connected; }
  void SendLine(const std::string& text) override {
    if (!sendFailure.empty()) throw std::runtime_error(sendFailure);
    sent.push_back(text);
  }
  std::string Host() const override { return host; }
  int Port() const override { return port; }
  void SetHost(const std::string& value) override { host = value; }
  void SetPort(int value) override { port = value; }
  void Connect() override { connected = true; }
  void Disconnect() override {
    ++disconnects;
    connected = false;
  }

  bool connected = false;
  std::string sendFailure;  // non-empty: SendLine raises it
  std::vector<std::string> sent;
  int disconnects = 0;
  std::string host = "127.0.0.1";
  int port = 2000;
};

class WindowTest : public ::testing::Test {
 protected:
  // Makes the window; settingsText, when given, is written to the settings file first.
  void Open(const std::string& settingsText = {}) {
    ASSERT_TRUE(folder_.isValid());
    settingsFile_ = std::filesystem::path(folder_.path().toStdString()) / "kestrova.ini";
    if (!settingsText.empty()) {
      FILE* file = std::fopen(settingsFile_.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fputs(settingsText.c_str(), file);
      std::fclose(file);
    }
    auto connection = std::make_unique<ScriptedConnection>();
    connection_ = connection.get();
    TForm1Options options;
    options.settingsFile = settingsFile_;
    options.showException = [this](const std::string& message) { reported_.push_back(message); };
    options.connection = std::move(connection);
    window_ = std::make_unique<TForm1>(std::move(options));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  template <typename T = QWidget>
  T* Control(const char* name) const {
    T* found = window_->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  ConsolePane& Pane() const { return *window_->Console(); }
  const MemoryConsoleLines& Lines() const { return window_->Console()->Lines(); }

  // The console's lines, as text.
  std::vector<std::string> ConsoleText() const {
    std::vector<std::string> text;
    for (int i = 0; i < Lines().count(); ++i) text.emplace_back(Lines().text(i));
    return text;
  }

  QTemporaryDir folder_;
  std::filesystem::path settingsFile_;
  std::unique_ptr<TForm1> window_;
  ScriptedConnection* connection_ = nullptr;
  std::vector<std::string> reported_;
};

}  // namespace kestrova::testing
