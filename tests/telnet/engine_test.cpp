// Golden tests of the telnet engine: text, replies and notifications for given received blocks.
#include "telnet/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// Spells wire bytes readably: command names, decimal byte values and 'quoted
// text', separated by blanks. Wire("'A' IAC WILL 1") is the bytes 65 255 251 1.
std::string Wire(std::string_view spelled) {
  // Maps command names to their byte values; std::less<> lets a std::string_view token be looked
  // up without building a std::string. IS and SEND are the subnegotiation codes 0 and 1, so "IS"
  // and "0" spell the same byte.
  static const std::map<std::string, int, std::less<>> kNames = {
      {"IAC", 255}, {"DONT", 254}, {"DO", 253}, {"WONT", 252}, {"WILL", 251}, {"SB", 250},
      {"NOP", 241}, {"IP", 244},   {"SE", 240}, {"IS", 0},     {"SEND", 1},
  };
  std::string bytes;
  std::size_t i = 0;
  // Blanks only separate tokens, quoted text is copied raw, and any other token is a name or a
  // decimal number. For example, "'A' IAC WILL 1" gives 65, 255, 251, 1.
  while (i < spelled.size()) {
    if (spelled[i] == ' ') {
      ++i;
    } else if (spelled[i] == '\'') {
      const std::size_t close = spelled.find('\'', i + 1);
      // An opening quote with no closing one throws, so a misspelled case fails instead of feeding
      // shortened bytes.
      if (close == std::string_view::npos) throw std::invalid_argument("unterminated text");
      bytes.append(spelled.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      std::size_t end = spelled.find(' ', i);
      if (end == std::string_view::npos) end = spelled.size();
      const std::string_view token = spelled.substr(i, end - i);
      const auto named = kNames.find(token);
      // A token that is not a name goes to std::stoi, which throws on text that does not start
      // with a number. The range check below rejects numbers that are not a byte.
      const int value = named != kNames.end() ? named->second : std::stoi(std::string(token));
      if (value < 0 || value > 255) throw std::invalid_argument("not a byte");
      bytes.push_back(static_cast<char>(value));
      i = end;
    }
  }
  return bytes;
}

// The expectations compare renderings of bytes rather than raw strings, so a failure prints
// readable values. The cast through std::uint8_t makes 0xff print as 255, not -1, where char is
// signed.
std::string Decimal(std::string_view bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i ? " " : "") << static_cast<int>(static_cast<std::uint8_t>(bytes[i]));
  }
  return out.str();
}

// Produces the same form as the recording reply sink, "reply " plus decimals, so an expected reply
// compares equal to a recorded event.
std::string Reply(std::string_view spelled) { return "reply " + Decimal(Wire(spelled)); }

// Covers the three notifications; any other value prints as "notify ?" so the difference shows in
// a failure.
std::string Notify(TTelnetCommand status) {
  switch (status) {
    case TTelnetCommand::EchoRemote:
      return "notify EchoRemote";
    case TTelnetCommand::EchoLocal:
      return "notify EchoLocal";
    case TTelnetCommand::EchoNone:
      return "notify EchoNone";
  }
  return "notify ?";
}

// An engine whose replies and notifications land in one ordered event list.
struct RecordingEngine {
  // Both sinks append here in the order the engine calls them, so tests also check the
  // interleaving, such as a notification before its reply. The lambdas capture this, so the engine
  // of any copy would still write into the original's list.
  std::vector<std::string> events;
  TelnetEngine engine{[this](const std::string& reply) { events.push_back("reply " + Decimal(reply)); },
                      [this](TTelnetCommand status) { events.push_back(Notify(status)); }};

  // Processes one block; returns its text and moves its events into eventsOut.
  std::string Feed(std::string_view block, std::vector<std::string>& eventsOut) {
    // Only events raised during this one Process call are moved out, and clearing afterwards keeps
    // the next block's events apart.
    std::string text = engine.Process(block);
    eventsOut.insert(eventsOut.end(), events.begin(), events.end());
    events.clear();
    return text;
  }
};

