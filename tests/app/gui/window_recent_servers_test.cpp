// The window's recent servers: remembered across two starts, chosen with the
// keyboard and the mouse, and a damaged section in the settings file.
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <thread>

#include "files/ini_file.h"
#include "support/live_window.h"
#include "tools/demo_server.h"

namespace kestrova::testing {
namespace {

// Tests the window's recent-servers list against demo servers on free ports, each run on its own
// thread. RecentServersTest reads what the completer offers and the address and port fields, and
// opens the completer's popup from the address field. The first test connects, resets the window
// so the list reaches the settings file, reopens it and picks entries by keyboard and mouse. The
// second opens on a damaged RecentServers section and checks what is offered and then written
// back.
std::string Text(const QString& text) { return text.toStdString(); }

// A demo server on its own thread, on any free port.
class ServerRunning {
 public:
  // server_ is declared before thread_, so it is built before the thread that runs it starts; port
  // 0 lets the server pick a free port.
  ServerRunning() : server_(demo::DemoServerOptions{.port = 0}), thread_([this] { server_.Run(); }) {}
  // Stop comes first so that Run can return before join waits for its thread.
  ~ServerRunning() {
    server_.Stop();
    thread_.join();
  }
  int Port() const { return server_.Port(); }

 private:
  demo::DemoServer server_;
  std::thread thread_;
};

class RecentServersTest : public LiveWindowTest {
 protected:
  // Column 0 of each completer row, in the model's order.
  QStringList Offered() const {
    QStringList offered;
    QAbstractItemModel* model = window_->RecentServersCompleter()->model();
    for (int row = 0; row < model->rowCount(); ++row) offered.append(model->index(row, 0).data().toString());
    return offered;
  }
  QString Address() const { return Control<QLineEdit>("Edit_IP")->text(); }
  QString Port() const { return Control<QLineEdit>("Edit_Port")->text(); }
  // Alt+Down in the address field: the popup with every recent server.
  QAbstractItemView* OpenDropDown() {
    auto* field = Control<QLineEdit>("Edit_IP");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* popup = window_->RecentServersCompleter()->popup();
    // EXPECT rather than ASSERT, since this helper returns a value; on a timeout the hidden popup
    // is still returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 30000));
    return popup;
  }
};

TEST_F(RecentServersTest, ServersConnectedToAreOfferedAtTheNextStartAndChosenByKeyOrMouse) {
  ServerRunning first;
  ServerRunning second;
  Open();
  EXPECT_TRUE(Offered().isEmpty());
  // Connecting to first again puts it back in front without a second entry, so the list is first,
  // then second.
  for (const ServerRunning* server : {&first, &second, &first}) {
    PointAt(server->Port());
    ClickConnect();
    ASSERT_TRUE(window_->Connection().IsConnected());
  }
  const QString firstText = QStringLiteral("127.0.0.1:%1").arg(first.Port());
  const QString secondText = QStringLiteral("127.0.0.1:%1").arg(second.Port());
  EXPECT_EQ(Offered(), (QStringList{firstText, secondText}));
  window_.reset();
  // Server1 holds the most recent server; the "-" default shows whether the key is missing.
  EXPECT_EQ(IniFile(settingsFile_).readString("RecentServers", "Server1", "-"), firstText.toStdString());

  Open();
  EXPECT_EQ(Offered(), (QStringList{firstText, secondText}));
  Control<QLineEdit>("Edit_IP")->setText(QStringLiteral("elsewhere"));
  Control<QLineEdit>("Edit_Port")->setText(QStringLiteral("1"));

  // Keyboard: Alt+Down, Down to the second entry, Enter.
  QAbstractItemView* popup = OpenDropDown();
  // Two Downs reach the second row, whose entry fills both the address and the port fields.
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Address() == QStringLiteral("127.0.0.1"); }, 30000)) << Text(Address());
  EXPECT_EQ(Port(), QString::number(second.Port()));

  // Mouse: a click on the first entry.
  popup = OpenDropDown();
  const QRect firstRow = popup->visualRect(popup->model()->index(0, 0));
  // The click lands at the centre of row 0's rectangle in the popup's viewport.
  QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, firstRow.center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return Port() == QString::number(first.Port()); }, 30000)) << Text(Port());
  EXPECT_EQ(Address(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(Port(), QString::number(first.Port()));

  // Typing works as before: the field takes what is typed.
  auto* field = Control<QLineEdit>("Edit_IP");
  field->clear();
  QTest::keyClicks(field, "10.1.2.3");
  EXPECT_EQ(Address(), QStringLiteral("10.1.2.3"));
}

TEST_F(RecentServersTest, ADamagedSectionOffersWhatIsReadableAndIsWrittenAnew) {
  ServerRunning server;
  // Server1 has no port, Server3 has port 0, Server4 differs from Server2 only in case, an
  // unreadable line follows, and Server5 is empty.
  Open(
      "[Kestrova]\r\nIP=127.0.0.1\r\n"
      "[RecentServers]\r\nServer1=nonsense\r\nServer2=game.example:28000\r\nServer3=game.example:0\r\n"
      "Server4=GAME.example:28000\r\n\xff\xfe\r\nServer5=\r\n");
  EXPECT_EQ(Offered(), QStringList{QStringLiteral("game.example:28000")});
  // The damage is skipped without a report.
  EXPECT_TRUE(reported_.empty());

  PointAt(server.Port());
  ClickConnect();
  ASSERT_TRUE(window_->Connection().IsConnected());
  const IniFile ini(settingsFile_);
  // Connecting rewrites the section: the new server first, the one readable entry next, and
  // nothing in Server3.
  EXPECT_EQ(ini.readString("RecentServers", "Server1", "-"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(ini.readString("RecentServers", "Server2", "-"), "game.example:28000");
  EXPECT_EQ(ini.readString("RecentServers", "Server3", "-"), "");
  EXPECT_EQ(ini.readString("Kestrova", "Port", "-"), std::to_string(server.Port()));
}

}  // namespace
}  // namespace kestrova::testing
