#pragma once
#include <ctime>

#include "platform/clock.h"

namespace zv {

// `t` in the host's time zone (localtime_r), to the second.
DateTime localDateTime(std::time_t t);

// The host's local time; libfaketime moves it in end-to-end tests.
class HostClock : public Clock {
 public:
  DateTime now() override;
  void sleepMs(int64_t ms) override;
};

}  // namespace zv