// input and text are in Wire spelling; events are in recorded form, built with Reply or Notify.
struct Step {
  std::string input;                // spelled
  std::string text;                 // spelled
  std::vector<std::string> events;  // expected during this block
};

enum class Splitting {
  Invariant,             // the same outcome however the bytes are cut into blocks
  MayLoseSubnegotiation  // subnegotiation data lives for one block: a cut inside it loses the answer
};

// finalState is checked only after the last step; most cases end in Data, the default.
struct GoldenCase {
  std::string name;
  std::vector<Step> steps;
  TelnetState finalState = TelnetState::Data;
  Splitting splitting = Splitting::Invariant;
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const GoldenCase& golden) { return out << golden.name; }

// The terminal-type answer with the default name, IAC SB 24 IS 'dumb' IAC SE. It is the one event
// that cut-up runs may lose.
const std::string kDumbReply = Reply("IAC SB 24 IS 'dumb' IAC SE");

std::vector<GoldenCase> GoldenCases() {
  using enum TTelnetCommand;
  using enum TelnetState;
  // Each step is one block given to the same engine. Cases marked MayLoseSubnegotiation are
  // exactly those whose events include a terminal-type answer.
  return {
      // Text and escaped IAC.
      {"PlainTextUnchanged", {{"'hello world' 13 10", "'hello world' 13 10", {}}}},
      {"EmptyBlock", {{"", "", {}}}},
      {"EscapedIacIsOneByte", {{"'A' IAC IAC 'B'", "'A' 255 'B'", {}}}},
      {"OnlyEscapedIacs", {{"IAC IAC IAC IAC", "255 255", {}}}},
      // NUL is a no-operation of the network virtual terminal (CR NUL is a
      // bare carriage return): it never reaches the text.
      {"NulBytesDropped", {{"'one' 10 0 0 'two' 13 0 0 'three' 13 10", "'one' 10 'two' 13 'three' 13 10", {}}}},
      {"OnlyNulBytes", {{"0 0 0", "", {}}}},
      {"NulBytesAroundCommands", {{"0 IAC DO 24 0 'a' IAC IAC 0 'b' 0", "'a' 255 'b'", {Reply("IAC WILL 24")}}}},
      // Answers, one per row of the policy.
      {"WillEcho", {{"IAC WILL 1", "", {Notify(EchoRemote), Reply("IAC DO 1")}}}},
      {"WillEndOfRecord", {{"IAC WILL 25", "", {Reply("IAC DO 25")}}}},
      {"WillOther", {{"IAC WILL 3", "", {Reply("IAC DONT 3")}}}},
      {"DoEcho", {{"IAC DO 1", "", {Notify(EchoLocal), Reply("IAC WILL 1")}}}},
      {"DoTerminalType", {{"IAC DO 24", "", {Reply("IAC WILL 24")}}}},
      {"DoOther", {{"IAC DO 31", "", {Reply("IAC WONT 31")}}}},
      {"WontEcho", {{"IAC WONT 1", "", {Notify(EchoLocal), Reply("IAC DONT 1")}}}},
      {"WontOther", {{"IAC WONT 24", "", {Reply("IAC DONT 24")}}}},
      {"DontEcho", {{"IAC DONT 1", "", {Notify(EchoNone), Reply("IAC WONT 1")}}}},
      {"DontOther", {{"IAC DONT 25", "", {Reply("IAC WONT 25")}}}},
      {"OptionByte255IsAnOption", {{"IAC WILL IAC 'x'", "'x'", {Reply("IAC DONT 255")}}}},
      {"NegotiationAmidText", {{"'login' IAC DO 24 ':'", "'login:'", {Reply("IAC WILL 24")}}}},
      {"SameRequestAnsweredTwice", {{"IAC DO 24 IAC DO 24", "", {Reply("IAC WILL 24"), Reply("IAC WILL 24")}}}},
      {"ConsoleGreeting",
       {{"IAC DO 24 IAC SB 24 SEND IAC SE IAC WILL 1 IAC DO 31 'Welcome' 13 10",
         "'Welcome' 13 10",
         {Reply("IAC WILL 24"), kDumbReply, Notify(EchoRemote), Reply("IAC DO 1"), Reply("IAC WONT 31")}}},
       Data,
       Splitting::MayLoseSubnegotiation},
      // Commands without an answer.
      {"InterruptProcessDropped", {{"'a' IAC IP 'b'", "'ab'", {}}}},
      {"NopDropped", {{"'a' IAC NOP 'b'", "'ab'", {}}}},
      {"StraySubnegotiationEndDropped", {{"'a' IAC SE 'b'", "'ab'", {}}}},
      {"ByteBelowEndOfRecordDroppedWithIac", {{"'a' IAC 65 'b'", "'ab'", {}}}},
      // Subnegotiation.
      {"TerminalTypeSend", {{"IAC SB 24 SEND IAC SE", "", {kDumbReply}}}, Data, Splitting::MayLoseSubnegotiation},
      {"SubnegotiationOptionNotExamined",
       {{"IAC SB 99 SEND IAC SE", "", {kDumbReply}}},
       Data,
       Splitting::MayLoseSubnegotiation},
      {"WindowSizeReportIgnored", {{"IAC SB 31 0 80 0 24 IAC SE", "", {}}}},
      {"TerminalTypeIsIgnored", {{"IAC SB 24 IS 'vt100' IAC SE", "", {}}}},
      {"EmptySubnegotiationIgnored", {{"IAC SB 24 IAC SE", "", {}}}},
      {"SubnegotiationBetweenText",
       {{"'a' IAC SB 24 SEND IAC SE 'b'", "'ab'", {kDumbReply}}},
       Data,
       Splitting::MayLoseSubnegotiation},
      {"EscapedIacIsSubnegotiationData", {{"IAC SB 24 SEND IAC IAC IAC SE", "", {}}}},
      {"SubnegotiationChainedBySb",
       {{"IAC SB 24 SEND IAC SB 24 SEND IAC SE", "", {kDumbReply, kDumbReply}}},
       Data,
       Splitting::MayLoseSubnegotiation},
      {"SubnegotiationBrokenByOtherByte", {{"IAC SB 24 SEND IAC 'x' 'yz'", "'yz'", {}}}},
      {"NegotiationInsideSubnegotiationIsNoCommand", {{"IAC SB 24 SEND IAC WILL 1", "1", {}}}},
      {"IacAsSubnegotiationOptionSkipsNextByte", {{"'a' IAC SB IAC 'x' 'b'", "'ab'", {}}}},
      {"UnfinishedSubnegotiationSwallowsText", {{"IAC SB 24 SEND 'text'", "", {}}}, SubData},
      {"SubnegotiationTextAfterIsKept", {{"IAC SB 24 'abc' IAC SE 'def'", "'def'", {}}}},
      // Sequences cut across blocks.
      {"IacAtBlockEnd", {{"'abc' IAC", "'abc'", {}}, {"DO 24 'def'", "'def'", {Reply("IAC WILL 24")}}}},
      {"OptionInNextBlock", {{"IAC WILL", "", {}}, {"1", "", {Notify(EchoRemote), Reply("IAC DO 1")}}}},
      {"OneByteBlocks", {{"IAC", "", {}}, {"DONT", "", {}}, {"1", "", {Notify(EchoNone), Reply("IAC WONT 1")}}}},
      {"EscapedIacCut", {{"'A' IAC", "'A'", {}}, {"IAC 'B'", "255 'B'", {}}}},
      {"SubnegotiationOptionInEarlierBlock",
       {{"IAC SB 24", "", {}}, {"SEND IAC SE", "", {kDumbReply}}},
       Data,
       Splitting::MayLoseSubnegotiation},
      {"SubnegotiationDataCutIsLost",
       {{"IAC SB 24 SEND", "", {}}, {"IAC SE", "", {}}},
       Data,
       Splitting::MayLoseSubnegotiation},
      {"SubnegotiationEndCutIsLost",
       {{"IAC SB 24 SEND IAC", "", {}}, {"SE 'x'", "'x'", {}}},
       Data,
       Splitting::MayLoseSubnegotiation},
      {"BlockEndingInCommandKeepsState", {{"'abc' IAC WILL", "'abc'", {}}}, Will},
  };
}

