// The window's Ping button and network status display: the ICMP client and
// the address watcher of the window, their handlers, and the pump that keeps
// the window answering during a Ping run.
#include "app/gui/ping_status.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <cctype>
#include <functional>
#include <memory>

#include "app/gui/console_pane.h"
#include "app/gui/form_bindings.h"
#include "app/gui/main_window.h"
#include "ipwatch/ip_watch.h"
#include "net/errors.h"

namespace kestrova {

QtAntiFreeze::QtAntiFreeze() { IdleTimeOut = kSliceMs; }

void QtAntiFreeze::PumpOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

QtAntiFreezeScope::QtAntiFreezeScope() : previous_(ActiveAntiFreeze), pump_(std::make_unique<QtAntiFreeze>()) {}

QtAntiFreezeScope::~QtAntiFreezeScope() {
  // Destroying the pump clears ActiveAntiFreeze; the outer run's comes back.
  pump_.reset();
  ActiveAntiFreeze = previous_;
}

namespace {

// Offers the window's close events to a decision while it is installed.
class CloseFilter final : public QObject {
 public:
  // holdClose returns true to keep the window open for now.
  explicit CloseFilter(std::function<bool()> holdClose) : holdClose_(std::move(holdClose)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && holdClose_()) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool()> holdClose_;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The window's ICMP client and address watcher, and the state of a Ping run.
struct TForm1::NetworkTools {
  std::unique_ptr<TIdIcmpClient> icmp = std::make_unique<TIdIcmpClient>();
  std::unique_ptr<TIdIPWatch> watch = std::make_unique<TIdIPWatch>();
  PingStatistics statistics;
  // A run is under way (its echoes pump the event loop, so a second click or
  // a close can arrive meanwhile).
  bool running = false;
  // The window is to close: the run stops at once and the close follows it.
  bool cancelled = false;
  bool closeRequested = false;
  std::unique_ptr<CloseFilter> closeFilter;
};

void TForm1::CreateNetworkTools() {
  networkTools_.reset(new NetworkTools);
  NetworkTools& tools = *networkTools_;
  tools.icmp->OnStatus = [this](void* sender, TIdStatus status, const std::string& text) {
    ICMPStatus(sender, status, text);
  };
  tools.watch->OnStatusChanged = [this](void* sender) { IdIPWatch1StatusChanged(sender); };
  tools.closeFilter = std::make_unique<CloseFilter>([this] {
    NetworkTools& running = *networkTools_;
    if (!running.running) return false;
    running.cancelled = true;
    running.closeRequested = true;
    // Ends the echo's wait now: the wait finds its socket gone.
    running.icmp->ReleaseSocket();
    return true;
  });
  installEventFilter(tools.closeFilter.get());
  connect(DOroviButton1, &QPushButton::clicked, this, [this] { RunGuarded([this] { DOroviButton1Click(); }); });
  tools.watch->SetActive(true);
}

void TForm1::DestroyNetworkTools() { networkTools_.reset(); }

void TForm1::NetworkToolsDeleter::operator()(NetworkTools* tools) const { delete tools; }

TIdIcmpClient& TForm1::ICMP() { return *networkTools_->icmp; }

TIdIPWatch& TForm1::IdIPWatch1() { return *networkTools_->watch; }

bool TForm1::PingRunning() const { return networkTools_->running; }

void TForm1::DOroviButton1Click() {
  NetworkTools& tools = *networkTools_;
  if (tools.running) return;
  tools.running = true;
  tools.cancelled = false;
  struct RunEnd {
    TForm1& form;
    NetworkTools& tools;
    ~RunEnd() {
      tools.running = false;
      tools.cancelled = false;
      if (tools.closeRequested) {
        tools.closeRequested = false;
        QTimer::singleShot(0, &form, [window = &form] { window->close(); });
      }
    }
  } runEnd{*this, tools};

  QCoreApplication::processEvents();
  if (tools.cancelled) return;

  TIdIcmpClient& icmp = *tools.icmp;
  icmp.OnReply = [this](void* sender, const TReplyStatus& reply) { ICMPReply(sender, reply); };
  icmp.ReceiveTimeout = kPingReceiveTimeoutMs;
  icmp.Host = FromQt(Edit_IP->text());
  // Each run counts only its own echoes, also after a run that failed.
  tools.statistics.Reset();
  {
    QtAntiFreezeScope pump;
    for (int echo = 0; echo < kPingEchoes && !tools.cancelled; ++echo) {
      try {
        icmp.SendEcho();
      } catch (const EIdConnClosedGracefully&) {
        if (!tools.cancelled) throw;
      }
      if (!tools.cancelled) QCoreApplication::processEvents();
    }
  }
  if (tools.cancelled) {
    tools.statistics.Reset();
    return;
  }

  MemoryConsoleLines& console = RichEdit1->Lines();
  console.add(tools.statistics.AverageLine());
  console.add(tools.statistics.LossLine());
  tools.statistics.Reset();
  Edit1->setFocus();
}

void TForm1::ICMPReply(void* ASender, const TReplyStatus& AReplyStatus) {
  (void)ASender;
  RichEdit1->Lines().add(PingReplyLine(AReplyStatus) + "\r");
  networkTools_->statistics.Add(AReplyStatus);
}

void TForm1::ICMPStatus(void* axSender, TIdStatus axStatus, const std::string& asStatusText) {
  (void)axSender;
  (void)axStatus;
  RichEdit1->Lines().add(asStatusText + "\r\n");
}

void TForm1::IdIPWatch1StatusChanged(void* Sender) {
  (void)Sender;
  TIdIPWatch& watch = IdIPWatch1();
  Edit2->setText(ToQt("IP:" + watch.QueryLocalAddress()));
  MemoryConsoleLines& console = RichEdit1->Lines();
  if (watch.QueryLocalAddress() != "127.0.0.1") {
    Label6->setText(QStringLiteral("Online"));
    console.add("ONLINE - As " + Upper(watch.HostName()) + " at local IP " + watch.QueryLocalAddress());
  } else {
    Label6->setText(QStringLiteral("Offline"));
    console.add("OFFLINE - You have lost your network connection");
    if (Edit_IP->text() != QLatin1String("127.0.0.1")) {
      // A connection to another machine is taken as lost; the client stays as it is.
      Label7->setText(QStringLiteral("Not Connected"));
      Label8->clear();
    }
  }
}

}  // namespace kestrova
