// Bindings of the window's Qt controls to the interfaces of the console logic.
#include "app/gui/form_bindings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <stdexcept>

#include "text/line_breaks.h"

namespace kestrova {
namespace {

// Text with every CR LF, lone CR and lone LF turned into one LF.
QString WithLineFeeds(std::string_view text, TextEncoding encoding) {
  // The LF goes before every line but the first, so the lines "a" and "b" of "a\r\nb" join as
  // "a\nb". Each break of one or two bytes becomes one byte, so the reserved input size is enough.
  std::string joined;
  joined.reserve(text.size());
  forEachLine(text, [&](std::string_view line, bool first) {
    if (!first) joined += '\n';
    joined.append(line);
  });
  return ToQt(joined, encoding);
}

}  // namespace

// Latin-1 maps each byte 0 to 255 to the character of the same code, so any byte string comes back
// unchanged through FromQt.
QString ToQt(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

std::string FromQt(const QString& text) { return text.toLatin1().toStdString(); }

// Only latin1 takes the byte-per-character path; any other encoding value is read as UTF-8.
QString ToQt(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::latin1) return ToQt(text);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text, TextEncoding encoding) {
  if (encoding == TextEncoding::latin1) return FromQt(text);
  return text.toUtf8().toStdString();
}

PlainTextLines::PlainTextLines(QPlainTextEdit* pane) : pane_(pane) {}

// A document always has at least one block, and a block's length counts its separator. An empty
// last block (length 1) is the place after the last break and is no line: "a\nb\n" has the blocks
// "a", "b" and "", so 2 lines; "a\nb" has 2 lines as well; an empty pane has 0.
int PlainTextLines::count() const {
  const QTextDocument* document = pane_->document();
  const int blocks = document->blockCount();
  return document->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

std::string PlainTextLines::get(int index) const {
  // At most kReadLimit characters of the block are converted, so a huge pasted line cannot make
  // one read as long as the block.
  if (index < 0 || index >= count()) return {};
  return FromQt(pane_->document()->findBlockByNumber(index).text().left(static_cast<qsizetype>(kReadLimit)), encoding_);
}

// Replaces the block's text from its start to its end and keeps the break after it; breaks inside
// text split it into several blocks. A bad index throws std::out_of_range rather than returning
// quietly as get() does.
void PlainTextLines::put(int index, std::string_view text) {
  if (index < 0 || index >= count()) throw std::out_of_range("line index out of range");
  QTextCursor cursor(pane_->document()->findBlockByNumber(index));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(WithLineFeeds(text, encoding_));
}

void PlainTextLines::add(std::string_view text) {
  QTextCursor cursor(pane_->document());
  cursor.movePosition(QTextCursor::End);
  // Text typed after the last break is closed with a LF first, so the added text never joins it:
  // with "x" typed, add("y") leaves "x\ny\n" and the count goes from 1 to 2.
  const bool openLine = pane_->document()->lastBlock().length() > 1;
  cursor.insertText((openLine ? QStringLiteral("\n") : QString()) + WithLineFeeds(text, encoding_) + QLatin1Char('\n'));
}

void PlainTextLines::del(int index) {
  if (index < 0 || index >= count()) throw std::out_of_range("line index out of range");
  const QTextBlock block = pane_->document()->findBlockByNumber(index);
  QTextCursor cursor(block);
  if (block.next().isValid()) {
    // The selection runs to the next block's start, so the line goes together with its break.
    cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
  } else {
    // Text typed after the last break: only that text goes.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  }
  cursor.removeSelectedText();
}

void PlainTextLines::clear() { pane_->clear(); }

std::int64_t PlainTextLines::textLength() const {
  // Every line break counts as CR LF.
  const QTextDocument* document = pane_->document();
  // characterCount is the text's characters plus one separator per block, the last included; minus
  // one leaves one per break, and adding blockCount - 1 makes each break two. "ab\ncd" gives 6 - 1
  // + 1 = 6, the length of "ab\r\ncd".
  return document->characterCount() - 1 + (document->blockCount() - 1);
}

void PlainTextLines::scrollLineDown() {
  pane_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void PlainTextLines::caretTo(std::int64_t position) {
  // Character positions count line breaks as two characters.
  const QTextDocument* document = pane_->document();
  std::int64_t remaining = position;
  QTextBlock block = document->firstBlock();
  // Each block passed over uses its length - 1 characters plus 2 for CR LF. For "ab" and "cd",
  // position 5 leaves 5 - 4 = 1, just before "d"; position 3, between CR and LF, leaves -1 and is
  // clamped to the start of "cd". A position past the end lands at the end of the last block.
  while (block.next().isValid() && remaining > block.length() - 1) {
    remaining -= block.length() - 1 + 2;
    block = block.next();
  }
  const int inBlock = static_cast<int>(std::clamp<std::int64_t>(remaining, 0, block.length() - 1));
  QTextCursor cursor(block);
  cursor.setPosition(block.position() + inBlock);
  pane_->setTextCursor(cursor);
}

WindowCommandForm::WindowCommandForm(QLineEdit* commandField, QLabel* historyLabel, QPlainTextEdit* scratchPad)
    : commandField_(commandField), historyLabel_(historyLabel), scratchPad_(scratchPad) {}

std::string WindowCommandForm::commandText() const { return FromQt(commandField_->text(), encoding_); }

void WindowCommandForm::setCommandText(const std::string& text) { commandField_->setText(ToQt(text, encoding_)); }

// The history label is always Latin-1, whatever the encoding.
void WindowCommandForm::setHistoryLabel(const std::string& text) { historyLabel_->setText(ToQt(text)); }

std::string WindowCommandForm::scratchPadText() const {
  QString text = scratchPad_->toPlainText();
  // The pad's blocks are joined by LF; each becomes CR LF before the encoding, so "a\nb" is sent
  // as "a\r\nb".
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQt(text, encoding_);
}

WindowSettingsForm::WindowSettingsForm(QLineEdit* address, QLineEdit* port, QCheckBox* timeCode)
    : address_(address), port_(port), timeCode_(timeCode) {}

// Only the four fields are overwritten; every other key keeps base's value.
Settings WindowSettingsForm::Read(int consoleLineLimit, Settings base) const {
  base.address = FromQt(address_->text());
  base.port = FromQt(port_->text());
  base.consoleLineLimit = consoleLineLimit;
  base.timeCode = timeCode_->isChecked();
  return base;
}

// The console line limit is not a field here; ShowSettings applies it to the console.
void WindowSettingsForm::Show(const Settings& settings) {
  address_->setText(ToQt(settings.address));
  port_->setText(ToQt(settings.port));
  timeCode_->setChecked(settings.timeCode);
}

}  // namespace kestrova