// Case names become test names, so each must be unique and made of letters, digits and underscores
// only.
std::string CaseName(const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; }

class EngineGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(EngineGolden, BlocksGiveTextRepliesAndNotifications) {
  RecordingEngine recorder;
  const GoldenCase& golden = GetParam();
  // Steps share one engine, so a sequence left open at a block's end continues in the next step.
  for (std::size_t i = 0; i < golden.steps.size(); ++i) {
    const Step& step = golden.steps[i];
    std::vector<std::string> events;
    SCOPED_TRACE("block " + std::to_string(i));
    // Both sides go through Decimal, so a mismatch shows byte values, not unprintable characters.
    EXPECT_EQ(Decimal(recorder.Feed(Wire(step.input), events)), Decimal(Wire(step.text)));
    EXPECT_EQ(events, step.events);
  }
  // The state is checked only after all steps; intermediate states are covered by the EngineState
  // tests.
  EXPECT_EQ(recorder.engine.State(), golden.finalState);
}

INSTANTIATE_TEST_SUITE_P(Table, EngineGolden, testing::ValuesIn(GoldenCases()), CaseName);

// The whole input of a case, with the text and events it yields in total.
struct Outcome {
  // Text of all blocks concatenated, events in arrival order, and the state after the last block.
  std::string text;
  std::vector<std::string> events;
  TelnetState state = TelnetState::Data;
};

