// The demo console server on an ephemeral port of 127.0.0.1, serving on a
// thread of its own for as long as the object lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "tools/demo_server.h"

namespace kestrova::clitest {

class RunningDemoServer {
 public:
  // Every client gets floodMegabytes of flood lines after the banner; with a
  // password, every client is asked for it first.
  explicit RunningDemoServer(std::uint64_t floodMegabytes = 0, std::string password = {}) {
    demo::DemoServerOptions options;
    options.port = 0;
    options.floodMegabytes = floodMegabytes;
    options.password = std::move(password);
    server_ = std::make_unique<demo::DemoServer>(options);
    thread_ = std::thread([this] { server_->Run(); });
  }
  ~RunningDemoServer() {
    server_->Stop();
    thread_.join();
  }
  RunningDemoServer(const RunningDemoServer&) = delete;
  RunningDemoServer& operator=(const RunningDemoServer&) = delete;

  std::string Port() const { return std::to_string(server_->Port()); }
  // "127.0.0.1:PORT".
  std::string Address() const { return "127.0.0.1:" + Port(); }

 private:
  std::unique_ptr<demo::DemoServer> server_;
  std::thread thread_;
};

}  // namespace kestrova::clitest
