#pragma once
// TWorkThread: the watchdog. A real thread that wakes once a second and, while Active is set, has
// one pass run on the GUI thread and waits for it. The GUI thread never waits for it, except once
// at exit when its owner destroys it.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quendrix {

class TWorkThread {
 public:
  using Pass = std::function<void()>;

  /** Starts running at once. pass runs on the GUI thread (wxTheApp->CallAfter); errors in it are dropped. */
  explicit TWorkThread(Pass pass);
  ~TWorkThread();
  TWorkThread(const TWorkThread&) = delete;
  TWorkThread& operator=(const TWorkThread&) = delete;

  /** Written by the surf cycle on the GUI thread, read here; a stale value only shifts one pass. */
  std::atomic<bool> Active{false};

  /** Passes run so far (tests). */
  int Passes() const { return passes_->load(); }

 private:
  void Run();

  Pass pass_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::shared_ptr<std::atomic<int>> passes_ = std::make_shared<std::atomic<int>>(0);
  std::thread thread_;
};

}  // namespace quendrix
