#pragma once
// The watchdog: a thread of its own that wakes every second and, while Active is set, runs its
// pass on the GUI thread and waits for it to end. The GUI thread never waits for the watchdog,
// except at destruction, which stops it and joins it.
// Owned by the main window (its WorkThread); created at the window's first activation.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TWorkThread {
 public:
  /** The pass that runs on the GUI thread; may be empty (the thread then only keeps time). */
  using Pass = std::function<void()>;

  /** Starts at once. `post` hands a function to the GUI thread (wxTheApp->CallAfter in the client). */
  TWorkThread(Pass pass, std::function<void(std::function<void()>)> post,
              std::chrono::milliseconds period = std::chrono::seconds(1));
  ~TWorkThread();
  TWorkThread(const TWorkThread&) = delete;
  TWorkThread& operator=(const TWorkThread&) = delete;

  /** Set by the surf cycle at each tick: whether the pass is to run. */
  std::atomic<bool> Active{false};

  /** Wake-ups so far; lets a test see the thread run without timing it. */
  unsigned long Wakeups() const { return wakeups_.load(); }

 private:
  // Shared with the passes queued on the GUI thread, which may outlive this object.
  struct Shared {
    Pass pass;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
  };

  void Run();

  std::shared_ptr<Shared> shared_;
  std::function<void(std::function<void()>)> post_;
  std::chrono::milliseconds period_;
  std::atomic<unsigned long> wakeups_{0};
  std::thread thread_;
};
