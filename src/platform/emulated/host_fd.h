#pragma once
// Host file descriptors: ownership and whole-buffer reads and writes.
#include <cstddef>
#include <string>

namespace zv {

// An owned file descriptor; the destructor closes it but cannot report a failed close.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the held descriptor and takes `fd`; returns close()'s result, which can report a
  // failed write-back, or 0 when nothing was held.
  int reset(int fd = -1);
  // Gives up ownership without closing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Opens `path` only when it is a regular file, without ever blocking on a named pipe or a
// device: -1 with errno EACCES for anything else, as for a file one may not open. `flags` as
// for open(2); O_CLOEXEC is added.
int openRegularFile(const std::string& path, int flags, unsigned mode = 0644);

// Writes all of `bytes`, retrying EINTR; on false errno is the failed write's.
bool writeAllFd(int fd, const std::string& bytes);

// Reads from the current offset to EOF into `bytes` (replacing it), retrying EINTR; `sizeHint`
// is the expected size. On false errno is the failed read's and `bytes` is unspecified.
bool readAllFd(int fd, std::string& bytes, size_t sizeHint = 0);

}  // namespace zv
