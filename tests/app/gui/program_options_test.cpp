// The window program's --help and --version, found among Qt's options.
#include "app/gui/program_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

TEST(FindInformationOption, AmongQtOptions) {
  struct Case {
    std::vector<const char*> arguments;  // after the program's name
    InformationOption expected;
  };
  const Case cases[] = {
      {{}, InformationOption::none},
      {{"--help"}, InformationOption::help},
      {{"-h"}, InformationOption::help},
      {{"--version"}, InformationOption::version},
      {{"-platform", "offscreen", "--help"}, InformationOption::help},
      {{"--version", "--help"}, InformationOption::version},
      // Options the window does not know go to Qt; so do the values of Qt's options.
      {{"--unknown", "-reverse"}, InformationOption::none},
      {{"-help"}, InformationOption::none},
      {{"-style", "--help"}, InformationOption::none},
      {{"--stylesheet", "-h", "--version"}, InformationOption::version},
      {{"-display", ":1", "-platform", "xcb"}, InformationOption::none},
      // A value option at the end has nothing to skip.
      {{"-platform"}, InformationOption::none},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"kestrova"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string shown;
    for (const char* argument : c.arguments) shown += std::string(argument) + " ";
    EXPECT_EQ(FindInformationOption(static_cast<int>(argv.size()), argv.data()), c.expected) << shown;
  }
}

}  // namespace
}  // namespace kestrova
