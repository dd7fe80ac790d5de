// The gallery of the shaped button: pictures drawn in code, the window built from a layout file, the options.
#include "widgets/gallery/button_gallery.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QMessageBox>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>

#include "files/ini_file.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

// Each glyph frame is a 20-pixel square, and the magenta kTransparent fills whatever a frame
// leaves undrawn.
constexpr int kGlyph = 20;
const QColor kTransparent(255, 0, 255);
constexpr int kMargin = 16;
constexpr int kGrabDelayMs = 1500;
// The gallery's own layout file, shipped with the program.
constexpr const char* kLayoutName = "kestrova-buttons.ini";

QImage BlankStrip(int frames) {
  // A strip is kGlyph high and kGlyph wide per frame; for example, 4 frames give 80 by 20.
  QImage strip(kGlyph * frames, kGlyph, QImage::Format_RGB888);
  strip.fill(kTransparent);
  return strip;
}

QPolygonF StarShape(QPointF centre, double outer, double inner, int peaks = 5) {
  QPolygonF star;
  // 2*peaks vertices alternate between the outer and inner radius, pi/peaks apart, starting at
  // -pi/2, which is straight up in Qt's downward y. For 5 peaks that gives 10 vertices 36 degrees
  // apart.
  for (int i = 0; i < 2 * peaks; ++i) {
    const double a = i * std::numbers::pi / peaks - std::numbers::pi / 2;
    const double r = i % 2 == 0 ? outer : inner;
    star << centre + QPointF(r * std::cos(a), r * std::sin(a));
  }
  return star;
}

void DrawStar(QPainter& painter, int frame, QColor fill, double scale = 1.0, QPointF shift = {}) {
  // The centre of frame n is (20n+10, 10); for example, frame 2 gives (50, 10).
  const QPointF centre(frame * kGlyph + kGlyph / 2.0, kGlyph / 2.0);
  painter.setPen(QPen(fill.darker(170), 1));
  painter.setBrush(fill);
  // The outer radius is 9*scale and the inner radius 4*scale, outlined in a darker shade of the
  // fill.
  painter.drawPolygon(StarShape(centre + shift, 9 * scale, 4 * scale));
}

// No smoothing: the transparent colour must stay exact around the shapes.
QImage Drawn(int frames, const std::function<void(QPainter&)>& draw) {
  QImage strip = BlankStrip(frames);
  QPainter painter(&strip);
  draw(painter);
  return strip;
}

}  // namespace

ButtonBitmaps GalleryBitmaps() {
  ButtonBitmaps bitmaps;
  bitmaps.Add("star", Drawn(4, [](QPainter& p) {
                DrawStar(p, 0, QColor(250, 200, 40));
                DrawStar(p, 1, QColor(170, 170, 170));
                DrawStar(p, 2, QColor(255, 235, 120));
                // The last star frame is drawn one pixel right and down of the others.
                DrawStar(p, 3, QColor(220, 150, 20), 1.0, QPointF(1, 1));
              }));
  bitmaps.Add("dot", Drawn(2, [](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(40, 120, 220));
                p.drawEllipse(QRectF(4, 4, 12, 12));
                p.setBrush(QColor(150, 150, 150));
                // The second dot lies in the second frame, at kGlyph+4.
                p.drawEllipse(QRectF(kGlyph + 4, 4, 12, 12));
              }));
  constexpr int kSpinFrames = 8;
  bitmaps.Add("spin", Drawn(kSpinFrames, [](QPainter& p) {
                p.setPen(Qt::NoPen);
                for (int f = 0; f < kSpinFrames; ++f) {
                  // A ball of radius 3 circles the frame centre at radius 6, moving 45 degrees per
                  // frame across the 8 frames.
                  const double a = 2 * std::numbers::pi * f / kSpinFrames;
                  p.setBrush(QColor(40, 160, 80));
                  p.drawEllipse(QPointF(f * kGlyph + 10 + 6 * std::cos(a), 10 + 6 * std::sin(a)), 3, 3);
                }
              }));
  constexpr int kFadeFrames = 6;
  bitmaps.Add("fade", Drawn(kFadeFrames, [](QPainter& p) {
                for (int f = 0; f < kFadeFrames; ++f) {
                  // Frame f is darkened by the factor 100+20f and scaled by 1-0.13f; the last
                  // frame (f=5) is darker(200) at scale 0.35.
                  DrawStar(p, f, QColor(250, 200, 40).darker(100 + 20 * f), 1.0 - 0.13 * f);
                }
              }));
  constexpr int kBurstFrames = 6;
  bitmaps.Add("burst", Drawn(kBurstFrames, [](QPainter& p) {
                p.setBrush(Qt::NoBrush);
                for (int f = 0; f < kBurstFrames; ++f) {
                  p.setPen(QPen(QColor(220, 60, 40), 2));
                  // Ring radii grow by 1.5 per frame, from 2 up to 9.5.
                  p.drawEllipse(QPointF(f * kGlyph + 10, 10), 2 + 1.5 * f, 2 + 1.5 * f);
                }
              }));
  QImage rainbow(64, 1, QImage::Format_RGB888);
  // Hue steps in integer arithmetic from 0 to 295 across the 64 pixels; for example, x=32 gives
  // 150.
  for (int x = 0; x < rainbow.width(); ++x) rainbow.setPixelColor(x, 0, QColor::fromHsv(x * 300 / 64, 200, 240));
  bitmaps.Add("rainbow", rainbow);
  return bitmaps;
}

