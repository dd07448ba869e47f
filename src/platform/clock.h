#pragma once
#include <cstdint>
#include <ctime>

#include "util/date_time.h"

namespace zv {

// `t` in the host's time zone (localtime_r), to the second.
DateTime localDateTime(std::time_t t);

// The local wall clock (GetLocalTime) and Sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
  virtual void sleepMs(int64_t ms) = 0;
};

// The host's local time; libfaketime moves it in end-to-end tests.
class SystemClock : public Clock {
 public:
  DateTime now() override;
  void sleepMs(int64_t ms) override;
};

// Tests: time stands still until set or slept through.
class FakeClock : public Clock {
 public:
  explicit FakeClock(DateTime start) : now_(start) {}
  DateTime now() override { return now_; }
  void sleepMs(int64_t ms) override;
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
