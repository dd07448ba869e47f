#include "platform/emulated/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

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

const char kTempMark[] = ".tmp-";
// Names taken already (a leftover of an earlier process with this pid, or something planted)
// are stepped over rather than reused; this many in a row is not chance.
constexpr int kMaxTempAttempts = 1000;

bool allDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The writer of "<file>.tmp-<pid>-<n>", or 0 when the name is not of that shape.
pid_t writerOf(const std::string& name) {
  const size_t mark = name.rfind(kTempMark);
  if (mark == std::string::npos || mark == 0) return 0;
  const size_t pidStart = mark + sizeof kTempMark - 1;
  const size_t dash = name.find('-', pidStart);
  if (dash == std::string::npos) return 0;
  const std::string pid = name.substr(pidStart, dash - pidStart);
  if (!allDigits(pid) || pid.size() > 9 || !allDigits(name.substr(dash + 1))) return 0;
  return static_cast<pid_t>(std::stol(pid));
}

// A run killed while writing leaves its temporary file; the next writer in the folder removes
// those of processes that are gone. Once per folder and process: later leftovers are the next
// run's to clear.
void removeStaleTemporaries(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleared;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!cleared.insert(folder).second) return;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t writer = writerOf(name);
    if (writer <= 0 || writer == ::getpid()) continue;
    // EPERM: alive, under another user.
    if (::kill(writer, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  }
  ::closedir(dir);
}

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
  removeStaleTemporaries(folderOf(path));
  // Created exclusively, so a link planted under the name is never written through.
  const std::string prefix = path + kTempMark + std::to_string(::getpid()) + "-";
  UniqueFd out;
  std::string tempPath;
  for (int attempt = 1; !out.valid(); ++attempt) {
    tempPath = prefix + std::to_string(attempt);
    out.reset(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid() && (errno != EEXIST || attempt == kMaxTempAttempts)) return errno;
  }
  TempName temp(tempPath);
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