ButtonGallery::ButtonGallery(const std::filesystem::path& layout, const ButtonBitmaps& bitmaps, QWidget* parent)
    : QWidget(parent), bitmaps_(bitmaps) {
  setWindowTitle(QStringLiteral("Kestrova buttons"));
  LoadedLayout loaded = LoadButtonLayout(layout, this, bitmaps_);
  buttons_ = std::move(loaded.buttons);
  problems_ = std::move(loaded.problems);
  QRect used;
  // The window size is the union of all button geometries plus kMargin right and below, then
  // bounded by the screen's available size.
  for (const TDOroviButton* button : buttons_) used |= button->geometry();
  QSize size(used.right() + kMargin, used.bottom() + kMargin);
  if (const QScreen* shown = screen()) size = size.boundedTo(shown->availableGeometry().size());
  resize(size);
}

void ButtonGallery::Save(const std::filesystem::path& path) const {
  // The buttons are copied into a vector of const pointers for SaveButtonLayout.
  SaveButtonLayout(path, std::vector<const TDOroviButton*>(buttons_.begin(), buttons_.end()), bitmaps_);
}

std::filesystem::path DefaultButtonLayout(const std::filesystem::path& programFolder) {
  const std::filesystem::path places[] = {programFolder / kLayoutName,
                                          programFolder / ".." / "share" / "kestrova" / kLayoutName};
  // The two places are tried in order and the first regular file wins; the error_code makes a
  // failing check count as not found rather than throw.
  for (const std::filesystem::path& place : places) {
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error)) return place.lexically_normal();
  }
  return {};
}

