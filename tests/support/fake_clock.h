/*
 * Stands in for the platform clock in tests: time stays fixed until set or slept through, and
 * sleeps advance it in whole seconds while the leftover milliseconds carry over.
 */
#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace zv {

// Time stands still until set or slept through.
class FakeClock : public Clock {
 public:
  explicit FakeClock(DateTime start) : now_(start) {}
  DateTime now() override { return now_; }
  void sleepMs(int64_t ms) override {
    if (ms <= 0) return;
    sleptMs_ += ms;
    pendingMs_ += ms;
    // For example, sleeping 600 ms twice adds 1 second and leaves 200 ms pending, and set() drops
    // whatever is pending.
    now_ = addSeconds(now_, pendingMs_ / 1000);
    pendingMs_ %= 1000;
  }
  void set(DateTime t) {
    now_ = t;
    pendingMs_ = 0;
  }
  int64_t sleptMs() const { return sleptMs_; }

 private:
  DateTime now_;
  int64_t pendingMs_ = 0;
  int64_t sleptMs_ = 0;
};

}  // namespace zv