// Concatenates the inputs of all steps, so multi-step cases are also run as one block and cut
// elsewhere.
std::string JoinedInput(const GoldenCase& golden) {
  std::string input;
  for (const Step& step : golden.steps) input += Wire(step.input);
  return input;
}

// Sums texts and events over the steps. This is the right whole-input outcome only when cuts
// cannot change events.
Outcome JoinedExpectation(const GoldenCase& golden) {
  Outcome outcome;
  for (const Step& step : golden.steps) {
    outcome.text += Wire(step.text);
    outcome.events.insert(outcome.events.end(), step.events.begin(), step.events.end());
  }
  outcome.state = golden.finalState;
  return outcome;
}

// A fresh engine for each call, so runs never share state; each block's events are appended in
// order.
Outcome FeedBlocks(const std::vector<std::string_view>& blocks) {
  RecordingEngine recorder;
  Outcome outcome;
  for (const std::string_view block : blocks) outcome.text += recorder.Feed(block, outcome.events);
  outcome.state = recorder.engine.State();
  return outcome;
}

// Drops every terminal-type answer, keeping the other events in their order.
std::vector<std::string> WithoutTerminalReplies(std::vector<std::string> events) {
  std::erase(events, kDumbReply);
  return events;
}

// Compares a cut-up run with the run of the whole input in one block. Only a
// subnegotiation answer may go missing, and only in cases that allow it.
void ExpectSameAsWhole(const Outcome& cut, const Outcome& whole, Splitting splitting) {
  // Text and final state must match whatever the splitting.
  EXPECT_EQ(Decimal(cut.text), Decimal(whole.text));
  EXPECT_EQ(cut.state, whole.state);
  if (splitting == Splitting::Invariant) {
    EXPECT_EQ(cut.events, whole.events);
  } else {
    // For lossy cases, the other events must match in order and terminal answers may only
    // decrease. For example, SubnegotiationDataCutIsLost loses one reply and nothing else.
    EXPECT_EQ(WithoutTerminalReplies(cut.events), WithoutTerminalReplies(whole.events));
    EXPECT_LE(std::ranges::count(cut.events, kDumbReply), std::ranges::count(whole.events, kDumbReply));
  }
}

class EngineSplit : public testing::TestWithParam<GoldenCase> {};

