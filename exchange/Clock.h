#pragma once
// Where the rules get the time from: the wall clock in the service, a hand-moved clock in tests.
// Any thread.
#include <chrono>
#include <cstdint>

namespace quendrix::exchange {

class Clock {
 public:
  virtual ~Clock() = default;
  /** Milliseconds since the epoch. */
  virtual int64_t NowMs() = 0;
};

class SystemClock : public Clock {
 public:
  int64_t NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

}  // namespace quendrix::exchange
