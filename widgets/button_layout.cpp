// Reading and writing the shaped buttons' layout file: the stored-property table and the value texts.
#include "widgets/button_layout.h"

#include <QFont>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <utility>

#include "files/ini_file.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

using B = TDOroviButton;

// --- Value texts ---------------------------------------------------------------

// Why a value text was refused, or nothing when it was taken.
using Problem = std::optional<std::string>;

// Defaults of ParseInt, so a property declared without bounds takes any int.
constexpr int kLowestInt = std::numeric_limits<int>::min();
constexpr int kHighestInt = std::numeric_limits<int>::max();

std::string IntText(int value) { return std::to_string(value); }

std::string DoubleText(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

template <typename Number>
std::string OutOfRange(Number low, Number high) {
  // if constexpr picks the formatting at compile time: doubles go through DoubleText, whole
  // numbers through std::to_string.
  if constexpr (std::is_same_v<Number, double>) {
    return "out of range (" + DoubleText(low) + " to " + DoubleText(high) + ")";
  } else {
    return "out of range (" + IntText(low) + " to " + IntText(high) + ")";
  }
}

// A whole number from low to high, written in decimal without blanks.
Problem ParseInt(std::string_view text, int& value, int low = kLowestInt, int high = kHighestInt) {
  // Examples with low 0, high 4096: "12" sets 12; "12a", "", " 5" and "+5" give "not a whole
  // number" (from_chars takes no blank or plus sign); "99999999999" and "5000" give the
  // out-of-range text.
  const char* end = text.data() + text.size();
  int parsed = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, parsed);
  if (stop != end || text.empty() || (error != std::errc() && error != std::errc::result_out_of_range)) {
    return "not a whole number";
  }
  if (error == std::errc::result_out_of_range || parsed < low || parsed > high) return OutOfRange(low, high);
  // value is written only on success; ReadButtonSection relies on this to report the coordinate
  // that stays.
  value = parsed;
  return std::nullopt;
}

// A number from low to high (not a number, NaN, is never in range).
Problem ParseDouble(std::string_view text, double& value, double low, double high) {
  const char* end = text.data() + text.size();
  double parsed = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, parsed);
  if (stop != end || text.empty() || (error != std::errc() && error != std::errc::result_out_of_range)) {
    return "not a number";
  }
  // The negated test also refuses NaN, because every comparison with NaN is false; from_chars
  // reads "inf" as well, which passes only if high is infinite.
  if (error == std::errc::result_out_of_range || !(parsed >= low && parsed <= high)) return OutOfRange(low, high);
  value = parsed;
  return std::nullopt;
}

std::string BoolText(bool value) { return value ? "True" : "False"; }

