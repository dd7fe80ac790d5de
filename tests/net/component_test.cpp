// Network component base: the stack's lifetime, status texts, work events,
// free notification.
#include "net/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/stack.h"

namespace kestrova {
namespace {

// All components share one stack in GStack. The first component creates it, destroying the last
// one frees it, and the next component creates it again. The test starts by requiring that no
// component or stack exists.
TEST(ComponentStack, FirstCreatesLastFreesNextCreatesAgain) {
  ASSERT_EQ(TIdComponent::ComponentCount(), 0);
  ASSERT_EQ(GStack, nullptr);
  auto first = std::make_unique<TIdComponent>();
  TIdStack* const stack = GStack;
  ASSERT_NE(stack, nullptr);
  auto second = std::make_unique<TIdComponent>();
  EXPECT_EQ(GStack, stack);
  EXPECT_EQ(TIdComponent::ComponentCount(), 2);

  first.reset();
  EXPECT_EQ(GStack, stack);
  second.reset();
  EXPECT_EQ(GStack, nullptr);
  EXPECT_EQ(TIdComponent::ComponentCount(), 0);

  TIdComponent again;
  ASSERT_NE(GStack, nullptr);
#ifdef _WIN32
  // The stack's name depends on the platform the test is built for.
  EXPECT_EQ(GStack->Version().StackName, "Winsock stack");
#else
  EXPECT_EQ(GStack->Version().StackName, "POSIX sockets stack");
#endif
  // The component reports the stack's local host name, which must not be empty.
  EXPECT_EQ(again.HostName(), GStack->LocalHostName());
  EXPECT_FALSE(again.HostName().empty());
}

// One row of the status table: the status raised, its argument, and the exact text the handler
// should get.
struct StatusCase {
  TIdStatus status;
  std::string arg;
  std::string text;
};

class StatusTextTest : public testing::TestWithParam<StatusCase> {};

// RaiseStatus must call the handler exactly once, with the component itself as sender and the same
// status.
TEST_P(StatusTextTest, FormatsTheTableTextWithTheArgument) {
  TIdComponent component;
  std::vector<std::string> texts;
  void* sender = nullptr;
  TIdStatus seen{};
  component.OnStatus = [&](void* axSender, TIdStatus axStatus, const std::string& asStatusText) {
    sender = axSender;
    seen = axStatus;
    texts.push_back(asStatusText);
  };
  component.RaiseStatus(GetParam().status, GetParam().arg);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], GetParam().text);
  EXPECT_EQ(seen, GetParam().status);
  EXPECT_EQ(sender, &component);
}

// Connected and Disconnected ignore the argument. Text passes the argument through unchanged,
// percent signs included. An empty argument still leaves the sentence around it, as in "Connecting
// to .".
INSTANTIATE_TEST_SUITE_P(
    Table, StatusTextTest,
    testing::Values(StatusCase{TIdStatus::stResolving, "server.example", "Resolving hostname server.example."},
                    StatusCase{TIdStatus::stConnecting, "127.0.0.1", "Connecting to 127.0.0.1."},
                    StatusCase{TIdStatus::stConnected, "127.0.0.1", "Connected."},
                    StatusCase{TIdStatus::stDisconnecting, "127.0.0.1", "Disconnecting from 127.0.0.1."},
                    StatusCase{TIdStatus::stDisconnected, "", "Not connected."},
                    StatusCase{TIdStatus::stText, "free text", "free text"},
                    // The argument is text, never a format.
                    StatusCase{TIdStatus::stText, "100%s done %d", "100%s done %d"},
                    StatusCase{TIdStatus::stConnecting, "", "Connecting to ."}));

// With no OnStatus handler set, raising a status must not throw.
TEST(Status, NothingHappensWithoutAHandler) {
  TIdComponent component;
  EXPECT_NO_THROW(component.RaiseStatus(TIdStatus::stResolving, "x"));
}

// Records work events as text lines.
class WorkRecorder {
 public:
  // Hooks all three work handlers into one event list. The end event has no value, so it passes -1
  // to mean "no number".
  explicit WorkRecorder(TIdComponent& component) {
    component.OnWorkBegin = [this](void*, TWorkMode mode, std::int32_t max) { Add("begin", mode, max); };
    component.OnWork = [this](void*, TWorkMode mode, std::int32_t count) { Add("work", mode, count); };
    component.OnWorkEnd = [this](void*, TWorkMode mode) { Add("end", mode, -1); };
  }
  std::vector<std::string> events;

 private:
  // Builds lines such as "begin read 100"; a negative value leaves the number off.
  void Add(const char* what, TWorkMode mode, std::int32_t value) {
    std::string line = std::string(what) + (mode == TWorkMode::wkRead ? " read" : " write");
    if (value >= 0) line += " " + std::to_string(value);
    events.push_back(line);
  }
};

