// The console menu's "UTF-8" check: how received bytes are shown and commands are sent, switched at once and kept in
// the settings.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/settings.h"
#include "text/text.h"

class QAction;
class QMenu;

namespace kestrova {

class ConsolePane;
class ConsoleSession;
class PlainTextLines;
class WindowCommandForm;

// With Latin-1 (the default) every received byte is a character; with
// UTF-8 received text is decoded (see ConsoleSession::SetEncoding), the
// console works per character, and the command field, the history and the
// scratch pad send UTF-8. Main thread.
class EncodingSwitch {
 public:
  using Tell = std::function<void(const std::string& message)>;

  // The parts that follow the encoding; settingsFile is read at each save
  // (the window may move its file).
  EncodingSwitch(ConsoleSession& session, ConsolePane& pane, PlainTextLines& history, WindowCommandForm& form,
                 const std::filesystem::path& settingsFile, Tell tell);

  // The console menu's checkable item "&UTF-8" (the window binds its handler).
  QAction* AddMenuItem(QMenu& menu);

  // The encoding the settings hold, set without a save; an unknown one is
  // told ("Unknown Encoding '<name>' in the settings file: Latin-1 is used.").
  void Load(const LoadedSettings& loaded);
  // Switches at once: a sequence held from the last block is shown first;
  // saved as the key Encoding and told in the console, unless remember is
  // false (loading it).
  void Set(TextEncoding encoding, bool remember = true);
  TextEncoding Encoding() const { return encoding_; }

 private:
  ConsoleSession& session_;
  ConsolePane& pane_;
  PlainTextLines& history_;
  WindowCommandForm& form_;
  const std::filesystem::path& settingsFile_;
  Tell tell_;
  QAction* item_ = nullptr;
  TextEncoding encoding_ = TextEncoding::latin1;
};

}  // namespace kestrova