TEST_P(EngineSplit, AnyCutIntoTwoBlocksKeepsTheOutcome) {
  const std::string input = JoinedInput(GetParam());
  const Outcome whole = FeedBlocks({input});
  // Only invariant cases are checked against the table as a whole. In SubnegotiationDataCutIsLost
  // the table's steps yield no reply, while the joined input IAC SB 24 SEND IAC SE does yield one.
  if (GetParam().splitting == Splitting::Invariant) {
    const Outcome expected = JoinedExpectation(GetParam());
    EXPECT_EQ(Decimal(whole.text), Decimal(expected.text));
    EXPECT_EQ(whole.events, expected.events);
    EXPECT_EQ(whole.state, expected.state);
  }
  const std::string_view view(input);
  // Cuts run from 1 to size-1, so neither block is empty. A case with empty input, such as
  // EmptyBlock, is run whole only.
  for (std::size_t cut = 1; cut < input.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ExpectSameAsWhole(FeedBlocks({view.substr(0, cut), view.substr(cut)}), whole, GetParam().splitting);
  }
}

TEST_P(EngineSplit, OneByteBlocksKeepTheOutcome) {
  const std::string input = JoinedInput(GetParam());
  std::vector<std::string_view> bytes;
  // Each byte becomes its own block, the worst splitting, and is compared with the single-block
  // run.
  for (std::size_t i = 0; i < input.size(); ++i) bytes.push_back(std::string_view(input).substr(i, 1));
  ExpectSameAsWhole(FeedBlocks(bytes), FeedBlocks({input}), GetParam().splitting);
}

INSTANTIATE_TEST_SUITE_P(Table, EngineSplit, testing::ValuesIn(GoldenCases()), CaseName);

// A subnegotiation cut inside its data keeps only the bytes of the block that
// holds its end; the option byte may come in an earlier block.
TEST(EngineSplitSubnegotiation, AnswerDependsOnWhereTheCutFalls) {
  // The bytes are 255 250 24 1 255 240, so index 3 is SEND.
  const std::string input = Wire("IAC SB 24 SEND IAC SE");
  for (std::size_t cut = 1; cut < input.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    RecordingEngine recorder;
    std::vector<std::string> events;
    recorder.Feed(std::string_view(input).substr(0, cut), events);
    recorder.Feed(std::string_view(input).substr(cut), events);
    // Subnegotiation data is emptied at each block's start, so SEND counts only if it is in the
    // second block. Cut 3 gives "IAC SB 24" then "SEND IAC SE", which is answered. Cut 4 leaves
    // only "IAC SE", which is not.
    const bool sendInLastBlock = cut <= 3;
    EXPECT_EQ(events, sendInLastBlock ? std::vector<std::string>{kDumbReply} : std::vector<std::string>{});
    EXPECT_EQ(recorder.engine.State(), TelnetState::Data);
  }
}

TEST(EngineText, EveryByteButNulAndIacPassesUnchanged) {
  // Byte 255 is left out because it is IAC, covered by the command-byte test. Every other byte
  // must pass between 'A' and 'B', except NUL, which is dropped.
  for (int byte = 0; byte < 255; ++byte) {
    RecordingEngine recorder;
    std::vector<std::string> events;
    const std::string input = Wire("'A' " + std::to_string(byte) + " 'B'");
    EXPECT_EQ(recorder.Feed(input, events), byte == 0 ? "AB" : input) << "byte " << byte;
    EXPECT_TRUE(events.empty());
  }
}

TEST(EngineCommandByte, EveryByteAfterIac) {
  for (int command = 0; command < 256; ++command) {
    SCOPED_TRACE("command byte " + std::to_string(command));
    RecordingEngine recorder;
    std::vector<std::string> events;
    const std::string input = Wire("'A' IAC " + std::to_string(command) + " 'BC'");
    const std::string text = recorder.Feed(input, events);
    // An escaped IAC yields one 255 byte and no event.
    if (command == 255) {
      EXPECT_EQ(text, Wire("'A' 255 'BC'"));
      EXPECT_TRUE(events.empty());
    } else if (command >= 251) {  // WILL, WONT, DO, DONT take B as their option
      EXPECT_EQ(text, "AC");
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].substr(0, 10), "reply 255 ");
      EXPECT_EQ(events[0].substr(events[0].size() - 3), " 66");
    } else if (command == 250) {  // SB takes B as its option, C as data
      EXPECT_EQ(text, "A");
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(recorder.engine.State(), TelnetState::SubData);
      EXPECT_EQ(recorder.engine.SubnegotiationData(), "C");
    } else {  // every other command byte is dropped with its IAC
      EXPECT_EQ(text, "ABC");
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(recorder.engine.State(), TelnetState::Data);
    }
  }
}