bool ParseBool(std::string_view text, bool& value) {
  auto same = [text](std::string_view word) {
    // The four-iterator std::equal also compares lengths, so "tru" and "truee" miss; each
    // character is lowered and matched against the lowercase word, so "TRUE" and "True" both
    // match.
    return std::equal(text.begin(), text.end(), word.begin(), word.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  if (same("true") || text == "1") {
    value = true;
  } else if (same("false") || text == "0") {
    value = false;
  } else {
    return false;
  }
  return true;
}

struct ColorName {
  std::string_view name;
  TColor value;
};
// Names are tried before the hex form in both directions, so these four values are always written
// and read by name.
constexpr std::array<ColorName, 4> kColorNames{{
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clWindowText", clWindowText},
    {"clNone", clNone},
}};

// A named colour by its name, any other as "$" and eight hex digits of its
// value (0x00BBGGRR for RGB).
std::string ColorText(TColor value) {
  for (const ColorName& row : kColorNames) {
    if (row.value == value) return std::string(row.name);
  }
  std::array<char, 12> buffer{};
  // %08X pads to eight digits: a value of 0x123 gives "$00000123". The 12-byte buffer holds "$",
  // eight digits and the terminating zero.
  std::snprintf(buffer.data(), buffer.size(), "$%08X", value);
  return buffer.data();
}

bool ParseColor(std::string_view text, TColor& value) {
  for (const ColorName& row : kColorNames) {
    if (row.name == text) {
      value = row.value;
      return true;
    }
  }
  // Any text that is neither one of the four names nor starts with '$' is refused.
  if (text.empty() || text.front() != '$') return false;
  const std::string_view digits = text.substr(1);
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // Base-16 digits of any count are taken. "$" alone is refused by the empty check, and a value
  // too large for TColor fails with result_out_of_range.
  return error == std::errc() && stop == digits.data() + digits.size() && !digits.empty();
}

constexpr const char* kNotBool = "not True or False";
constexpr const char* kNotColor = "not a colour (clBtnFace, clBtnShadow, clWindowText, clNone, or $ and 8 hex digits)";

template <typename Enum>
std::string NotOneOf() {
  std::string names;
  for (const std::string_view name : EnumNames<Enum>::kNames) {
    names += names.empty() ? "not one of " : ", ";
    names += name;
  }
  return names;
}

// --- Accessors for the table -------------------------------------------------

// An integer property; from a file it takes low to high.
template <int (B::*Get)() const, void (B::*Set)(int), int Low = kLowestInt, int High = kHighestInt>
StoredProperty IntProperty(std::string_view name, const char* storedDefault) {
  // Getter, setter and bounds come from template arguments, so both lambdas capture nothing. The
  // setter runs only after the text parsed, so a refused text leaves the button unchanged.
  // storedDefault is the text WriteButtonSection leaves out.
  return {name, [](const B& b) { return IntText((b.*Get)()); },
          [](B& b, std::string_view text) -> Problem {
            int value = 0;
            if (Problem problem = ParseInt(text, value, Low, High)) return problem;
            (b.*Set)(value);
            return std::nullopt;
          },
          storedDefault};
}

// A double property; from a file it takes what the button accepts, low to high.
template <double (B::*Get)() const, void (B::*Set)(double), const double& Low, const double& High>
StoredProperty DoubleProperty(std::string_view name) {
  return {name, [](const B& b) { return DoubleText((b.*Get)()); },
          [](B& b, std::string_view text) -> Problem {
            double value = 0;
            if (Problem problem = ParseDouble(text, value, Low, High)) return problem;
            (b.*Set)(value);
            return std::nullopt;
          },
          nullptr};
}

template <bool (B::*Get)() const, void (B::*Set)(bool)>
StoredProperty BoolProperty(std::string_view name, const char* storedDefault) {
  return {name, [](const B& b) { return BoolText((b.*Get)()); },
          [](B& b, std::string_view text) -> Problem {
            bool value = false;
            if (!ParseBool(text, value)) return kNotBool;
            (b.*Set)(value);
            return std::nullopt;
          },
          storedDefault};
}

template <TColor (B::*Get)() const, void (B::*Set)(TColor)>
StoredProperty ColorProperty(std::string_view name, const char* storedDefault) {
  return {name, [](const B& b) { return ColorText((b.*Get)()); },
          [](B& b, std::string_view text) -> Problem {
            TColor value = 0;
            if (!ParseColor(text, value)) return kNotColor;
            (b.*Set)(value);
            return std::nullopt;
          },
          storedDefault};
}

template <typename Enum, Enum (B::*Get)() const, void (B::*Set)(Enum)>
StoredProperty EnumProperty(std::string_view name, const char* storedDefault) {
  return {name, [](const B& b) { return std::string(EnumName((b.*Get)())); },
          [](B& b, std::string_view text) -> Problem {
            const std::optional<Enum> value = EnumFromName<Enum>(text);
            if (!value) return NotOneOf<Enum>();
            (b.*Set)(*value);
            return std::nullopt;
          },
          storedDefault};
}

StoredProperty StringRegionProperty() {
  // Any text is taken as it stands, so this property never reports a problem.
  return {"StringButtonRegion", [](const B& b) { return b.StringButtonRegion(); },
          [](B& b, std::string_view text) -> Problem {
            b.SetStringButtonRegion(std::string(text));
            return std::nullopt;
          },
          nullptr};
}

// Positions, offsets and caption sizes are bounded from -kSide to kSide.
constexpr int kSide = kLargestSide;

// The bitmap properties, stored as references.
struct BitmapProperty {
  std::string_view name;
  const QImage& (B::*get)() const;
  void (B::*set)(const QImage&);
};
constexpr std::array<BitmapProperty, 5> kBitmapProperties{{
    {"MainBitmap", &B::MainBitmap, &B::SetMainBitmap},
    {"OnEnterBitmap", &B::OnEnterBitmap, &B::SetOnEnterBitmap},
    {"OnExitBitmap", &B::OnExitBitmap, &B::SetOnExitBitmap},
    {"OnClickBitmap", &B::OnClickBitmap, &B::SetOnClickBitmap},
    {"GradientBitmap", &B::GradientBitmap, &B::SetGradientBitmap},
}};

// Keys of the push button itself.
constexpr std::string_view kLeft = "Left";
constexpr std::string_view kTop = "Top";
constexpr std::string_view kCaption = "Caption";
constexpr std::string_view kFontName = "Font.Name";
constexpr std::string_view kFontHeight = "Font.Height";
constexpr std::string_view kFontColor = "Font.Color";
constexpr std::string_view kEnabled = "Enabled";

std::string Read(const IniFile& file, std::string_view section, std::string_view key, bool& present) {
  // A value no key can hold tells a missing key from an empty one.
  static const std::string kMissing(1, '\n');
  std::string value = file.readString(section, key, kMissing);
  // present is false only when readString gave back the default, which no stored value can equal.
  present = value != kMissing;
  return value;
}

// A value as a message shows it: at most 40 characters, control characters
// as '?'.
std::string Shown(std::string_view value) {
  constexpr std::size_t kLongest = 40;
  // For example, "a\tb" is shown as "a?b", and a 50-character value as its first 40 characters
  // followed by "...".
  std::string shown(value.substr(0, kLongest));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (value.size() > kLongest) shown += "...";
  return shown;
}

// Collects the refused values of one section, each as a line naming the
// file, the section and the key.
class Problems {
 public:
  Problems(const IniFile& file, std::string_view section) : file_(file), section_(section) {}

  void Add(std::string_view key, std::string_view value, const std::string& reason, const std::string& kept) {
    // A line reads like "layout.ini: [Ok] ButtonWidth=9000: out of range (0 to N); left at 100";
    // an empty kept leaves out the "left at" part.
    std::string line = file_.path().string() + ": [" + std::string(section_) + "] " + std::string(key) + "=" +
                       Shown(value) + ": " + reason;
    if (!kept.empty()) line += "; left at " + Shown(kept);
    lines_.push_back(std::move(line));
  }

  // Moves the lines out, leaving this collector empty.
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  const IniFile& file_;
  std::string_view section_;
  std::vector<std::string> lines_;
};

// The file a picture without a name is saved in beside the layout:
// "<section>.<property>.png", with every character of the section that is
// no letter, digit, '-' or '_' as '_' (a section may hold '/' or control
// characters).
std::string PictureFileName(std::string_view section, std::string_view property) {
  std::string name(section);
  for (char& c : name) {
    // '_' fails this test but is replaced by '_', so it stays. Section "a/b c" with MainBitmap
    // gives "a_b_c.MainBitmap.png".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!plain) c = '_';
  }
  return name + "." + std::string(property) + ".png";
}

void ReadFont(const IniFile& file, std::string_view section, B& button, Problems& problems) {
  bool present = false;
  // Starts from the button's current font, so absent keys, an empty Font.Name or a height of 0
  // keep what the font has.
  QFont font = button.font();
  const std::string name = Read(file, section, kFontName, present);
  if (present && !name.empty()) font.setFamilies({QString::fromStdString(name)});
  const std::string heightText = Read(file, section, kFontHeight, present);
  int height = 0;
  if (present) {
    // Heights are stored as negative pixel sizes and read back with abs: "-12" gives pixel size
    // 12. When refused, the kept text is written the same way, or left empty when the font has no
    // pixel size.
    if (Problem problem = ParseInt(heightText, height, -kSide, kSide)) {
      problems.Add(kFontHeight, heightText, *problem, font.pixelSize() > 0 ? IntText(-font.pixelSize()) : "");
    } else if (height != 0) {
      font.setPixelSize(std::abs(height));
    }
  }
  // The font is applied even when Font.Height was refused, so a valid Font.Name still takes
  // effect.
  button.setFont(font);
  const std::string colorText = Read(file, section, kFontColor, present);
  TColor color = 0;
  if (!present) return;
  if (ParseColor(colorText, color)) {
    button.SetFontColor(color);
  } else {
    problems.Add(kFontColor, colorText, kNotColor, ColorText(button.FontColor()));
  }
}

}  // namespace

const std::vector<StoredProperty>& StoredProperties() {
  // Built once on first call (a function-local static, initialised thread-safely). Its order is
  // the order keys are read and written; entries with nullptr as default are always written.
  static const std::vector<StoredProperty> table{
      IntProperty<&B::ButtonAngle, &B::SetButtonAngle>("ButtonAngle", nullptr),
      IntProperty<&B::ButtonWidth, &B::SetButtonWidth, 0, kSide>("ButtonWidth", nullptr),
      IntProperty<&B::ButtonHeight, &B::SetButtonHeight, 0, kSide>("ButtonHeight", nullptr),
      IntProperty<&B::CaptionTop, &B::SetCaptionTop, -kSide, kSide>("CaptionTop", "5"),
      IntProperty<&B::CaptionLeft, &B::SetCaptionLeft, -kSide, kSide>("CaptionLeft", "5"),
      IntProperty<&B::CaptionAngle, &B::SetCaptionAngle>("CaptionAngle", nullptr),
      ColorProperty<&B::ButtonColor, &B::SetButtonColor>("ButtonColor", "clBtnFace"),
      EnumProperty<TIAButtonKind, &B::ButtonKind, &B::SetButtonKind>("ButtonKind", "bkRect"),
      EnumProperty<TIA3DKind, &B::Button3DKind, &B::SetButton3DKind>("Button3DKind", "dk3D"),
      IntProperty<&B::ButtonDepth, &B::SetButtonDepth, -kSide, kSide>("ButtonDepth", "2"),
      EnumProperty<TIAHAlign, &B::CaptionHAlign, &B::SetCaptionHAlign>("CaptionHAlign", "haCenter"),
      EnumProperty<TIAVAlign, &B::CaptionVAlign, &B::SetCaptionVAlign>("CaptionVAlign", "vaCenter"),
      IntProperty<&B::MainBitmapGlyphs, &B::SetMainBitmapGlyphs, 1, B::kMostMainGlyphs>("MainBitmapGlyphs", "1"),
      IntProperty<&B::OnEnterGlyphs, &B::SetOnEnterGlyphs, 1>("OnEnterGlyphs", "1"),
      IntProperty<&B::OnEnterInterval, &B::SetOnEnterInterval>("OnEnterInterval", "40"),
      IntProperty<&B::OnExitGlyphs, &B::SetOnExitGlyphs, 1>("OnExitGlyphs", "1"),
      IntProperty<&B::OnExitInterval, &B::SetOnExitInterval>("OnExitInterval", "40"),
      IntProperty<&B::OnClickGlyphs, &B::SetOnClickGlyphs, 1>("OnClickGlyphs", "1"),
      IntProperty<&B::OnClickInterval, &B::SetOnClickInterval>("OnClickInterval", "40"),
      BoolProperty<&B::Transparent, &B::SetTransparent>("Transparent", nullptr),
      IntProperty<&B::PeaksNumber, &B::SetPeaksNumber, B::kFewestPeaks, B::kMostPeaks>("PeaksNumber", "6"),
      IntProperty<&B::BitmapTop, &B::SetBitmapTop, -kSide, kSide>("BitmapTop", "5"),
      IntProperty<&B::BitmapLeft, &B::SetBitmapLeft, -kSide, kSide>("BitmapLeft", "5"),
      EnumProperty<TIAHAlign, &B::BitmapHAlign, &B::SetBitmapHAlign>("BitmapHAlign", "haLeft"),
      EnumProperty<TIAVAlign, &B::BitmapVAlign, &B::SetBitmapVAlign>("BitmapVAlign", "vaTop"),
      StringRegionProperty(),
      BoolProperty<&B::UserRGNAUTO, &B::SetUserRGNAUTO>("UserRGNAUTO", nullptr),
      IntProperty<&B::RotationPointX, &B::SetRotationPointX, -kSide, kSide>("RotationPointX", nullptr),
      IntProperty<&B::RotationPointY, &B::SetRotationPointY, -kSide, kSide>("RotationPointY", nullptr),
      BoolProperty<&B::RotationCenterFixed, &B::SetRotationCenterFixed>("RotationCenterFixed", "False"),
      BoolProperty<&B::Rotated, &B::SetRotated>("Rotated", nullptr),
      IntProperty<&B::RotatedTime, &B::SetRotatedTime, 0>("RotatedTime", "40"),
      IntProperty<&B::RotatedAngle, &B::SetRotatedAngle, -B::kLargestRotatedAngle, B::kLargestRotatedAngle>("RotatedAngle", "40"),
      BoolProperty<&B::CaptionFixed, &B::SetCaptionFixed>("CaptionFixed", nullptr),
      ColorProperty<&B::ButtonColor1, &B::SetButtonColor1>("ButtonColor1", "clBtnShadow"),
      EnumProperty<TIAGradientKind, &B::GradientKind, &B::SetGradientKind>("GradientKind", "gkNone"),
      IntProperty<&B::GradientAngle, &B::SetGradientAngle>("GradientAngle", "450"),
      BoolProperty<&B::GradientFixed, &B::SetGradientFixed>("GradientFixed", nullptr),
      IntProperty<&B::GradientBitmapLine, &B::SetGradientBitmapLine, 0>("GradientBitmapLine", nullptr),
      EnumProperty<TIACaption3dKind, &B::Caption3dKind, &B::SetCaption3dKind>("Caption3dKind", nullptr),
      DoubleProperty<&B::RadiusRatio, &B::SetRadiusRatio, B::kSmallestRadiusRatio, B::kLargestRadiusRatio>("RadiusRatio"),
      DoubleProperty<&B::ArcAngle, &B::SetArcAngle, B::kSmallestArcAngle, B::kLargestArcAngle>("ArcAngle"),
      BoolProperty<&B::CustomDraw, &B::SetCustomDraw>("CustomDraw", "False"),
      BoolProperty<&B::ShowFocusRGN, &B::SetShowFocusRGN>("ShowFocusRGN", "True"),
  };
  return table;
}

// A picture added under a name already present replaces the earlier one.
void ButtonBitmaps::Add(std::string name, QImage image) { named_[std::move(name)] = std::move(image); }

QImage ButtonBitmaps::Find(std::string_view reference, const std::filesystem::path& folder) const {
  // An empty reference gives a null image, which clears the button's picture.
  if (reference.empty()) return QImage();
  if (const auto found = named_.find(reference); found != named_.end()) return found->second;
  // A named picture wins over a file of the same name. An absolute reference replaces folder
  // entirely, since operator/ discards the left side for an absolute right side.
  const std::filesystem::path file = folder / std::filesystem::path(std::string(reference));
  // Only a plain file can be a picture: reading a pipe or a device named
  // there could wait for ever.
  std::error_code error;
  // The error_code overload never throws: a missing or unreadable entry gives false and a null
  // image. A file that fails to load also gives a null QImage, which ReadButtonSection reports.
  if (!std::filesystem::is_regular_file(file, error)) return QImage();
  return QImage(QString::fromStdString(file.string()));
}

std::string ButtonBitmaps::NameOf(const QImage& image) const {
  for (const auto& [name, picture] : named_) {
    // Equal cache keys mean the same shared image data, which is the cheap test.
    if (picture.cacheKey() == image.cacheKey()) return name;
  }
  // A button keeps a copy of some pictures (GradientBitmap): the same pixels.
  for (const auto& [name, picture] : named_) {
    if (picture == image) return name;
  }
  // No match: WriteButtonSection then saves the picture as a PNG file.
  return {};
}

std::vector<std::string> ReadButtonSection(const IniFile& file, std::string_view section, TDOroviButton& button,
                                           const ButtonBitmaps& bitmaps, const std::filesystem::path& folder) {
  Problems problems(file, section);
  // Every value is applied between BeginLoading and Loaded, in this order: position, caption,
  // font, Enabled, the stored table, then pictures.
  button.BeginLoading();
  bool present = false;
  QPoint position = button.pos();
  bool moved = false;
  // rx and ry return references into the copy of the position, so ParseInt writes the coordinate
  // directly. On failure it leaves the value alone, which is what "left at" reports.
  for (const auto& [key, coordinate] : {std::pair{kLeft, &QPoint::rx}, std::pair{kTop, &QPoint::ry}}) {
    const std::string text = Read(file, section, key, present);
    if (!present) continue;
    int& value = (position.*coordinate)();
    if (Problem problem = ParseInt(text, value, -kSide, kSide)) {
      problems.Add(key, text, *problem, IntText(value));
    } else {
      moved = true;
    }
  }
  // Set if either coordinate parsed: a valid Left with a refused Top moves only x.
  if (moved) button.SetLoadedPosition(position);
  const std::string caption = Read(file, section, kCaption, present);
  // A present but empty Caption clears the text.
  if (present) button.setText(QString::fromStdString(caption));
  ReadFont(file, section, button, problems);
  const std::string enabledText = Read(file, section, kEnabled, present);
  bool enabled = true;
  if (present) {
    if (ParseBool(enabledText, enabled)) {
      button.setEnabled(enabled);
    } else {
      problems.Add(kEnabled, enabledText, kNotBool, BoolText(button.isEnabled()));
    }
  }
  for (const StoredProperty& property : StoredProperties()) {
    const std::string value = Read(file, section, property.name, present);
    if (!present) continue;
    // A refused value is reported next to the current value, in the file's own format as the
    // getter writes it.
    if (Problem problem = property.set(button, value)) problems.Add(property.name, value, *problem, property.get(button));
  }
  for (const BitmapProperty& property : kBitmapProperties) {
    const std::string reference = Read(file, section, property.name, present);
    if (!present) continue;
    const QImage image = bitmaps.Find(reference, folder);
    // An empty reference is not a problem: the null image from Find goes to the setter and clears
    // the picture.
    if (!reference.empty() && image.isNull()) {
      problems.Add(property.name, reference, "neither a picture's name nor a picture file", {});
    } else {
      (button.*property.set)(image);
    }
  }
  button.Loaded();
  return problems.Take();
}

void WriteButtonSection(IniFile& file, std::string_view section, const TDOroviButton& button,
                        const ButtonBitmaps& bitmaps, const std::filesystem::path& folder) {
  // Left, Top, Caption and Font.Name are always written. Font.Height is written only for a
  // pixel-size font, Font.Color only when not clWindowText, and Enabled only when false, which
  // matches what ReadButtonSection assumes when a key is absent.
  file.writeString(section, kLeft, IntText(button.x()));
  file.writeString(section, kTop, IntText(button.y()));
  file.writeString(section, kCaption, button.text().toStdString());
  const QFont font = button.font();
  file.writeString(section, kFontName, font.family().toStdString());
  if (font.pixelSize() > 0) file.writeString(section, kFontHeight, IntText(-font.pixelSize()));
  if (button.FontColor() != clWindowText) file.writeString(section, kFontColor, ColorText(button.FontColor()));
  if (!button.isEnabled()) file.writeString(section, kEnabled, BoolText(false));
  for (const StoredProperty& property : StoredProperties()) {
    const std::string value = property.get(button);
    // The getter's text is compared with the default text: CaptionTop 5 matches "5" and is left
    // out, while ButtonWidth, with nullptr, is always written.
    if (property.storedDefault == nullptr || value != property.storedDefault) {
      file.writeString(section, property.name, value);
    }
  }
  for (const BitmapProperty& property : kBitmapProperties) {
    const QImage& image = (button.*property.get)();
    std::string reference;
    // A null or zero-height picture writes an empty reference, which reading turns back into no
    // picture.
    if (!image.isNull() && image.height() > 0) {
      reference = bitmaps.NameOf(image);
      if (reference.empty()) {
        // A picture not known by name is saved beside the layout, and the relative file name is
        // stored as its reference.
        reference = PictureFileName(section, property.name);
        const std::filesystem::path picture = folder / reference;
        if (!image.save(QString::fromStdString(picture.string()), "PNG")) {
          // The throw leaves SaveButtonLayout before updateFile runs.
          throw EIniFileError("Unable to write to " + picture.string());
        }
      }
    }
    file.writeString(section, property.name, reference);
  }
}

LoadedLayout LoadButtonLayout(const std::filesystem::path& path, QWidget* parent, const ButtonBitmaps& bitmaps) {
  const IniFile file(path);
  LoadedLayout layout;
  for (const std::string& section : file.sectionNames()) {
    // One button per section, named after the section and given parent as its Qt parent; problems
    // of all sections are joined in section order.
    auto* button = new TDOroviButton(parent);
    button->setObjectName(QString::fromStdString(section));
    // Picture references are resolved relative to the layout file's folder.
    std::vector<std::string> problems = ReadButtonSection(file, section, *button, bitmaps, path.parent_path());
    layout.problems.insert(layout.problems.end(), std::make_move_iterator(problems.begin()),
                           std::make_move_iterator(problems.end()));
    layout.buttons.push_back(button);
  }
  return layout;
}

void SaveButtonLayout(const std::filesystem::path& path, const std::vector<const TDOroviButton*>& buttons,
                      const ButtonBitmaps& bitmaps) {
  std::error_code ignored;
  // The old file is removed so IniFile starts from no file at all. A failed removal, such as when
  // there is no file yet, is ignored through the error code.
  std::filesystem::remove(path, ignored);
  IniFile file(path);
  for (const TDOroviButton* button : buttons) {
    // Each button's objectName becomes its section name, which is what LoadButtonLayout gives back
    // as the object name.
    WriteButtonSection(file, button->objectName().toStdString(), *button, bitmaps, path.parent_path());
  }
  file.updateFile();
}

}  // namespace kestrova
