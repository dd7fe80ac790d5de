// Fuzz target: the gallery's layout file reader and the button's region building.
//
// Input layout: byte 0 picks the case, the rest is its input.
// - Even: the rest is a layout file. It is read into buttons (with the gallery's pictures) as kestrova-buttons
//   reads it; every size, depth, position and offset the buttons hold must lie within the bounds a file may
//   give. The buttons are painted, saved and read back: the saved file must read without a problem.
// - Odd: the rest, read through FuzzedDataProvider, picks a kind, a bevel, a size within the file's bounds and
//   a depth and angle anywhere in the int range, and builds the outline and its regions directly: beyond
//   what a file may give, no depth may overflow or reach Qt's regions beyond the box's margin.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <QApplication>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "widgets/button_layout.h"
#include "widgets/button_shape.h"
#include "widgets/dorovi_button.h"
#include "widgets/gallery/button_gallery.h"

namespace {

using namespace kestrova;

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "layout file or region building broken: %s %s\n", what, detail.c_str());
  std::abort();
}

struct Setting {
  std::filesystem::path folder;
  ButtonBitmaps bitmaps;
};

Setting* setting = nullptr;

bool Within(int value, int low, int high) { return low <= value && value <= high; }

void CheckBounds(const TDOroviButton& button) {
  if (!Within(button.ButtonWidth(), 0, kLargestSide) || !Within(button.ButtonHeight(), 0, kLargestSide)) {
    Fail("a size beyond the bounds");
  }
  for (const int value : {button.ButtonDepth(), button.CaptionLeft(), button.CaptionTop(), button.BitmapLeft(),
                          button.BitmapTop(), button.RotationPointX(), button.RotationPointY(), button.x(),
                          button.y()}) {
    if (!Within(value, -kLargestSide, kLargestSide)) Fail("a depth, offset or position beyond the bounds");
  }
  if (button.font().pixelSize() > kLargestSide) Fail("a font beyond the bounds");
}

void LayoutFile(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = setting->folder / "layout.ini";
  const std::filesystem::path saved = setting->folder / "saved.ini";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  QWidget parent;
  const LoadedLayout layout = LoadButtonLayout(file, &parent, setting->bitmaps);
  for (TDOroviButton* button : layout.buttons) {
    CheckBounds(*button);
    button->grab();
  }
  SaveButtonLayout(saved, std::vector<const TDOroviButton*>(layout.buttons.begin(), layout.buttons.end()),
                   setting->bitmaps);
  QWidget again;
  const LoadedLayout reread = LoadButtonLayout(saved, &again, setting->bitmaps);
  if (!reread.problems.empty()) Fail("a saved layout reads with a problem:", reread.problems.front());
  if (reread.buttons.size() != layout.buttons.size()) Fail("a saved layout has another number of buttons");
}

void RegionBuilding(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto kind = static_cast<TIAButtonKind>(input.ConsumeIntegralInRange<int>(bkRect, bkOval));
  const auto bevel = static_cast<TIA3DKind>(input.ConsumeIntegralInRange<int>(dk3D, dkNone));
  // Sizes stay small enough for many runs a second; the depth and the angle take any value.
  const int width = input.ConsumeIntegralInRange(0, 300);
  const int height = input.ConsumeIntegralInRange(0, 300);
  const OutlineInput outline{width,
                             height,
                             input.ConsumeIntegral<int>(),
                             input.ConsumeIntegralInRange(TDOroviButton::kFewestPeaks, TDOroviButton::kMostPeaks),
                             input.ConsumeFloatingPointInRange(TDOroviButton::kSmallestRadiusRatio,
                                                               TDOroviButton::kLargestRadiusRatio),
                             input.ConsumeFloatingPointInRange(TDOroviButton::kSmallestArcAngle,
                                                               TDOroviButton::kLargestArcAngle)};
  const int angle = input.ConsumeIntegral<int>();
  const ButtonOutline shape = KindOutline(kind, outline);
  const QSize box(input.ConsumeIntegralInRange(0, 425), input.ConsumeIntegralInRange(0, 425));
  const ButtonRegions regions = BuildButtonRegions(shape, {width, height, outline.depth, bevel, angle, box});
  // The regions are clipped to the box and 16 pixels around it.
  const QRect area(-16, -16, box.width() + 32, box.height() + 32);
  for (const QRegion* region : {&regions.window, &regions.innerOutline, &regions.focusOutline,
                                &regions.outerUpperLeft, &regions.outerLowerRight, &regions.innerUpperLeft,
                                &regions.innerLowerRight}) {
    if (!region->isEmpty() && !area.contains(region->boundingRect())) Fail("a region beyond the box's margin");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Widgets need an application; no display is needed or wanted.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication application(*argc, *argv);
  char folder[] = "/tmp/kestrova-layout-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) Fail("no temporary folder");
  setting = new Setting{folder, GalleryBitmaps()};
  std::atexit([] { std::filesystem::remove_all(setting->folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 1) return 0;
  if (input[0] % 2 == 0) {
    LayoutFile(input + 1, size - 1);
  } else {
    RegionBuilding(input + 1, size - 1);
  }
  return 0;
}