// For each received negotiation, options absent from accepted get the paired refusal. For example,
// WILL 3 gives IAC DONT 3. Options in the map give exactly their listed events.
TEST(EngineAnswers, EveryOptionOfEveryNegotiation) {
  using enum TTelnetCommand;
  struct Policy {
    std::string received;
    std::string refusal;
    std::map<int, std::vector<std::string>> accepted;  // option -> events
  };
  const std::vector<Policy> policies = {
      {"WILL", "DONT", {{1, {Notify(EchoRemote), Reply("IAC DO 1")}}, {25, {Reply("IAC DO 25")}}}},
      {"DO", "WONT", {{1, {Notify(EchoLocal), Reply("IAC WILL 1")}}, {24, {Reply("IAC WILL 24")}}}},
      {"WONT", "DONT", {{1, {Notify(EchoLocal), Reply("IAC DONT 1")}}}},
      {"DONT", "WONT", {{1, {Notify(EchoNone), Reply("IAC WONT 1")}}}},
  };
  for (const Policy& policy : policies) {
    for (int option = 0; option < 256; ++option) {
      SCOPED_TRACE(policy.received + " " + std::to_string(option));
      RecordingEngine recorder;
      std::vector<std::string> events;
      const std::string number = std::to_string(option);
      // The text must be empty for every option, including 0 and 255, which would otherwise look
      // like NUL and IAC.
      EXPECT_EQ(recorder.Feed(Wire("IAC " + policy.received + " " + number), events), "");
      const auto accepted = policy.accepted.find(option);
      const std::vector<std::string> expected =
          accepted != policy.accepted.end() ? accepted->second
                                            : std::vector<std::string>{Reply("IAC " + policy.refusal + " " + number)};
      EXPECT_EQ(events, expected);
    }
  }
}

// Each state is reached by a prefix and keeps its published byte value.
TEST(EngineState, EachStateReachedAndCarriedToTheNextBlock) {
  struct Reach {
    std::string prefix;
    TelnetState state;
    int value;
  };
  // value pins the numeric value of each enumerator, so reordering TelnetState fails here.
  const std::vector<Reach> reaches = {
      {"", TelnetState::Data, 0},
      {"IAC", TelnetState::Command, 1},
      {"IAC SB", TelnetState::SubStart, 2},
      {"IAC WILL", TelnetState::Will, 3},
      {"IAC DO", TelnetState::Do, 4},
      {"IAC WONT", TelnetState::Wont, 5},
      {"IAC DONT", TelnetState::Dont, 6},
      {"IAC SB IAC", TelnetState::Skip, 7},
      {"IAC SB 24", TelnetState::SubData, 8},
      {"IAC SB 24 IAC", TelnetState::SubCommand, 9},
  };
  for (const Reach& reach : reaches) {
    SCOPED_TRACE(reach.prefix);
    RecordingEngine recorder;
    std::vector<std::string> events;
    recorder.Feed(Wire(reach.prefix), events);
    EXPECT_EQ(recorder.engine.State(), reach.state);
    EXPECT_EQ(static_cast<int>(recorder.engine.State()), reach.value);
    // An empty block changes nothing.
    recorder.Feed("", events);
    EXPECT_EQ(recorder.engine.State(), reach.state);
  }
}

