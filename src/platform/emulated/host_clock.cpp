/*
 * Turns host time into the program's local DateTime, and lets the host clock sleep.
 */
#include "platform/emulated/host_clock.h"

#include <chrono>
#include <thread>

namespace zv {

DateTime localDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  return d;
}

DateTime HostClock::now() { return localDateTime(std::time(nullptr)); }

// A wait of zero or less returns at once.
void HostClock::sleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace zv
