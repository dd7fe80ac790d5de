// kestrova-buttons, the shaped button's gallery: its glyphs drawn in code, its window, and its options.
#pragma once

#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "widgets/button_layout.h"

namespace kestrova {

class TDOroviButton;

// The pictures the gallery's layout refers to, all drawn here: "star" (four
// glyph frames: normal, disabled, under the mouse, pressed), the animation
// strips "spin" (enter), "fade" (exit) and "burst" (click), "dot" (normal
// and disabled) and the gradient row "rainbow". Their corner pixel is the
// transparent colour.
ButtonBitmaps GalleryBitmaps();

// A window showing every button of a layout file, as large as the buttons
// need but no larger than the screen.
class ButtonGallery : public QWidget {
 public:
  ButtonGallery(const std::filesystem::path& layout, const ButtonBitmaps& bitmaps, QWidget* parent = nullptr);

  const std::vector<TDOroviButton*>& Buttons() const { return buttons_; }
  // The layout's values that could not be used, one line each naming the
  // file, the section and the key (see ReadButtonSection).
  const std::vector<std::string>& Problems() const { return problems_; }
  // Writes the buttons as they are now into a layout file (see SaveButtonLayout).
  void Save(const std::filesystem::path& path) const;

 private:
  ButtonBitmaps bitmaps_;
  std::vector<TDOroviButton*> buttons_;
  std::vector<std::string> problems_;
};

// The layout file the gallery shows when none is named: kestrova-buttons.ini
// beside the program (a build tree), else in ../share/kestrova/ from the
// program's folder (an installed program: /usr/bin and /usr/share/kestrova).
// Empty when neither is a file. Any thread.
std::filesystem::path DefaultButtonLayout(const std::filesystem::path& programFolder);

// The program: kestrova-buttons [--layout FILE] [--save FILE] [--grab PICTURE]
// --layout: the layout to show (default: DefaultButtonLayout); --save: write the layout as loaded to FILE and end; --grab: show
// the window for a moment, save a picture of it and end; --help: print the
// options and end (without a display). Values of the layout that cannot be
// used are printed on standard error, and shown in a message beside the
// window. Returns the exit code (2 for a usage error or a file that cannot
// be written).
int RunButtonGallery(int argc, char** argv);

}  // namespace kestrova
