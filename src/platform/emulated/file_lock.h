#pragma once
// The exclusive lock that writers of a machine file (registry.reg, profiles) take for the time
// of a change. Another process that takes it and never lets go must not hold every run for
// ever: the wait is bounded.
#include <chrono>
#include <string>

namespace zv {

// Long enough for another run's rewrite of a large file, short of a stuck run.
constexpr std::chrono::milliseconds kLockWait{5000};

// Takes the exclusive flock on `fd`, an open of `path`, trying again until `wait` has passed:
// 0, EWOULDBLOCK when the file stayed locked, or the errno of the failure. Once a wait on a
// path has run out, later calls on it in this process try only once, until the lock is taken
// again: a run pays the wait once.
int lockExclusive(int fd, const std::string& path, std::chrono::milliseconds wait);

}  // namespace zv
