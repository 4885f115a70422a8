#include "shell/TWorkThread.h"

TWorkThread::TWorkThread(Pass pass, std::function<void(std::function<void()>)> post,
                         std::chrono::milliseconds period)
    : shared_(std::make_shared<Shared>()), post_(std::move(post)), period_(period) {
  shared_->pass = std::move(pass);
  thread_ = std::thread([this] { Run(); });
}

TWorkThread::~TWorkThread() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  thread_.join();
}

void TWorkThread::Run() {
  const auto shared = shared_;
  std::unique_lock lock(shared->mutex);
  while (!shared->stopping) {
    if (shared->wake.wait_for(lock, period_, [&] { return shared->stopping; })) break;
    ++wakeups_;
    if (!Active.load() || !shared->pass || !post_) continue;
    // The pass runs on the GUI thread and this thread waits for it, but only until it is told to
    // stop: the GUI thread may be joining us while the pass is still queued. A pass that comes
    // to run after the stop is skipped.
    auto done = std::make_shared<bool>(false);
    post_([shared, done] {
      {
        std::lock_guard inner(shared->mutex);
        if (shared->stopping) return;
      }
      shared->pass();
      {
        std::lock_guard inner(shared->mutex);
        *done = true;
      }
      shared->wake.notify_all();
    });
    shared->wake.wait(lock, [&] { return *done || shared->stopping; });
  }
}
