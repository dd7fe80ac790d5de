// How the window looks while it waits for the network: the controls that do
// nothing meanwhile greyed, the busy cursor over the console, and Telnet
// Status.
#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace kestrova {

// While it lives, the given controls are disabled (greyed, and they take no
// typing or clicks) and the busy cursor is shown over busyArea. When it ends,
// the controls are enabled again, the cursor is what it was, and the focus
// goes back to the control that had it at the start, unless the operator
// moved it meanwhile. A control that was disabled already stays so; a
// control destroyed meanwhile is skipped. Main thread only.
class WaitLook {
 public:
  WaitLook(const std::vector<QWidget*>& idle, QWidget* busyArea);
  ~WaitLook();
  WaitLook(const WaitLook&) = delete;
  WaitLook& operator=(const WaitLook&) = delete;

 private:
  std::vector<QPointer<QWidget>> disabled_;
  QPointer<QWidget> busyArea_;
  bool busyAreaHadCursor_ = false;
  QCursor busyAreaCursor_;
  // The focus as the wait began, and where disabling moved it.
  QPointer<QWidget> focusBefore_;
  QPointer<QWidget> focusMovedTo_;
};

class ConsoleConnection;

// The window's Telnet Status (two lines) and its look during a Connect or a
// send. Main thread only.
class NetworkWaitLook {
 public:
  enum class Kind { connect, send };

  // state and server: Telnet Status's lines. address, port, connect: what a
  // Connect greys (connect alone for a send). busyArea: where the busy
  // cursor shows.
  NetworkWaitLook(QLabel* state, QLabel* server, QWidget* address, QWidget* port, QWidget* connect,
                  QWidget* busyArea);

  // Runs run, the wait, with the look of its kind (see WaitLook): a Connect
  // greys the address, the port and the Connect button (the settings saved
  // on connecting are what was connected to) and shows "Connecting..." and
  // the server of connection in Telnet Status until it ends; Telnet Status
  // then shows where it left the connection, however it ended. A send
  // greys the Connect button. Returns what run returns; its exceptions pass.
  bool Run(Kind kind, ConsoleConnection& connection, const std::function<bool()>& run);

  // Telnet Status: "Connected" and "IP:" host ":" port.
  void ShowConnected(const std::string& host, int port);
  // Telnet Status: "Not Connected" and nothing.
  void ShowNotConnected();
  // Either, as connection stands.
  void ShowAsItStands(ConsoleConnection& connection);

 private:
  QLabel* state_;
  QLabel* server_;
  QWidget* address_;
  QWidget* port_;
  QWidget* connect_;
  QWidget* busyArea_;
};

}  // namespace kestrova
