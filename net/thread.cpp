// Worker thread base and the queue of requests run in the main thread.
#include "net/thread.h"

#include "net/global.h"

namespace kestrova {

// One request: lives on the waiting worker's stack until done is set.
struct MainThreadQueue::Request {
  std::function<void()> fn;
  bool done = false;
  std::exception_ptr error;
};

MainThreadQueue& MainThreadQueue::Instance() {
  static MainThreadQueue queue;
  return queue;
}

void MainThreadQueue::RunInMainThread(const std::function<void()>& fn) {
  if (OnMainThread()) {
    fn();
    return;
  }
  Request request;
  request.fn = fn;
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(&request);
    wakeup = wakeup_;
  }
  queued_.notify_all();
  if (wakeup) wakeup();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return request.done; });
  }
  if (request.error) std::rethrow_exception(request.error);
}

void MainThreadQueue::RunRequest(Request& request) {
  std::exception_ptr error;
  afterRequests_.emplace_back();
  try {
    request.fn();
  } catch (...) {
    error = std::current_exception();
  }
  std::vector<std::function<void()>> after = std::move(afterRequests_.back());
  afterRequests_.pop_back();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moved: the worker then holds the only reference and frees the
    // exception in its own thread.
    request.error = std::move(error);
    request.done = true;
  }
  done_.notify_all();
  // The worker goes on meanwhile.
  for (const std::function<void()>& fn : after) fn();
}

void MainThreadQueue::AfterRequest(std::function<void()> fn) {
  if (afterRequests_.empty()) {
    fn();
    return;
  }
  afterRequests_.back().push_back(std::move(fn));
}

std::size_t MainThreadQueue::Drain() {
  std::size_t ran = 0;
  for (;;) {
    Request* request;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (requests_.empty()) return ran;
      request = requests_.front();
      requests_.pop_front();
    }
    RunRequest(*request);
    ++ran;
  }
}

std::size_t MainThreadQueue::DrainQueued() {
  std::size_t queued;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued = requests_.size();
  }
  std::size_t ran = 0;
  while (ran < queued) {
    Request* request;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (requests_.empty()) break;
      request = requests_.front();
      requests_.pop_front();
    }
    RunRequest(*request);
    ++ran;
  }
  return ran;
}

std::size_t MainThreadQueue::WaitAndDrain(std::chrono::milliseconds timeout) {
  return WaitAndDrainAfter(Pokes(), timeout);
}

std::size_t MainThreadQueue::WaitAndDrainAfter(std::uint64_t pokes, std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    queued_.wait_for(lock, timeout, [&] { return !requests_.empty() || pokes_ != pokes; });
  }
  return Drain();
}

void MainThreadQueue::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakeup_ = std::move(wakeup);
}

void MainThreadQueue::Poke() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pokes_;
  }
  queued_.notify_all();
}

std::uint64_t MainThreadQueue::Pokes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pokes_;
}

namespace {

// The worker whose body runs on the calling thread, if any. Unlike the
// std::thread's id, it stays known after a thread that frees itself has
// detached.
thread_local const TIdThread* runningThread = nullptr;

}  // namespace

TIdThread::TIdThread(bool startHalted) { Halted.store(startHalted); }

TIdThread::~TIdThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
  }
  if (OnOwnThread()) {
    // Destroyed by its own body: there is nothing to wait for.
    if (thread_.joinable()) thread_.detach();
    return;
  }
  Terminate();
  WaitForEnd();
  Join();
}

void TIdThread::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread(&TIdThread::Run, this);
}

void TIdThread::Launch() {
  Start();
  if (!IsHalted()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Halted.store(false);
  }
  wake_.notify_all();
}

int TIdThread::TerminateAndJoin() {
  Terminate();
  Halted.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return returnValue_.load();
  }
  if (OnOwnThread()) return returnValue_.load();
  WaitForEnd();
  Join();
  return returnValue_.load();
}

void TIdThread::Terminate() {
  {
    // Taking the lock orders the flag with a body that is about to wait.
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_.store(true);
  }
  wake_.notify_all();
}

void TIdThread::SetFreeOnTerminate(bool free) { freeOnTerminate_.store(free); }

void TIdThread::RunInMainThread(const std::function<void()>& fn) { MainThreadQueue::Instance().RunInMainThread(fn); }

std::string TIdThread::TerminationMessage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminationMessage_;
}

std::exception_ptr TIdThread::FatalException() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fatalException_;
}

bool TIdThread::OnOwnThread() const { return runningThread == this; }

void TIdThread::Run() {
  runningThread = this;
  try {
    Body();
  } catch (...) {
    // Not a std::exception: it leaves the body and ends the thread.
    std::lock_guard<std::mutex> lock(mutex_);
    fatalException_ = std::current_exception();
    terminated_.store(true);
  }
  if (freeOnTerminate_.load()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      thread_.detach();
      // The body has returned: the destructors below, which run on this
      // thread, must not wait for it.
      finished_.store(true);
    }
    delete this;
    runningThread = nullptr;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.store(true);
    // Notified under the lock: once the waiter sees finished it may destroy
    // the object, and this thread touches no member after unlocking.
    ended_.notify_all();
  }
  MainThreadQueue::Instance().Poke();
}

void TIdThread::Body() {
  try {
    while (!Terminated()) {
      if (IsHalted()) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          wake_.wait(lock, [&] { return !Halted.load() || Terminated(); });
        }
        if (Terminated()) {
          AfterCycles();
          break;
        }
      }
      try {
        BeforeCycles();
        while (!IsHalted()) DoCycle();
      } catch (...) {
        AfterCycles();
        throw;
      }
      AfterCycles();
    }
  } catch (const std::exception& error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      terminationMessage_ = error.what();
    }
    if (OnLoopException) OnLoopException(this, error);
    Terminate();
  }
}

void TIdThread::WaitForEnd() {
  if (OnMainThread()) {
    MainThreadQueue& queue = MainThreadQueue::Instance();
    for (;;) {
      // Read the poke count before the flag: an end between the two still
      // wakes the wait below.
      const std::uint64_t pokes = queue.Pokes();
      if (finished_.load()) return;
      queue.WaitAndDrainAfter(pokes, std::chrono::seconds(1));
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [&] { return finished_.load(); });
}

void TIdThread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kestrova
