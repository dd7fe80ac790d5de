// The main window's controls: their names, kinds, captions and looks, and the
// layouts that place them.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QString>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QWidget;

namespace kestrova {

class ConsolePane;
class TDOroviButton;

// A line of a status group. A text wider than the line ends in "…" rather
// than being cut off unseen (a cut address would read as another one), and
// its tooltip then gives it whole. Main thread.
class StatusLineLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // The text as the line shows it.
  QString ShownText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// The window's controls, named as in the window layout. The window owns
// them through Qt's parent chain.
struct TForm1Controls {
  QFrame* Panel4 = nullptr;
  QFrame* Panel1 = nullptr;
  TDOroviButton* DOroviButton1 = nullptr;
  QCheckBox* CheckBoxTimeCode = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Edit_IPLabel = nullptr;
  QLineEdit* Edit_IP = nullptr;
  QLabel* Edit_PortLabel = nullptr;
  QLineEdit* Edit_Port = nullptr;
  TDOroviButton* DOroviButton2 = nullptr;
  TDOroviButton* DOroviButton3 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label2 = nullptr;
  QPlainTextEdit* RichEdit2 = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* Label3 = nullptr;
  TDOroviButton* DOroviButton4 = nullptr;
  QPlainTextEdit* RichEdit3 = nullptr;
  QFrame* Panel5 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label1 = nullptr;
  ConsolePane* RichEdit1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  // Between the left column (Panel4) and the right area (Panel5), and
  // between the history (Panel2) and the scratch pad (Panel3).
  QSplitter* Splitter1 = nullptr;
  QSplitter* Splitter2 = nullptr;
  // The three status groups side by side across the window's width.
  QWidget* StatusStrip = nullptr;
};

// The window's size at start; the window never gets smaller.
inline constexpr int kFormDesignWidth = 640;
inline constexpr int kFormDesignHeight = 480;

// Builds every control of form with its caption, text, font and look, and
// the empty context menu PopupMenu1, and lays them out with the platform
// style's margins and spacing: the left column (connection controls, then
// the history and the scratch pad, which share its height through
// Splitter2) beside the right area (the console over the command field),
// the two divided by Splitter1, the console taking what the window grows
// by; under them the status strip, its three groups sharing the window's
// width. Sets the form's name,
// caption, icon, font, size and tab order. The controls' handlers are bound
// by the window. A form made for a tab (fit tab) has no minimum size
// beyond its layout's, closer margins and a tighter left column. Main
// thread.
enum class FormFit { window, tab };
void BuildTForm1Controls(QWidget& form, TForm1Controls& controls, FormFit fit = FormFit::window);

// The program's icon (a white K on a blue rounded square), in the sizes the
// desktop picks from. Needs a QGuiApplication.
QIcon KestrovaIcon();

// The named font when the system has it, else the system's font of the
// given kind, at the given size. A fixed font really has even widths (the
// console pane counts on it): the first installed font that does stands in
// for a system font that does not.
QFont FontOrFallback(const QString& family, int points, QFontDatabase::SystemFont fallback);

}  // namespace kestrova
