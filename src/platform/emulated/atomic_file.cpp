#include "platform/emulated/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zv {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Unlinks the temporary file unless it was put in place.
class TempName {
 public:
  explicit TempName(std::string path) : path_(std::move(path)) {}
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  ~TempName() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

int syncFolder(const std::string& folder) {
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  // Some file systems cannot sync a folder; the rename has happened all the same.
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

}  // namespace

int replaceFileAtomically(const std::string& path, const std::string& bytes,
                          const ReplaceOptions& options) {
  return replaceFileAtomically(
      path, [&bytes](int fd) { return writeAllFd(fd, bytes) ? 0 : errno; }, options);
}

int replaceFileAtomically(const std::string& path, const std::function<int(int fd)>& write,
                          const ReplaceOptions& options) {
  static std::atomic<unsigned> counter{0};
  TempName temp(path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  UniqueFd out(::open(temp.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.valid()) {
    if (errno != EEXIST) {
      temp.release();
      return errno;
    }
    // A leftover of an earlier process with this pid.
    ::unlink(temp.path().c_str());
    out.reset(::open(temp.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) return errno;
  }
  if (const int error = write(out.get())) return error;
  if (options.owner) {
    if (::fchown(out.get(), options.owner->first, options.owner->second) != 0) errno = 0;
  }
  if (::fchmod(out.get(), options.mode & 07777) != 0) return errno;
  if (::fsync(out.get()) != 0) return errno;
  UniqueFd kept(options.keepOpen != nullptr ? ::dup(out.get()) : -1);
  if (options.keepOpen != nullptr && !kept.valid()) return errno;
  if (out.reset() != 0) return errno;
  if (options.keepExisting) {
    if (::link(temp.path().c_str(), path.c_str()) != 0) return errno;
  } else {
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return errno;
    temp.release();
  }
  if (options.keepOpen != nullptr) options.keepOpen->reset(kept.release());
  return syncFolder(folderOf(path));
}

}  // namespace zv
