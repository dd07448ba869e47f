#include "platform/emulated/file_lock.h"

#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

namespace zv {

namespace {

constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{50};

// Paths whose last wait ran out.
std::mutex stuckMutex;
std::set<std::string> stuck;

bool isStuck(const std::string& path) {
  const std::lock_guard<std::mutex> lock(stuckMutex);
  return stuck.count(path) != 0;
}

void markStuck(const std::string& path, bool isStuckNow) {
  const std::lock_guard<std::mutex> lock(stuckMutex);
  if (isStuckNow) {
    stuck.insert(path);
  } else {
    stuck.erase(path);
  }
}

void pause(std::chrono::milliseconds length) {
  timespec t{static_cast<time_t>(length.count() / 1000),
             static_cast<long>(length.count() % 1000) * 1000000};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

int lockExclusive(int fd, const std::string& path, std::chrono::milliseconds wait) {
  if (isStuck(path)) wait = std::chrono::milliseconds{0};
  // The pauses are counted rather than the clock read, so a clock that stands still (as under
  // a time faker) cannot make the wait endless.
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds nextPause = kFirstPause;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      markStuck(path, false);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (waited >= wait) {
      markStuck(path, true);
      return EWOULDBLOCK;
    }
    const std::chrono::milliseconds length = std::min(nextPause, wait - waited);
    pause(length);
    waited += length;
    nextPause = std::min(nextPause * 2, kLongestPause);
  }
}

}  // namespace zv
