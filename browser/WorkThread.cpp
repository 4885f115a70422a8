#include "browser/WorkThread.h"

#include <wx/app.h>

#include <future>

namespace quendrix {

TWorkThread::TWorkThread(Pass pass) : pass_(std::move(pass)), thread_([this] { Run(); }) {}

TWorkThread::~TWorkThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TWorkThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) return;
    if (!Active.load() || !wxTheApp) continue;

    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    wxTheApp->CallAfter([pass = pass_, done, passes = passes_] {
      try {
        pass();
        ++*passes;
      } catch (...) {
        // a pass that fails is simply over; the next comes a second later
      }
      done->set_value();
    });
    // Wait for the pass, but give way at once when the owner stops us.
    while (finished.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; })) return;
    }
  }
}

}  // namespace quendrix
