// Records a connection's status events and OnDisconnected, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "net/tcp_client.h"

namespace kestrova::peer {

// Maps each status to its enumerator's name for log entries; with no default case, any value
// outside the six listed falls through to "?".
inline const char* StatusName(TIdStatus status) {
  switch (status) {
    case TIdStatus::stResolving:
      return "stResolving";
    case TIdStatus::stConnecting:
      return "stConnecting";
    case TIdStatus::stConnected:
      return "stConnected";
    case TIdStatus::stDisconnecting:
      return "stDisconnecting";
    case TIdStatus::stDisconnected:
      return "stDisconnected";
    case TIdStatus::stText:
      return "stText";
  }
  return "?";
}

// Entries read "stConnecting: Connecting to 127.0.0.1.", "OnDisconnected",
// "OnConnected".
class EventLog {
 public:
  // The lambdas capture this, so the log must outlive every callback the connection can still
  // fire; each assignment replaces any handler set before.
  void Watch(TIdTCPConnection& connection) {
    connection.OnStatus = [this](void*, TIdStatus status, const std::string& text) {
      Add(std::string(StatusName(status)) + ": " + text);
    };
    connection.OnDisconnected = [this](void*) { Add("OnDisconnected"); };
  }
  // Sets the connection handlers through the base overload first, then adds OnConnected, which
  // only the client has.
  void Watch(TIdTCPClient& client) {
    Watch(static_cast<TIdTCPConnection&>(client));
    client.OnConnected = [this](void*) { Add("OnConnected"); };
  }
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  // Returns a copy taken under the lock, so callers can inspect it while other threads keep
  // adding.
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// The three entries of one drop of a link to 127.0.0.1.
inline std::vector<std::string> LoopbackDrop() {
  return {"stDisconnecting: Disconnecting from 127.0.0.1.", "stDisconnected: Not connected.", "OnDisconnected"};
}

}  // namespace kestrova::peer
