// Address watcher and its polling thread.
#include "ipwatch/ip_watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "net/stack.h"

namespace kestrova {

namespace {

constexpr const char* kLoopbackAddress = "127.0.0.1";

bool CountsAsOnline(const std::string& address) { return !address.empty() && address != kLoopbackAddress; }

int ToPollInterval(std::uint32_t intervalMs) { return static_cast<int>(std::min<std::uint32_t>(intervalMs, INT_MAX)); }

}  // namespace

TIdIPWatchThread::~TIdIPWatchThread() {
  // The body uses this object's members: it must end before they go.
  if (!Finished()) TerminateAndJoin();
}

int TIdIPWatchThread::TerminateAndJoin() {
  Terminate();
  WakeSleeper();
  return TIdThread::TerminateAndJoin();
}

void TIdIPWatchThread::Abandon() {
  SetFreeOnTerminate(true);
  Terminate();
  WakeSleeper();
}

void TIdIPWatchThread::WakeSleeper() {
  { std::lock_guard<std::mutex> lock(sleepMutex_); }
  sleepWake_.notify_all();
}

void TIdIPWatchThread::SleepSlice(int ms) {
  std::unique_lock<std::mutex> lock(sleepMutex_);
  sleepWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return IsHalted(); });
}

void TIdIPWatchThread::DoCycle() {
  int remaining = std::max(PollInterval.load(), kMinimumSliceMs);
  while (remaining > 0) {
    const int slice = std::min(remaining, kMaximumSliceMs);
    SleepSlice(slice);
    remaining -= slice;
    if (IsHalted()) return;
    if (!OnPoll) continue;
    RunInMainThread([this] {
      // Cleared by this thread's object, which outlives a watcher destroyed
      // by the poll: a thread that is abandoned frees itself only after this
      // request has returned.
      struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
      } running(pollRunning_);
      OnPoll();
    });
  }
}

TIdIPWatch::TIdIPWatch() = default;

TIdIPWatch::~TIdIPWatch() {
  destroying_ = true;
  if (online_) AppendHistory(currentAddress_);
  SetActive(false);
  WriteHistoryFile();
}

void TIdIPWatch::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active) {
    thread_ = std::make_unique<TIdIPWatchThread>(true);
    thread_->Watcher = this;
    thread_->OnPoll = [this] { PollAddress(); };
    thread_->PollInterval.store(ToPollInterval(watchInterval_));
    thread_->Launch();
  } else if (thread_ && thread_->PollRunning()) {
    // Inside this thread's poll: the thread waits for us.
    thread_.release()->Abandon();
  } else if (thread_) {
    thread_->TerminateAndJoin();
    thread_.reset();
  }
}

void TIdIPWatch::SetMaxHistoryEntries(int maxEntries) {
  maxHistoryEntries_ = maxEntries;
  const std::size_t bound = static_cast<std::size_t>(std::max(maxEntries, 0));
  if (history_.size() > bound) history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(bound));
}

void TIdIPWatch::SetWatchInterval(std::uint32_t intervalMs) {
  if (intervalMs == watchInterval_) return;
  watchInterval_ = intervalMs;
  if (thread_) thread_->PollInterval.store(ToPollInterval(intervalMs));
}

std::string TIdIPWatch::QueryLocalAddress() {
  lookupBusy_ = true;
  try {
    std::string address = GStack->PrimaryLocalAddress();
    lookupBusy_ = false;
    return address;
  } catch (...) {
    lookupBusy_ = false;
    throw;
  }
}

void TIdIPWatch::PollAddress() {
  if (lookupBusy_ || destroying_) return;
  try {
    const bool wasOnline = online_;
    const std::string oldAddress = currentAddress_;
    currentAddress_ = QueryLocalAddress();
    online_ = CountsAsOnline(currentAddress_);
    if (wasOnline && !online_) {
      if (CountsAsOnline(oldAddress)) previousAddress_ = oldAddress;
      AppendHistory(previousAddress_);
    }
    if (online_ != wasOnline && OnStatusChanged) {
      // A copy: the handler may replace the event or destroy the watcher;
      // nothing here touches the watcher after it.
      const TIdNotifyEvent handler = OnStatusChanged;
      handler(this);
    }
  } catch (...) {
    // A failed lookup or a failing handler leaves the state as far as it got;
    // the next poll tries again.
  }
}

void TIdIPWatch::AppendHistory(const std::string& address) {
  if (!CountsAsOnline(address)) return;
  if (!history_.empty() && history_.back() == address) return;
  history_.push_back(address);
  if (history_.size() > static_cast<std::size_t>(std::max(maxHistoryEntries_, 0))) history_.erase(history_.begin());
}

bool TIdIPWatch::WriteHistoryFile() {
  if (!HistoryEnabled) return true;
  std::string failure;
  std::FILE* file = std::fopen(HistoryFilename.c_str(), "wb");
  if (file == nullptr) {
    failure = std::strerror(errno);
  } else {
    bool written = true;
    for (const std::string& address : history_) {
      written = written && std::fwrite(address.data(), 1, address.size(), file) == address.size() &&
                std::fwrite("\r\n", 1, 2, file) == 2;
    }
    if (std::fclose(file) != 0 || !written) failure = std::strerror(errno);
  }
  if (failure.empty()) return true;

  const std::string message = "Cannot write the address history file \"" + HistoryFilename + "\": " + failure;
  if (OnHistoryError) {
    try {
      OnHistoryError(this, message);
    } catch (...) {
      // Reporting must not end the program (this may run in the destructor).
    }
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
  return false;
}

}  // namespace kestrova