// Only the outer StartWork fires begin, and the inner maximum of 999 is never reported. Each
// AddWork reports the running total: 10, then 10+5=15, then 16. The inner FinishWork is silent,
// and only the outer one fires end.
TEST(Work, NestedLevelsFireBeginAndEndOnceWithRunningTotals) {
  TIdComponent component;
  WorkRecorder recorder(component);
  component.StartWork(TWorkMode::wkRead, 100);
  component.AddWork(TWorkMode::wkRead, 10);
  component.StartWork(TWorkMode::wkRead, 999);
  component.AddWork(TWorkMode::wkRead, 5);
  component.FinishWork(TWorkMode::wkRead);
  component.AddWork(TWorkMode::wkRead, 1);
  component.FinishWork(TWorkMode::wkRead);
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"begin read 100", "work read 10", "work read 15", "work read 16", "end read"}));
}

// The 7 added as read fires nothing because only write work is open. After end, a new StartWork
// restarts the count, so the next report is 2 rather than 5.
TEST(Work, DirectionsAreCountedApart) {
  TIdComponent component;
  WorkRecorder recorder(component);
  component.StartWork(TWorkMode::wkWrite, 0);
  component.AddWork(TWorkMode::wkRead, 7);  // no read work open
  component.AddWork(TWorkMode::wkWrite, 3);
  component.FinishWork(TWorkMode::wkWrite);
  component.StartWork(TWorkMode::wkWrite, 0);
  component.AddWork(TWorkMode::wkWrite, 2);  // count restarts
  component.FinishWork(TWorkMode::wkWrite);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin write 0", "work write 3", "end write", "begin write 0",
                                                       "work write 2", "end write"}));
}

// The 50 added before any StartWork is neither reported nor counted, so the first report after the
// start is 1.
TEST(Work, AddWithoutStartNeitherCountsNorFires) {
  TIdComponent component;
  WorkRecorder recorder(component);
  component.AddWork(TWorkMode::wkRead, 50);
  component.StartWork(TWorkMode::wkRead, 0);
  component.AddWork(TWorkMode::wkRead, 1);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin read 0", "work read 1"}));
}

// A FinishWork with nothing open fires no end event, and a later start and finish still fire both
// events.
TEST(Work, AnUnmatchedFinishDoesNotDisableLaterWork) {
  TIdComponent component;
  WorkRecorder recorder(component);
  component.FinishWork(TWorkMode::wkRead);
  component.StartWork(TWorkMode::wkRead, 4);
  component.FinishWork(TWorkMode::wkRead);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin read 4", "end read"}));
}

// The end handler throws and FinishWork lets the exception out. The level is still closed, so the
// second StartWork fires begin again, for 2 in all.
TEST(Work, AFailingEndHandlerStillClosesTheLevel) {
  TIdComponent component;
  int begins = 0;
  component.OnWorkBegin = [&](void*, TWorkMode, std::int32_t) { ++begins; };
  component.OnWorkEnd = [](void*, TWorkMode) { throw EIdException("handler failed"); };
  component.StartWork(TWorkMode::wkRead, 0);
  EXPECT_THROW(component.FinishWork(TWorkMode::wkRead), EIdException);
  component.StartWork(TWorkMode::wkRead, 0);
  EXPECT_EQ(begins, 2);
}

// Remembers which components it was told about.
class Observer : public TIdBaseComponent {
 public:
  // The components whose destruction this observer was told of, in order.
  std::vector<TIdBaseComponent*> destroyed;

 protected:
  void Notification(TIdBaseComponent* component) override { destroyed.push_back(component); }
};

// Registering the same observer twice still yields one notification, carrying the subject's
// address.
TEST(FreeNotification, ObserverHearsOfTheDestruction) {
  Observer observer;
  auto subject = std::make_unique<TIdBaseComponent>();
  TIdBaseComponent* const address = subject.get();
  subject->FreeNotification(&observer);
  subject->FreeNotification(&observer);  // once is enough
  subject.reset();
  EXPECT_EQ(observer.destroyed, (std::vector<TIdBaseComponent*>{address}));
}

// After RemoveFreeNotification, destroying the subject tells the observer nothing.
TEST(FreeNotification, RemovedObserverHearsNothing) {
  Observer observer;
  auto subject = std::make_unique<TIdBaseComponent>();
  subject->FreeNotification(&observer);
  subject->RemoveFreeNotification(&observer);
  subject.reset();
  EXPECT_TRUE(observer.destroyed.empty());
}

// The observer is destroyed before the subject, so the subject's own destruction must not call it.
TEST(FreeNotification, AnObserverDestroyedFirstIsForgotten) {
  // Under the address sanitizer a call on the freed observer would fail.
  auto subject = std::make_unique<TIdBaseComponent>();
  auto observer = std::make_unique<Observer>();
  subject->FreeNotification(observer.get());
  observer.reset();
  subject.reset();
  SUCCEED();
}

}  // namespace
}  // namespace kestrova
