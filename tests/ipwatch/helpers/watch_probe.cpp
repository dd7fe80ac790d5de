// Runs an address watcher in this process's network namespace and prints what
// it reports, for tests that change the namespace's interfaces underneath it.
//
// Usage: ipwatch_probe --history FILE [--interval MS]
// Prints "READY" once polling runs, one "EVENT ..." line per status change,
// and on "quit" (or end of input) destroys the watcher and prints
// "PREVIOUS <address>" and "HISTORY <file content, CR and LF escaped>".
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "ipwatch/ip_watch.h"
#include "net/thread.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ";") + item;
  return out;
}

// True when a line "quit" arrived or the input ended.
bool QuitRequested(std::string& pending) {
  pollfd entry{STDIN_FILENO, POLLIN, 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  char chunk[256];
  const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
  if (got <= 0) return true;
  pending.append(chunk, static_cast<std::size_t>(got));
  return pending.find("quit") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  std::string historyFile;
  unsigned interval = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--history") {
      historyFile = argv[i + 1];
    } else if (option == "--interval") {
      interval = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
  }
  if (historyFile.empty()) {
    std::cerr << "usage: ipwatch_probe --history FILE [--interval MS]\n";
    return 2;
  }

  auto watcher = std::make_unique<kestrova::TIdIPWatch>();
  watcher->HistoryFilename = historyFile;
  watcher->SetWatchInterval(interval);
  kestrova::TIdIPWatch* raw = watcher.get();
  watcher->OnStatusChanged = [raw](void*) {
    std::cout << "EVENT " << (raw->Online() ? "online" : "offline") << " current=" << raw->CurrentAddress()
              << " previous=" << raw->PreviousAddress() << " history=" << Joined(raw->History()) << std::endl;
  };
  watcher->SetActive(true);
  std::cout << "READY" << std::endl;

  std::string input;
  while (!QuitRequested(input)) {
    kestrova::MainThreadQueue::Instance().WaitAndDrain(std::chrono::milliseconds(50));
  }

  const std::string previous = watcher->PreviousAddress();
  watcher.reset();
  std::ifstream in(historyFile, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  std::cout << "PREVIOUS " << previous << std::endl;
  std::cout << "HISTORY " << Escaped(content.str()) << std::endl;
  return 0;
}
