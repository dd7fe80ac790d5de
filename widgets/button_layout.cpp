// Reading and writing the shaped buttons' layout file: the stored-property table and the value texts.
#include "widgets/button_layout.h"

#include <QFont>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "app/ini_file.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

using B = TDOroviButton;

// --- Value texts ---------------------------------------------------------------

std::string IntText(int value) { return std::to_string(value); }

bool ParseInt(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

std::string DoubleText(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

bool ParseDouble(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

std::string BoolText(bool value) { return value ? "True" : "False"; }

bool ParseBool(std::string_view text, bool& value) {
  auto same = [text](std::string_view word) {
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
  if (text.empty() || text.front() != '$') return false;
  const std::string_view digits = text.substr(1);
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  return error == std::errc() && stop == digits.data() + digits.size() && !digits.empty();
}

// --- Accessors for the table -------------------------------------------------

template <int (B::*Get)() const, void (B::*Set)(int)>
StoredProperty IntProperty(std::string_view name, const char* storedDefault) {
  return {name, [](const B& b) { return IntText((b.*Get)()); },
          [](B& b, std::string_view text) {
            int value = 0;
            if (ParseInt(text, value)) (b.*Set)(value);
          },
          storedDefault};
}

template <double (B::*Get)() const, void (B::*Set)(double)>
StoredProperty DoubleProperty(std::string_view name) {
  return {name, [](const B& b) { return DoubleText((b.*Get)()); },
          [](B& b, std::string_view text) {
            double value = 0;
            if (ParseDouble(text, value)) (b.*Set)(value);
          },
          nullptr};
}

template <bool (B::*Get)() const, void (B::*Set)(bool)>
StoredProperty BoolProperty(std::string_view name, const char* storedDefault) {
  return {name, [](const B& b) { return BoolText((b.*Get)()); },
          [](B& b, std::string_view text) {
            bool value = false;
            if (ParseBool(text, value)) (b.*Set)(value);
          },
          storedDefault};
}

template <TColor (B::*Get)() const, void (B::*Set)(TColor)>
StoredProperty ColorProperty(std::string_view name, const char* storedDefault) {
  return {name, [](const B& b) { return ColorText((b.*Get)()); },
          [](B& b, std::string_view text) {
            TColor value = 0;
            if (ParseColor(text, value)) (b.*Set)(value);
          },
          storedDefault};
}

template <typename Enum, Enum (B::*Get)() const, void (B::*Set)(Enum)>
StoredProperty EnumProperty(std::string_view name, const char* storedDefault) {
  return {name, [](const B& b) { return std::string(EnumName((b.*Get)())); },
          [](B& b, std::string_view text) {
            if (const std::optional<Enum> value = EnumFromName<Enum>(text)) (b.*Set)(*value);
          },
          storedDefault};
}

StoredProperty StringRegionProperty() {
  return {"StringButtonRegion", [](const B& b) { return b.StringButtonRegion(); },
          [](B& b, std::string_view text) { b.SetStringButtonRegion(std::string(text)); }, nullptr};
}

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
  present = value != kMissing;
  return value;
}

void ReadFont(const IniFile& file, std::string_view section, B& button) {
  bool present = false;
  QFont font = button.font();
  const std::string name = Read(file, section, kFontName, present);
  if (present && !name.empty()) font.setFamilies({QString::fromStdString(name)});
  int height = 0;
  if (ParseInt(Read(file, section, kFontHeight, present), height) && height != 0) {
    font.setPixelSize(std::abs(height));
  }
  button.setFont(font);
  TColor color = 0;
  if (ParseColor(Read(file, section, kFontColor, present), color)) button.SetFontColor(color);
}

}  // namespace

const std::vector<StoredProperty>& StoredProperties() {
  static const std::vector<StoredProperty> table{
      IntProperty<&B::ButtonAngle, &B::SetButtonAngle>("ButtonAngle", nullptr),
      IntProperty<&B::ButtonWidth, &B::SetButtonWidth>("ButtonWidth", nullptr),
      IntProperty<&B::ButtonHeight, &B::SetButtonHeight>("ButtonHeight", nullptr),
      IntProperty<&B::CaptionTop, &B::SetCaptionTop>("CaptionTop", "5"),
      IntProperty<&B::CaptionLeft, &B::SetCaptionLeft>("CaptionLeft", "5"),
      IntProperty<&B::CaptionAngle, &B::SetCaptionAngle>("CaptionAngle", nullptr),
      ColorProperty<&B::ButtonColor, &B::SetButtonColor>("ButtonColor", "clBtnFace"),
      EnumProperty<TIAButtonKind, &B::ButtonKind, &B::SetButtonKind>("ButtonKind", "bkRect"),
      EnumProperty<TIA3DKind, &B::Button3DKind, &B::SetButton3DKind>("Button3DKind", "dk3D"),
      IntProperty<&B::ButtonDepth, &B::SetButtonDepth>("ButtonDepth", "2"),
      EnumProperty<TIAHAlign, &B::CaptionHAlign, &B::SetCaptionHAlign>("CaptionHAlign", "haCenter"),
      EnumProperty<TIAVAlign, &B::CaptionVAlign, &B::SetCaptionVAlign>("CaptionVAlign", "vaCenter"),
      IntProperty<&B::MainBitmapGlyphs, &B::SetMainBitmapGlyphs>("MainBitmapGlyphs", "1"),
      IntProperty<&B::OnEnterGlyphs, &B::SetOnEnterGlyphs>("OnEnterGlyphs", "1"),
      IntProperty<&B::OnEnterInterval, &B::SetOnEnterInterval>("OnEnterInterval", "40"),
      IntProperty<&B::OnExitGlyphs, &B::SetOnExitGlyphs>("OnExitGlyphs", "1"),
      IntProperty<&B::OnExitInterval, &B::SetOnExitInterval>("OnExitInterval", "40"),
      IntProperty<&B::OnClickGlyphs, &B::SetOnClickGlyphs>("OnClickGlyphs", "1"),
      IntProperty<&B::OnClickInterval, &B::SetOnClickInterval>("OnClickInterval", "40"),
      BoolProperty<&B::Transparent, &B::SetTransparent>("Transparent", nullptr),
      IntProperty<&B::PeaksNumber, &B::SetPeaksNumber>("PeaksNumber", "6"),
      IntProperty<&B::BitmapTop, &B::SetBitmapTop>("BitmapTop", "5"),
      IntProperty<&B::BitmapLeft, &B::SetBitmapLeft>("BitmapLeft", "5"),
      EnumProperty<TIAHAlign, &B::BitmapHAlign, &B::SetBitmapHAlign>("BitmapHAlign", "haLeft"),
      EnumProperty<TIAVAlign, &B::BitmapVAlign, &B::SetBitmapVAlign>("BitmapVAlign", "vaTop"),
      StringRegionProperty(),
      BoolProperty<&B::UserRGNAUTO, &B::SetUserRGNAUTO>("UserRGNAUTO", nullptr),
      IntProperty<&B::RotationPointX, &B::SetRotationPointX>("RotationPointX", nullptr),
      IntProperty<&B::RotationPointY, &B::SetRotationPointY>("RotationPointY", nullptr),
      BoolProperty<&B::RotationCenterFixed, &B::SetRotationCenterFixed>("RotationCenterFixed", "False"),
      BoolProperty<&B::Rotated, &B::SetRotated>("Rotated", nullptr),
      IntProperty<&B::RotatedTime, &B::SetRotatedTime>("RotatedTime", "40"),
      IntProperty<&B::RotatedAngle, &B::SetRotatedAngle>("RotatedAngle", "40"),
      BoolProperty<&B::CaptionFixed, &B::SetCaptionFixed>("CaptionFixed", nullptr),
      ColorProperty<&B::ButtonColor1, &B::SetButtonColor1>("ButtonColor1", "clBtnShadow"),
      EnumProperty<TIAGradientKind, &B::GradientKind, &B::SetGradientKind>("GradientKind", "gkNone"),
      IntProperty<&B::GradientAngle, &B::SetGradientAngle>("GradientAngle", "450"),
      BoolProperty<&B::GradientFixed, &B::SetGradientFixed>("GradientFixed", nullptr),
      IntProperty<&B::GradientBitmapLine, &B::SetGradientBitmapLine>("GradientBitmapLine", nullptr),
      EnumProperty<TIACaption3dKind, &B::Caption3dKind, &B::SetCaption3dKind>("Caption3dKind", nullptr),
      DoubleProperty<&B::RadiusRatio, &B::SetRadiusRatio>("RadiusRatio"),
      DoubleProperty<&B::ArcAngle, &B::SetArcAngle>("ArcAngle"),
      BoolProperty<&B::CustomDraw, &B::SetCustomDraw>("CustomDraw", "False"),
      BoolProperty<&B::ShowFocusRGN, &B::SetShowFocusRGN>("ShowFocusRGN", "True"),
  };
  return table;
}

void ButtonBitmaps::Add(std::string name, QImage image) { named_[std::move(name)] = std::move(image); }

QImage ButtonBitmaps::Find(std::string_view reference, const std::filesystem::path& folder) const {
  if (reference.empty()) return QImage();
  if (const auto found = named_.find(reference); found != named_.end()) return found->second;
  const std::filesystem::path file = folder / std::filesystem::path(std::string(reference));
  return QImage(QString::fromStdString(file.string()));
}

std::string ButtonBitmaps::NameOf(const QImage& image) const {
  for (const auto& [name, picture] : named_) {
    if (picture.cacheKey() == image.cacheKey()) return name;
  }
  return {};
}

void ReadButtonSection(const IniFile& file, std::string_view section, TDOroviButton& button,
                       const ButtonBitmaps& bitmaps, const std::filesystem::path& folder) {
  button.BeginLoading();
  bool present = false;
  int left = button.x();
  int top = button.y();
  const bool hasLeft = ParseInt(Read(file, section, kLeft, present), left);
  const bool hasTop = ParseInt(Read(file, section, kTop, present), top);
  if (hasLeft || hasTop) button.SetLoadedPosition(QPoint(left, top));
  const std::string caption = Read(file, section, kCaption, present);
  if (present) button.setText(QString::fromStdString(caption));
  ReadFont(file, section, button);
  bool enabled = true;
  if (ParseBool(Read(file, section, kEnabled, present), enabled)) button.setEnabled(enabled);
  for (const StoredProperty& property : StoredProperties()) {
    const std::string value = Read(file, section, property.name, present);
    if (present) property.set(button, value);
  }
  for (const BitmapProperty& property : kBitmapProperties) {
    const std::string reference = Read(file, section, property.name, present);
    if (present) (button.*property.set)(bitmaps.Find(reference, folder));
  }
  button.Loaded();
}

void WriteButtonSection(IniFile& file, std::string_view section, const TDOroviButton& button,
                        const ButtonBitmaps& bitmaps, const std::filesystem::path& folder) {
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
    if (property.storedDefault == nullptr || value != property.storedDefault) {
      file.writeString(section, property.name, value);
    }
  }
  for (const BitmapProperty& property : kBitmapProperties) {
    const QImage& image = (button.*property.get)();
    std::string reference;
    if (!image.isNull() && image.height() > 0) {
      reference = bitmaps.NameOf(image);
      if (reference.empty()) {
        reference = std::string(section) + "." + std::string(property.name) + ".png";
        image.save(QString::fromStdString((folder / reference).string()), "PNG");
      }
    }
    file.writeString(section, property.name, reference);
  }
}

std::vector<TDOroviButton*> LoadButtonLayout(const std::filesystem::path& path, QWidget* parent,
                                             const ButtonBitmaps& bitmaps) {
  const IniFile file(path);
  std::vector<TDOroviButton*> buttons;
  for (const std::string& section : file.sectionNames()) {
    auto* button = new TDOroviButton(parent);
    button->setObjectName(QString::fromStdString(section));
    ReadButtonSection(file, section, *button, bitmaps, path.parent_path());
    buttons.push_back(button);
  }
  return buttons;
}

void SaveButtonLayout(const std::filesystem::path& path, const std::vector<const TDOroviButton*>& buttons,
                      const ButtonBitmaps& bitmaps) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  IniFile file(path);
  for (const TDOroviButton* button : buttons) {
    WriteButtonSection(file, button->objectName().toStdString(), *button, bitmaps, path.parent_path());
  }
  file.updateFile();
}

}  // namespace kestrova