// A connection that ended inside a sequence leaves the engine there: the next
// connection's first bytes continue it.
TEST(EngineState, NeverResetBetweenConnections) {
  RecordingEngine recorder;
  std::vector<std::string> events;
  // This leaves the engine in Command with the IAC pending.
  recorder.Feed(Wire("'bye' IAC"), events);
  // The next block's first byte, W (87), completes that command and is dropped like any other
  // plain command byte.
  EXPECT_EQ(recorder.Feed(Wire("'Welcome'"), events), "elcome");  // W = 87 was taken as a command
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(recorder.engine.State(), TelnetState::Data);
}

TEST(EngineTerminal, DefaultReplyIsTheTenBytesOfDumb) {
  RecordingEngine recorder;
  std::vector<std::string> events;
  recorder.Feed(Wire("IAC SB 24 SEND IAC SE"), events);
  // The ten bytes are IAC SB 24 IS, then "dumb" as 100 117 109 98, then IAC SE.
  EXPECT_EQ(events, std::vector<std::string>{"reply 255 250 24 0 100 117 109 98 255 240"});
  // After answering, the engine reports the name it used.
  EXPECT_EQ(recorder.engine.Terminal(), "dumb");
}

TEST(EngineTerminal, ConfiguredNameIsReportedAndChangesTakeEffect) {
  RecordingEngine recorder;
  std::vector<std::string> events;
  recorder.engine.SetTerminal("xterm-256color");
  recorder.Feed(Wire("IAC SB 24 SEND IAC SE"), events);
  recorder.engine.SetTerminal("vt100");
  recorder.Feed(Wire("IAC SB 24 SEND IAC SE"), events);
  // The name is read when the request arrives, so a change between blocks shows in the next
  // answer.
  EXPECT_EQ(events, (std::vector<std::string>{Reply("IAC SB 24 IS 'xterm-256color' IAC SE"),
                                              Reply("IAC SB 24 IS 'vt100' IAC SE")}));
}

TEST(EngineTerminal, EmptyNameBecomesDumbAndStays) {
  RecordingEngine recorder;
  std::vector<std::string> events;
  recorder.engine.SetTerminal("");
  // An empty name is stored as given and is not replaced on setting.
  EXPECT_EQ(recorder.engine.Terminal(), "");
  recorder.Feed(Wire("IAC SB 24 SEND IAC SE"), events);
  EXPECT_EQ(events, std::vector<std::string>{kDumbReply});
  // Answering a request replaces the empty name with "dumb", which then stays.
  EXPECT_EQ(recorder.engine.Terminal(), "dumb");
}

TEST(EngineTerminal, EmptyNameUntouchedUntilRequested) {
  RecordingEngine recorder;
  std::vector<std::string> events;
  recorder.engine.SetTerminal("");
  // DO 24 is answered with WILL and leaves the name alone. The SB 31 data is SEND followed by 0,
  // which the golden cases show is not treated as a request, so nothing replaces the empty name.
  recorder.Feed(Wire("IAC DO 24 IAC SB 31 SEND 0 IAC SE 'text'"), events);
  EXPECT_EQ(recorder.engine.Terminal(), "");
}

TEST(EngineTerminal, ByteIacInNameIsDoubled) {
  RecordingEngine recorder;
  std::vector<std::string> events;
  recorder.engine.SetTerminal(Wire("'a' 255 'b'"));
  recorder.Feed(Wire("IAC SB 24 SEND IAC SE"), events);
  // Within the name, 255 is doubled so the peer does not take it as a command.
  EXPECT_EQ(events, std::vector<std::string>{Reply("IAC SB 24 IS 'a' IAC IAC 'b' IAC SE")});
}

TEST(EngineSubnegotiation, DataIsCappedAndTheStreamContinues) {
  RecordingEngine recorder;
  std::vector<std::string> events;
  // Three times the cap, so every block below carries more data than can be kept.
  const std::string flood(3 * TelnetEngine::kMaxSubnegotiationData, 'x');
  // Data beyond kMaxSubnegotiationData is discarded while the state stays SubData.
  recorder.Feed(Wire("IAC SB 24") + flood, events);
  EXPECT_EQ(recorder.engine.SubnegotiationData().size(), TelnetEngine::kMaxSubnegotiationData);
  // An escaped IAC at the cap is dropped as well.
  EXPECT_EQ(recorder.Feed(flood + Wire("IAC IAC"), events), "");
  // The escaped IAC arrives after a full cap of fresh data and is discarded too.
  EXPECT_EQ(recorder.engine.SubnegotiationData().size(), TelnetEngine::kMaxSubnegotiationData);
  EXPECT_EQ(recorder.engine.State(), TelnetState::SubData);
  // The end of the subnegotiation is still found; a SEND after the cap does
  // not make the kept data a request.
  EXPECT_EQ(recorder.Feed(flood + Wire("SEND IAC SE 'after' IAC DO 24"), events), "after");
  EXPECT_EQ(events, std::vector<std::string>{Reply("IAC WILL 24")});
}

