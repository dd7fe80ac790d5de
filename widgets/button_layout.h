// The shaped buttons' layout file: one INI section per button, one key per stored property, read as a form
// is loaded and written with every property that differs from its stored default.
#pragma once

#include <QImage>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace kestrova {

class IniFile;
class TDOroviButton;

// The pictures a layout refers to by name (MainBitmap=star4), beside
// picture files named relative to the layout's folder.
class ButtonBitmaps {
 public:
  void Add(std::string name, QImage image);
  // The named picture, else the picture file reference names (relative to
  // folder); a null image when neither exists or the file is no picture (or
  // no plain file: a pipe or a device is never read).
  QImage Find(std::string_view reference, const std::filesystem::path& folder) const;
  // The name of a picture added here that image is (shares its data with),
  // or nothing.
  std::string NameOf(const QImage& image) const;

 private:
  std::map<std::string, QImage, std::less<>> named_;
};

// The bounds a layout file's numbers are held to, so that no file can ask
// for more than a screen can show, nor stall the window: button sizes
// (ButtonWidth, ButtonHeight) from 0 to kLargestSide pixels (wider than a
// full-HD screen; turned by 45 degrees such a button has a 2897 x 2897 face
// image of 25 MB, and rebuilding its shape and face with the deepest bevel
// takes about half a second of a core); the bevel depth (ButtonDepth), the
// font's height (Font.Height, 0 leaves the size), positions (Left, Top),
// offsets (CaptionLeft, CaptionTop, BitmapLeft, BitmapTop) and the rotation
// point from -kLargestSide to kLargestSide. Other properties keep the ranges
// the button itself accepts (PeaksNumber 3 to 20, ...).
inline constexpr int kLargestSide = 2048;

// One stored property: its key, its value as text, and its stored default
// (nothing: the property is always written).
struct StoredProperty {
  std::string_view name;
  std::string (*get)(const TDOroviButton& button);
  // Sets the property from text when text is a value the property takes
  // from a layout file, and returns nothing; otherwise leaves the property
  // as it is and returns why the text was refused ("not a whole number",
  // "out of range (0 to 2048)", ...).
  std::optional<std::string> (*set)(TDOroviButton& button, std::string_view text);
  const char* storedDefault;  // null: none
};

// The published properties in the order a layout stores and reads them.
// Bitmaps and the events are not in it (bitmaps are references, below).
const std::vector<StoredProperty>& StoredProperties();

// Reads section of file into button as a form is loaded: BeginLoading, the
// position (Left, Top), Caption, Font.Name, Font.Height (negative: pixels),
// Font.Color, Enabled, every stored property in table order, the bitmaps
// (through bitmaps, relative to folder), then Loaded(). Keys that are
// missing leave their property as it is, and so do values that are not
// valid for their key (not a number, out of the bounds above, an unknown
// name, a picture that cannot be found): each of those is returned as one
// line naming the file, the section and the key:
//   <file>: [<section>] <key>=<value>: <reason>; left at <value kept>
// GUI thread.
std::vector<std::string> ReadButtonSection(const IniFile& file, std::string_view section, TDOroviButton& button,
                                           const ButtonBitmaps& bitmaps, const std::filesystem::path& folder);

// Writes button into section of file: position, caption, font, Enabled when
// false, every stored property whose value differs from its stored default
// and all that have none, and the bitmaps: by name when they are in
// bitmaps (the same picture or the same pixels), else saved as
// "<section>.<property>.png" beside the file in folder, the section's
// characters other than letters, digits and '-' as '_' (an empty bitmap is
// written as an empty value). Changes file in memory only, except for those
// pictures; raises EIniFileError "Unable to write to <picture>" when one
// cannot be written. GUI thread.
void WriteButtonSection(IniFile& file, std::string_view section, const TDOroviButton& button,
                        const ButtonBitmaps& bitmaps, const std::filesystem::path& folder);

// The buttons of a layout file, and the values that could not be used.
struct LoadedLayout {
  std::vector<TDOroviButton*> buttons;
  std::vector<std::string> problems;  // see ReadButtonSection
};

// Makes one button per section of the layout file at path on parent, named
// after its section, in file order, with every value that could be read. A
// missing file gives no button.
LoadedLayout LoadButtonLayout(const std::filesystem::path& path, QWidget* parent, const ButtonBitmaps& bitmaps);

// Writes the buttons (each into the section of its object name) into a new
// layout file at path, replacing any file there. Raises EIniFileError when
// the file cannot be written.
void SaveButtonLayout(const std::filesystem::path& path, const std::vector<const TDOroviButton*>& buttons,
                      const ButtonBitmaps& bitmaps);

}  // namespace kestrova
