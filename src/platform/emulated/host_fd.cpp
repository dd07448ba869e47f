#include "platform/emulated/host_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zv {

namespace {

// Without a hint, small reads would otherwise grow the buffer a few bytes at a time.
constexpr size_t kMinReadChunk = 4096;

}  // namespace

int UniqueFd::reset(int fd) {
  const int rc = fd_ >= 0 ? ::close(fd_) : 0;
  fd_ = fd;
  return rc;
}

int openRegularFile(const std::string& path, int flags, unsigned mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) {
    // A pipe opened for writing without a reader, or a folder.
    if (errno == ENXIO || errno == EISDIR) errno = EACCES;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // Regular files never block; later reads and writes need no O_NONBLOCK.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool writeAllFd(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool readAllFd(int fd, std::string& bytes, size_t sizeHint) {
  // One byte past the hint, so a file of the expected size ends without growing the buffer.
  bytes.resize(std::max(sizeHint + 1, kMinReadChunk));
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return true;
}

}  // namespace zv
