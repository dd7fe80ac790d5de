// Address watcher: polls the machine's own address, reports going online and
// offline, and keeps a short history of past addresses in a file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/component.h"
#include "net/thread.h"

namespace kestrova {

class TIdIPWatch;

using TIdNotifyEvent = std::function<void(void* Sender)>;
using TIdHistoryErrorEvent = std::function<void(TIdIPWatch* Sender, const std::string& message)>;

// The watcher's polling thread: sleeps in slices of at most 500 ms and after
// each slice runs OnPoll in the main thread (RunInMainThread), waiting for it.
class TIdIPWatchThread : public TIdThread {
 public:
  // The longest sleep between two polls.
  static constexpr int kMaximumSliceMs = 500;
  // The shortest: intervals below it (0 included) sleep this long, so the
  // thread never spins.
  static constexpr int kMinimumSliceMs = 10;

  explicit TIdIPWatchThread(bool startHalted) : TIdThread(startHalted) {}
  ~TIdIPWatchThread() override;

  // Milliseconds per cycle; written by the main thread, read from the next cycle on.
  std::atomic<int> PollInterval{1000};
  TIdIPWatch* Watcher = nullptr;
  // Runs in the main thread after each slice. Set before Launch.
  std::function<void()> OnPoll;

  // Also cuts a sleep in progress short. Main thread.
  int TerminateAndJoin() override;

  // True while OnPoll runs (in the main thread, where this thread waits for
  // it). Main thread.
  bool PollRunning() const { return pollRunning_; }
  // Asks the thread to end after the running poll and to free itself then;
  // the caller forgets the object. For the main thread inside one of this
  // thread's polls, where the thread waits for the caller and cannot be
  // joined. Main thread.
  void Abandon();

 protected:
  void DoCycle() override;

 private:
  // Sleeps up to ms; returns early when termination is requested.
  void SleepSlice(int ms);
  void WakeSleeper();

  std::mutex sleepMutex_;
  std::condition_variable sleepWake_;
  bool pollRunning_ = false;
};

// Tells whether the machine is on a network: online while its primary local
// address (the stack's first local address: interfaces first, loopback last)
// is neither empty nor "127.0.0.1". Every change fires OnStatusChanged in the
// main thread. The addresses the machine had before going offline, and the
// one it has at destruction, go into History, which the destructor writes to
// HistoryFilename. Construct, use and destroy in the main thread; the main
// thread must drain the main-thread queue for polls to run.
class TIdIPWatch : public TIdComponent {
 public:
  TIdIPWatch();
  // Adds the current address to History when online, stops the polling
  // thread and writes the history file (a failure is reported, not raised).
  ~TIdIPWatch() override;

  bool Active() const { return active_; }
  // true: starts a polling thread with WatchInterval; false: stops it and
  // waits for its end (draining the main-thread queue meanwhile). Called
  // from inside OnStatusChanged, false (and destruction) stops the polling
  // when the handler returns: no further poll runs, and the thread ends by
  // itself, since it waits for that very handler.
  void SetActive(bool active);

  const std::string& CurrentAddress() const { return currentAddress_; }
  const std::vector<std::string>& History() const { return history_; }
  bool Online() const { return online_; }
  bool LookupBusy() const { return lookupBusy_; }
  const std::string& PreviousAddress() const { return previousAddress_; }

  // Write History to HistoryFilename at destruction (default true).
  bool HistoryEnabled = true;
  // A relative name is taken relative to the current directory when written.
  std::string HistoryFilename = "iphist.dat";

  int MaxHistoryEntries() const { return maxHistoryEntries_; }
  // Stores the bound, then drops the oldest entries beyond it.
  void SetMaxHistoryEntries(int maxEntries);

  std::uint32_t WatchInterval() const { return watchInterval_; }
  // Stores the interval and hands it to a running polling thread.
  void SetWatchInterval(std::uint32_t intervalMs);

  // The stack's primary local address, looked up afresh. Raises what the
  // lookup raises (std::out_of_range when the machine has no address).
  std::string QueryLocalAddress();

  // One poll: looks the address up, updates Online, CurrentAddress,
  // PreviousAddress and History, and fires OnStatusChanged on a change.
  // Swallows every exception of the lookup and of the handler. The handler
  // may stop or destroy the watcher. Main thread.
  void PollAddress();

  // Writes History to HistoryFilename (one address per line, CR LF) when
  // HistoryEnabled. Returns false when the file could not be written; the
  // failure is reported through OnHistoryError, or on stderr when that is not
  // assigned. Never raises.
  bool WriteHistoryFile();

  TIdNotifyEvent OnStatusChanged;
  // The history file could not be written. Raised in the main thread, also
  // from the destructor; an exception it raises is swallowed.
  TIdHistoryErrorEvent OnHistoryError;

 private:
  void AppendHistory(const std::string& address);

  bool active_ = false;
  std::string currentAddress_;
  std::vector<std::string> history_;
  bool online_ = false;
  bool lookupBusy_ = false;
  int maxHistoryEntries_ = 25;
  std::string previousAddress_;
  std::unique_ptr<TIdIPWatchThread> thread_;
  std::uint32_t watchInterval_ = 1000;
  bool destroying_ = false;
};

}  // namespace kestrova
