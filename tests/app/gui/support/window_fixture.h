// A shown main window with its settings in a temporary folder, a recorder of
// the messages its guard reports and a scriptable connection.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/console_pane.h"
#include "app/gui/main_window.h"
#include "support/window_harness.h"

namespace kestrova::testing {

// A connection the test steers: connected or not, what SendLine does, and
// what happens while Connect or SendLine waits (the window's GUI turns: the
// test's steps run there).
class ScriptedConnection final : public ConsoleConnection {
 public:
  bool IsConnected() override { return connected; }
  void SendLine(const std::string& text) override {
    if (duringSend) std::exchange(duringSend, {})();
    if (!sendFailure.empty()) throw std::runtime_error(sendFailure);
    sent.push_back(text);
  }
  std::string Host() const override { return host; }
  int Port() const override { return port; }
  void SetHost(const std::string& value) override { host = value; }
  void SetPort(int value) override { port = value; }
  void Connect() override {
    if (duringConnect) std::exchange(duringConnect, {})();
    if (!connectFailure.empty()) throw std::runtime_error(connectFailure);
    connected = true;
  }
  void Disconnect() override {
    ++disconnects;
    connected = false;
  }

  bool connected = false;
  std::string sendFailure;     // non-empty: SendLine raises it
  std::string connectFailure;  // non-empty: Connect raises it
  // Run once, by the next Connect or SendLine, before it ends.
  std::function<void()> duringConnect;
  std::function<void()> duringSend;
  std::vector<std::string> sent;
  int disconnects = 0;
  std::string host = "127.0.0.1";
  int port = 2000;
};

// The window of a WindowHarness, on a ScriptedConnection unless a test opens
// it otherwise.
class WindowTest : public ::testing::Test {
 protected:
  // Makes the window; settingsText, when given, is written to the settings file first.
  void Open(const std::string& settingsText = {}) {
    auto connection = std::make_unique<ScriptedConnection>();
    connection_ = connection.get();
    WindowHarnessOptions options;
    options.settingsText = settingsText;
    options.connection = std::move(connection);
    OpenWith(std::move(options));
  }
  void OpenWith(WindowHarnessOptions options) { ASSERT_TRUE(harness_.Open(std::move(options))); }

  template <typename T = QWidget>
  T* Control(const char* name) const {
    T* found = harness_.Find<T>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  ConsolePane& Pane() const { return *window_->Console(); }
  const MemoryConsoleLines& Lines() const { return window_->Console()->Lines(); }

  // The console's lines, as text.
  std::vector<std::string> ConsoleText() const { return harness_.ConsoleText(); }

  WindowHarness harness_;
  const std::filesystem::path& settingsFile_ = harness_.settingsFile;
  std::unique_ptr<TForm1>& window_ = harness_.window;
  std::vector<std::string>& reported_ = harness_.reported;
  ScriptedConnection* connection_ = nullptr;
};

}  // namespace kestrova::testing
