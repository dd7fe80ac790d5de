// The console's watch: matching filed lines against the rules, colouring them, and telling the desktop.
#include "app/gui/console_watch.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>
#include <algorithm>
#include <limits>
#include <utility>

namespace kestrova {
namespace {

constexpr qsizetype kNotifiedLineLength = 200;

QString LineText(std::string_view line, TextEncoding encoding) {
  const auto size = static_cast<qsizetype>(line.size());
  return encoding == TextEncoding::utf8 ? QString::fromUtf8(line.data(), size) : QString::fromLatin1(line.data(), size);
}

std::uint64_t CurrentLineNumber(const MemoryConsoleLines& lines) {
  // The current line is the last one; an empty store has line 0 to come.
  return lines.removedLeadingLines() + static_cast<std::uint64_t>(std::max(lines.count() - 1, 0));
}

}  // namespace

ConsoleWatch::ConsoleWatch(ConsoleModel& model, MemoryConsoleLines& lines) : model_(model), lines_(lines) {}

std::vector<std::string> ConsoleWatch::SetRules(std::vector<WatchRule> rules) {
  matcher_ = WatchMatcher(std::move(rules));
  matcher_.SetServer(server_);
  return matcher_.Problems();
}

void ConsoleWatch::SetServer(const WatchServer& server) {
  if (server.host == server_.host && server.port == server_.port && server.name == server_.name) return;
  server_ = server;
  matcher_.SetServer(server_);
}

std::vector<WatchHit> ConsoleWatch::File(const std::function<void()>& file) {
  // The block continues the current line: it and the lines after it are
  // what the block may end. Lines before it that were not matched are the
  // window's own messages.
  next_ = CurrentLineNumber(lines_);
  const int limit = model_.consoleLineLimit();
  if (!matcher_.Active() || limit <= 0) {
    file();
    return {};
  }
  // Every line of the block stays until it is matched; then the limit trims
  // the store as the block's end would have, and the caret goes to the end
  // again, as the block left it.
  model_.setConsoleLineLimit(std::numeric_limits<int>::max());
  std::vector<WatchHit> hits;
  try {
    file();
    hits = MatchEndedLines(limit);
  } catch (...) {
    MatchEndedLines(limit);
    model_.setConsoleLineLimit(limit);
    throw;
  }
  model_.setConsoleLineLimit(limit);
  lines_.caretTo(lines_.textLength() - 1);
  return hits;
}

std::vector<WatchHit> ConsoleWatch::MatchEndedLines(int limit) {
  const std::uint64_t removed = lines_.removedLeadingLines();
  const std::uint64_t current = CurrentLineNumber(lines_);
  const std::uint64_t first = std::max(next_, removed);
  next_ = std::max(next_, current);
  if (first >= current) return {};
  const int firstIndex = static_cast<int>(first - removed);
  views_.clear();
  for (int index = firstIndex; index < static_cast<int>(current - removed); ++index) {
    views_.push_back({lines_.text(index), lines_.encoding(index)});
  }
  // Lines before this one leave the store once the limit applies again.
  const int firstKept = std::max(lines_.count() - limit, 0);
  std::vector<WatchHit> hits;
  // Where each rule's hit is in hits; SIZE_MAX while it has none.
  std::vector<std::size_t> hitOf(matcher_.Rules().size(), SIZE_MAX);
  std::size_t coloredLine = SIZE_MAX;
  for (const auto& [line, rule] : matcher_.MatchLines(views_)) {
    const WatchRule& matched = matcher_.Rules()[rule];
    const int index = firstIndex + static_cast<int>(line);
    // The found pairs come by line, then rule: the first rule with a colour wins.
    if (matched.color && coloredLine != line && index >= firstKept) {
      lines_.setColor(index, *matched.color);
      coloredLine = line;
    }
    if (hitOf[rule] == SIZE_MAX) {
      hitOf[rule] = hits.size();
      hits.push_back({matched, rule, LineText(views_[line].text, views_[line].encoding), 0, server_});
    }
    ++hits[hitOf[rule]].lines;
  }
  std::sort(hits.begin(), hits.end(), [](const WatchHit& a, const WatchHit& b) { return a.ruleIndex < b.ruleIndex; });
  return hits;
}

NotificationGate::NotificationGate(std::chrono::seconds interval, Clock clock)
    : interval_(interval), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

bool NotificationGate::Pass(std::size_t ruleIndex) {
  const auto now = clock_();
  const auto found = last_.find(ruleIndex);
  if (found != last_.end() && now - found->second < interval_) return false;
  last_[ruleIndex] = now;
  return true;
}

TrayNotifier::TrayNotifier() = default;

TrayNotifier::~TrayNotifier() = default;

void TrayNotifier::Notify(const QString& title, const QString& text) {
#if QT_CONFIG(systemtrayicon)
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  if (!icon_) {
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    auto tray = std::make_unique<QSystemTrayIcon>(icon);
    tray->setToolTip(QApplication::applicationName());
    const auto clicked = [this] {
      if (OnClicked) OnClicked();
    };
    QObject::connect(tray.get(), &QSystemTrayIcon::messageClicked, tray.get(), clicked);
    QObject::connect(tray.get(), &QSystemTrayIcon::activated, tray.get(), clicked);
    tray->show();
    icon_ = std::move(tray);
  }
  static_cast<QSystemTrayIcon*>(icon_.get())->showMessage(title, text, QSystemTrayIcon::Information);
#else
  // This Qt has no tray: the window's signal is all there is.
  (void)title;
  (void)text;
#endif
}

QString NotificationTitle(const WatchHit& hit) {
  const QString server = !hit.server.name.empty() ? QString::fromStdString(hit.server.name)
                                                  : QString::fromStdString(hit.server.host) + QLatin1Char(':') +
                                                        QString::number(hit.server.port);
  return server + QStringLiteral(": ") + QString::fromStdString(hit.rule.pattern);
}

QString NotificationText(const WatchHit& hit) {
  QString text = hit.line.size() > kNotifiedLineLength ? hit.line.left(kNotifiedLineLength) + QChar(0x2026) : hit.line;
  if (hit.lines > 1) {
    text += QStringLiteral("\n(and %1 more %2)").arg(hit.lines - 1).arg(hit.lines == 2 ? "line" : "lines");
  }
  return text;
}

}  // namespace kestrova
