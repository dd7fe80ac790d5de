// The console menu's "UTF-8" check.
#include "app/gui/encoding_switch.h"

#include <QAction>
#include <QMenu>
#include <optional>
#include <utility>

#include "app/console_session.h"
#include "app/gui/console_pane.h"
#include "app/gui/form_bindings.h"

namespace kestrova {

EncodingSwitch::EncodingSwitch(ConsoleSession& session, ConsolePane& pane, PlainTextLines& history,
                               WindowCommandForm& form, const std::filesystem::path& settingsFile, Tell tell)
    : session_(session),
      pane_(pane),
      history_(history),
      form_(form),
      settingsFile_(settingsFile),
      tell_(std::move(tell)) {}

QAction* EncodingSwitch::AddMenuItem(QMenu& menu) {
  // item_ is kept so that Set can update the check mark later; its first state comes from
  // encoding_.
  item_ = menu.addAction(QStringLiteral("&UTF-8"));
  item_->setObjectName(QStringLiteral("PopupMenu1Utf8"));
  item_->setCheckable(true);
  item_->setChecked(encoding_ == TextEncoding::utf8);
  return item_;
}

void EncodingSwitch::Load(const LoadedSettings& loaded) {
  if (!loaded.unknownEncoding.empty()) {
    // An unknown name leaves the current encoding unchanged; the operator is only told about it.
    tell_("Unknown Encoding '" + loaded.unknownEncoding + "' in the settings file: Latin-1 is used.");
    return;
  }
  // Passes remember as false because the value came from the settings file, so nothing is written
  // back to it.
  if (loaded.settings.encoding != encoding_) Set(loaded.settings.encoding, false);
}

void EncodingSwitch::Set(TextEncoding encoding, bool remember) {
  const bool utf8 = encoding == TextEncoding::utf8;
  // Each holder of the encoding is switched in turn, so the session, pane, history and form all
  // agree.
  session_.SetEncoding(encoding);
  encoding_ = encoding;
  // item_ stays null until AddMenuItem is called. A switch made earlier is kept in encoding_, and
  // AddMenuItem later checks the item from it.
  if (item_ != nullptr) item_->setChecked(utf8);
  pane_.SetUtf8(utf8);
  history_.SetEncoding(encoding);
  form_.SetEncoding(encoding);
  if (!remember) return;
  // A returned string describes a failure to save. The switch has already taken effect, and the
  // confirmation below is still told.
  if (const std::optional<std::string> problem =
          RememberSetting(settingsFile_, kEncodingKey, std::string(encodingName(encoding)))) {
    tell_(*problem);
  }
  tell_(utf8 ? "Console text is UTF-8." : "Console text is Latin-1 (one character per byte).");
}

}  // namespace kestrova
