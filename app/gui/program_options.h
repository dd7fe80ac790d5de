// The window program's own options, answered before Qt starts: --help and --version.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace kestrova {

enum class InformationOption { none, help, version };

// The first of --help, -h and --version among argv[1..argc), skipping the
// value of each Qt option that takes one (-platform NAME, -style NAME, ...),
// so that "-style --help" stays Qt's. Any other argument is left to Qt, as
// are all of them when none of these is found. Any thread.
InformationOption FindInformationOption(int argc, const char* const* argv);

// The usage text: what the program is, Qt's common options, where the
// settings file of this run is (settingsFile) and where to read more.
std::string WindowHelpText(const std::filesystem::path& settingsFile);

// "kestrova " and the release.
std::string WindowVersionText();

// Prints the answer to option (not none) to out and returns the exit code:
// 0, or 1 with a message on standard error when out could not be written.
// For --help it learns its own path from a core application, which needs no
// display. Main thread, before any other application object exists.
int AnswerInformationOption(InformationOption option, int argc, char** argv, std::FILE* out);

}  // namespace kestrova