namespace {

constexpr const char* kUsage = "usage: %s [--layout FILE] [--save FILE] [--grab PICTURE] [--help]\n";

void PrintHelp(const char* program) {
  std::printf(kUsage, program);
  std::printf(
      "Shows every shaped button of a layout file in one window.\n"
      "  --layout FILE    the layout to show (default: kestrova-buttons.ini beside the program,\n"
      "                   else in ../share/kestrova/ from the program's folder)\n"
      "  --save FILE      write the layout as loaded to FILE and end\n"
      "  --grab PICTURE   show the window for a moment, save a picture of it (PNG) and end\n"
      "  --help           show this help and end\n"
      "A value of the layout that is not a valid value for its key is reported (file, section and\n"
      "key) and left out. Sizes (ButtonWidth, ButtonHeight) are taken from 0 to %d pixels; the bevel\n"
      "depth, the font height, positions, offsets and the rotation point from -%d to %d.\n",
      kLargestSide, kLargestSide, kLargestSide);
}

// Lists the problems in a message beside the window, which stays usable
// meanwhile: the first few in the message, all of them in its details.
void ShowProblems(ButtonGallery& gallery) {
  constexpr std::size_t kShown = 6;
  const std::vector<std::string>& problems = gallery.Problems();
  QString shown;
  QString details;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const QString line = QString::fromStdString(problems[i]);
    details += line + u'\n';
    // At most kShown (6) lines go into the message text, with a count of the rest appended; the
    // details always hold every line.
    if (i < kShown) shown += line + u'\n';
  }
  if (problems.size() > kShown) shown += QStringLiteral("... and %1 more (Show Details)").arg(problems.size() - kShown);
  // The box is parented to the gallery, deleted when closed and non-modal, so it does not block
  // the gallery window.
  auto* box = new QMessageBox(QMessageBox::Warning, gallery.windowTitle(),
                              QStringLiteral("Some values of the layout file could not be used; the buttons show "
                                             "what could be read."),
                              QMessageBox::Ok, &gallery);
  box->setInformativeText(shown.trimmed());
  box->setDetailedText(details);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

struct GalleryOptions {
  std::filesystem::path layout;  // empty: the file beside the program
  std::filesystem::path save;
  std::filesystem::path grab;
  bool help = false;
};

// Reads the gallery's own options from argv. Anything else is skipped when
// qtMayRemain (Qt's own options, before Qt has taken them out of argv), and
// refused otherwise. False for a usage error.
bool ParseOptions(int argc, char** argv, bool qtMayRemain, GalleryOptions& options) {
  // An option that takes a value but comes last, such as a trailing "--layout", is treated like an
  // unknown argument: skipped when qtMayRemain, a usage error otherwise.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--layout" && hasValue) {
      options.layout = argv[++i];
    } else if (arg == "--save" && hasValue) {
      options.save = argv[++i];
    } else if (arg == "--grab" && hasValue) {
      options.grab = argv[++i];
    } else if (!qtMayRemain) {
      return false;
    }
  }
  return true;
}

}  // namespace

int RunButtonGallery(int argc, char** argv) {
  // Help needs no display: it is answered before Qt starts its platform.
  GalleryOptions options;
  // This first lenient pass is only for --help, so its result is ignored.
  ParseOptions(argc, argv, true, options);
  if (options.help) {
    PrintHelp(argv[0]);
    return 0;
  }
  // QApplication removes the options it recognizes from argc and argv, so the options are reset
  // and parsed again, this time strictly.
  QApplication application(argc, argv);
  options = {};
  if (!ParseOptions(argc, argv, false, options)) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  std::filesystem::path layout = options.layout;
  if (layout.empty()) {
    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
    layout = DefaultButtonLayout(folder);
    if (layout.empty()) {
      std::fprintf(stderr, "no layout file %s beside the program or in %s (--layout names one)\n", kLayoutName,
                   (folder / ".." / "share" / "kestrova").lexically_normal().string().c_str());
      return 2;
    }
  }
  // Existence is checked even for a layout named with --layout.
  if (!std::filesystem::exists(layout)) {
    std::fprintf(stderr, "no layout file %s\n", layout.string().c_str());
    return 2;
  }
  ButtonGallery gallery(layout, GalleryBitmaps());
  // Problems always go to standard error, whichever mode follows.
  for (const std::string& problem : gallery.Problems()) std::fprintf(stderr, "%s\n", problem.c_str());
  // --save takes precedence over --grab and over showing the window; a write error from the INI
  // file gives exit code 2.
  if (!options.save.empty()) {
    try {
      gallery.Save(options.save);
    } catch (const EIniFileError& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 2;
    }
    std::printf("saved %s\n", options.save.string().c_str());
    return 0;
  }
  gallery.show();
  if (!gallery.Problems().empty() && options.grab.empty()) ShowProblems(gallery);
  if (!options.grab.empty()) {
    int result = 0;
    // After kGrabDelayMs the picture is saved and the loop quits; result is captured by reference,
    // which holds because exec() blocks until then.
    QTimer::singleShot(kGrabDelayMs, &gallery, [&] {
      if (!gallery.grab().save(QString::fromStdString(options.grab.string()), "PNG")) result = 2;
      QApplication::quit();
    });
    QApplication::exec();
    return result;
  }
  return QApplication::exec();
}

}  // namespace kestrova