TEST(EngineSubnegotiation, DataEmptiedAtTheStartOfEveryBlock) {
  RecordingEngine recorder;
  std::vector<std::string> events;
  recorder.Feed(Wire("IAC SB 24 'abc'"), events);
  // Data is kept until the block ends.
  EXPECT_EQ(recorder.engine.SubnegotiationData(), "abc");
  recorder.Feed(Wire("'d'"), events);
  // The next block starts over and keeps only its own bytes, even inside the same subnegotiation.
  EXPECT_EQ(recorder.engine.SubnegotiationData(), "d");
  recorder.Feed("", events);
  // An empty block also empties the data.
  EXPECT_EQ(recorder.engine.SubnegotiationData(), "");
}

TEST(EngineSinks, NotificationsAreOptional) {
  std::vector<std::string> replies;
  // Only a reply sink is given; the echo notification from WILL 1 goes nowhere.
  TelnetEngine engine([&](const std::string& reply) { replies.push_back(Decimal(reply)); });
  EXPECT_EQ(engine.Process(Wire("IAC WILL 1 'ok'")), "ok");
  EXPECT_EQ(replies, std::vector<std::string>{Decimal(Wire("IAC DO 1"))});
}

// A default-constructed, empty reply sink is rejected at construction.
TEST(EngineSinks, ReplySinkIsRequired) { EXPECT_THROW(TelnetEngine(TelnetEngine::ReplySink{}), std::invalid_argument); }

// A failing write leaves the engine after the sequence it answered, ready for
// the rest of the stream.
TEST(EngineSinks, FailingReplyPropagatesAndLeavesAConsistentState) {
  struct WriteFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  int calls = 0;
  bool failNext = true;
  // It starts at Command, so a Data reading can only come from inside the sink.
  TelnetState stateSeenBySink = TelnetState::Command;
  TelnetEngine* enginePointer = nullptr;
  TelnetEngine engine([&](const std::string&) {
    ++calls;
    stateSeenBySink = enginePointer->State();
    if (failNext) {
      failNext = false;
      throw WriteFailed("connection reset");
    }
  });
  // The pointer is set after construction, because the sink refers to the engine it belongs to.
  enginePointer = &engine;

  // The reply to DO 24 throws. The trailing IAC is never consumed, so the engine is left where the
  // answered sequence ended.
  EXPECT_THROW(engine.Process(Wire("'lost' IAC DO 24 IAC")), WriteFailed);
  // The engine has already left the negotiation state before calling the sink.
  EXPECT_EQ(stateSeenBySink, TelnetState::Data);
  EXPECT_EQ(engine.State(), TelnetState::Data);
  // The failure did not disable the engine; it answers again, which is the second sink call.
  EXPECT_EQ(engine.Process(Wire("'next' IAC DO 24")), "next");
  EXPECT_EQ(calls, 2);

  failNext = true;
  // The second SB ends the first subnegotiation, and its SEND is answered. The sink fails before
  // 77 is read.
  EXPECT_THROW(engine.Process(Wire("IAC SB 24 SEND IAC SB 77")), WriteFailed);
  // The state is already SubStart for the chained SB when the sink runs, and it stays there after
  // the throw.
  EXPECT_EQ(stateSeenBySink, TelnetState::SubStart);
  EXPECT_EQ(engine.State(), TelnetState::SubStart);
}

}  // namespace
}  // namespace kestrova
