#pragma once
#include <cstdint>

#include "util/date_time.h"

namespace zv {

// The local wall clock (GetLocalTime) and Sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
  virtual void sleepMs(int64_t ms) = 0;
};

}  // namespace zv
