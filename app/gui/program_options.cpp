// The window program's --help and --version: found among Qt's options and
// answered without a display.
#include "app/gui/program_options.h"

#include <QCoreApplication>
#include <string_view>

#include "app/settings.h"

namespace kestrova {
namespace {

// Qt's options that take the next argument as their value (Qt accepts them
// with one dash or two).
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowtitle",    "title",
    "qwindowicon",     "icon",
    "display",         "name",
    "session",         "style",
    "stylesheet",      "visual",
    "qmljsdebugger",
};

// Strips one or two leading dashes, then looks for an exact match. For example, "-style" and
// "--style" match, while "-style=Fusion" does not, because its value is inside the argument.
// "style" without a dash is never an option.
bool TakesValue(std::string_view argument) {
  if (argument.starts_with("--")) {
    argument.remove_prefix(2);
  } else if (argument.starts_with("-")) {
    argument.remove_prefix(1);
  } else {
    return false;
  }
  for (const std::string_view option : kQtOptionsWithValue) {
    if (argument == option) return true;
  }
  return false;
}

}  // namespace

// Starts at 1 to skip the program's name, and a null entry counts as empty. For argv {"kestrova",
// "-style", "--help"}, i=1 takes a value, so i skips to 2 and then the loop ends at 3: the result
// is none, and --help reaches Qt as the style's name.
InformationOption FindInformationOption(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] == nullptr ? std::string_view() : std::string_view(argv[i]);
    if (argument == "--help" || argument == "-h") return InformationOption::help;
    if (argument == "--version") return InformationOption::version;
    // If a value-taking option is the last argument, i passes argc and the loop ends.
    if (TakesValue(argument)) ++i;
  }
  return InformationOption::none;
}

std::string WindowHelpText(const std::filesystem::path& settingsFile) {
  std::string text =
      "Usage: kestrova [QT-OPTION]...\n"
      "Opens the Kestrova window on the remote administration console of a game\n"
      "server: a telnet console on a TCP port, by default 127.0.0.1:2000. The\n"
      "server's address and port, time stamps, the encoding, reconnect and the\n"
      "session log are chosen in the window and kept in its settings file.\n"
      "\n"
      "  -h, --help                 show this help and exit\n"
      "      --version              show the version and exit\n"
      "\n"
      "Qt's common options, among them:\n"
      "  -platform NAME             the windowing system: xcb (X11), wayland or\n"
      "                             offscreen (also QT_QPA_PLATFORM in the\n"
      "                             environment)\n"
      "  -display DISPLAY           the X server (xcb)\n"
      "  -style NAME                the widget style, such as Fusion\n"
      "  -stylesheet FILE           a Qt style sheet for the window\n"
      "Any other option goes to Qt.\n"
      "\n"
      "Settings file: ";
  // The path of this run's settings file goes between the fixed paragraphs.
  text += settingsFile.string();
  text +=
      "\n"
      "(kestrova.ini beside the program when that folder is writable and the\n"
      "program is not an installed one, else $XDG_CONFIG_HOME/kestrova/kestrova.ini\n"
      "or ~/.config/kestrova/kestrova.ini). The kept command history\n"
      "(kestrova.history) and the machine's address history (iphist.dat) lie\n"
      "beside it.\n"
      "\n"
      "See also: man kestrova; kestrova-cli(1), the same console in a terminal.\n";
  return text;
}

std::string WindowVersionText() { return std::string("kestrova ") + KESTROVA_VERSION + "\n"; }

// Only --help builds a core application. It lives just inside its branch, so it is gone before
// anything is written.
int AnswerInformationOption(InformationOption option, int argc, char** argv, std::FILE* out) {
  std::string text;
  if (option == InformationOption::help) {
    // A core application knows the program's own path and opens no display.
    const QCoreApplication core(argc, argv);
    text = WindowHelpText(settingsFilePath(QCoreApplication::applicationFilePath().toStdString()));
  } else {
    text = WindowVersionText();
  }
  // All three checks are needed: a short fwrite, a failing flush (for example a full disk or a
  // closed pipe buffered until now), or a stream error flag. Any of them gives exit code 1.
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fflush(out) != 0 || !written || std::ferror(out) != 0) {
    std::fprintf(stderr, "kestrova: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace kestrova
