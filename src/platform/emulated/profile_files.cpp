#include "platform/emulated/profile_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/emulated/ini_text.h"
#include "platform/errors.h"
#include "platform/host_fd.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr int kErrorSuccess = 0;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorSharingViolation = 32;
constexpr int kErrorDiskFull = 112;
constexpr int kErrorInvalidName = 123;
constexpr int kErrorMoreData = 234;

// Each retry means another writer replaced the file meanwhile; the bound only stops a path
// whose identity never settles.
constexpr int kMaxLockAttempts = 10000;

// Unlinks the temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

int writeError(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return kErrorPathNotFound;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorInvalidName;
    default:
      return kErrorAccessDenied;
  }
}

// Only regular files: a folder, pipe or device named like a profile must not block or be
// replaced.
int readProfile(const std::string& host, std::string& bytes) {
  UniqueFd fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ENOENT) return kErrorFileNotFound;
    return errno == ENOTDIR ? kErrorPathNotFound : kErrorAccessDenied;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrorAccessDenied;
  // The descriptor is fresh, so reading from its offset reads the whole file.
  return readAllFd(fd.get(), bytes, static_cast<size_t>(st.st_size)) ? kErrorSuccess
                                                                     : kErrorAccessDenied;
}

// The new bytes go to a file beside the old one, which then takes its place: a reader sees
// the old or the new file, never half of one. The old file's mode and owner carry over.
int replaceFile(const std::string& path, const std::string& bytes, const struct stat& old) {
  TempFile temp(path + ".tmp-" + std::to_string(::getpid()));
  // A leftover of an earlier process with this pid; writers of this file hold the lock.
  ::unlink(temp.path().c_str());
  UniqueFd out(::open(temp.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.valid()) return writeError(errno);
  if (!writeAllFd(out.get(), bytes)) return writeError(errno);
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    // Only root may give the file away; others keep what they are allowed to.
    if (::fchown(out.get(), old.st_uid, old.st_gid) != 0) errno = 0;
  }
  if (::fchmod(out.get(), old.st_mode & 07777) != 0) return writeError(errno);
  if (out.reset() != 0) return writeError(errno);
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return writeError(errno);
  temp.keep();
  return kErrorSuccess;
}

// A profile reached through a symbolic link is edited where it lives; the link stays.
std::string resolveLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

int rewriteProfile(const std::string& hostPath, const std::string& section,
                   const std::optional<std::string>& key, const std::optional<std::string>& value) {
  const std::string path = resolveLink(hostPath);
  for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
    // Created even when the call only deletes: Windows leaves an empty file then too.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
    if (!fd.valid()) return writeError(errno);
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return kErrorAccessDenied;
    // Held until `fd` closes, on whichever return ends this attempt.
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return kErrorAccessDenied;
    }
    // Another writer may have renamed its file over the path while we waited: the lock we hold
    // is then on a file nobody reads any more.
    struct stat current {};
    if (::stat(path.c_str(), &current) != 0 || current.st_dev != held.st_dev ||
        current.st_ino != held.st_ino) {
      continue;
    }
    if (::fstat(fd.get(), &held) != 0) return kErrorAccessDenied;
    std::string bytes;
    if (!readAllFd(fd.get(), bytes, static_cast<size_t>(held.st_size))) return kErrorAccessDenied;
    const std::optional<std::string> changed = editProfile(bytes, section, key, value);
    // Nothing to replace: the file keeps its identity, and readers are spared a rename.
    if (!changed || *changed == bytes) return kErrorSuccess;
    return replaceFile(path, *changed, held);
  }
  return kErrorSharingViolation;
}

struct Copied {
  std::string text;
  int error = kErrorSuccess;
};

// A value or default into a buffer of `size` characters: what does not fit is cut, leaving room
// for the NUL.
Copied copyValue(std::string_view value, size_t size, int error) {
  if (size == 0) return {"", kErrorMoreData};
  if (value.size() > size - 1) return {std::string(value.substr(0, size - 1)), kErrorMoreData};
  return {std::string(value), error};
}

// Names each followed by a NUL, the list ended by one more. A list that does not fit is cut
// with room for the closing double NUL; the count then is size - 2.
Copied copyList(const std::vector<std::string_view>& names, size_t size, int error) {
  std::string list;
  for (std::string_view n : names) {
    list.append(n);
    list += '\0';
  }
  if (size == 0) return {"", kErrorMoreData};
  if (list.size() + 1 <= size) return {std::move(list), error};
  if (size < 2) return {"", kErrorMoreData};
  list.resize(size - 2);
  return {std::move(list), kErrorMoreData};
}

std::string withoutTrailingSpaces(const std::string& s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

}  // namespace

ProfileFiles::ProfileFiles(std::function<std::string(const std::string&)> toHost,
                           std::function<void(int)> setLastError)
    : toHost_(std::move(toHost)), setLastError_(std::move(setLastError)) {}

int ProfileFiles::hostPathOf(const std::string& file, std::string& host) const {
  if (file.empty() || file == "." || file == "..") return kErrorAccessDenied;
  // A NUL would end the host path early and name some other file.
  if (file.find_first_of(std::string_view("*?\0", 3)) != std::string::npos) {
    return kErrorInvalidName;
  }
  try {
    host = toHost_(file);
  } catch (const RuntimeError&) {
    return kErrorInvalidName;
  }
  if (host.empty() || host.find('\0') != std::string::npos) return kErrorInvalidName;
  return kErrorSuccess;
}

std::string ProfileFiles::getString(const std::optional<std::string>& section,
                                    const std::optional<std::string>& key, const std::string& def,
                                    std::size_t size, const std::string& file) {
  std::string host;
  int error = hostPathOf(file, host);
  std::string bytes;
  if (error == kErrorSuccess) error = readProfile(host, bytes);
  const std::string text = error == kErrorSuccess ? profileText(std::move(bytes)) : std::string();

  Copied result;
  if (!section || !key) {
    std::vector<std::string_view> names;
    if (error == kErrorSuccess) {
      if (!section) {
        names = profileSectionNames(text);
      } else if (auto keys = profileKeyNames(text, trimBlanks(*section))) {
        names = std::move(*keys);
      } else {
        // Unsettled whether Windows copies the default here; an empty list is what callers
        // that enumerate expect.
        error = kErrorFileNotFound;
      }
    }
    result = copyList(names, size, error);
  } else {
    const std::string name = trimBlanks(*key);
    std::optional<std::string_view> value;
    if (error == kErrorSuccess && !name.empty()) {
      value = findProfileValue(text, trimBlanks(*section), name);
    }
    // Windows 7 and later report a missing section or key as a missing file.
    result = value ? copyValue(*value, size, kErrorSuccess)
                   : copyValue(withoutTrailingSpaces(def), size,
                               error == kErrorSuccess ? kErrorFileNotFound : error);
  }
  setLastError_(result.error);
  return std::move(result.text);
}

bool ProfileFiles::writeString(const std::optional<std::string>& section,
                               const std::optional<std::string>& key,
                               const std::optional<std::string>& value, const std::string& file) {
  if (!section) {
    // All three missing only flushes Windows' cache, which this write-through store has not;
    // Windows reports FALSE for it all the same.
    if (key || value) setLastError_(kErrorFileNotFound);
    return false;
  }
  std::string host;
  int error = hostPathOf(file, host);
  if (error == kErrorSuccess) {
    const std::optional<std::string> name =
        key ? std::optional<std::string>(trimBlanks(*key)) : std::nullopt;
    error = rewriteProfile(host, trimBlanks(*section), name, value);
  }
  setLastError_(error);
  return error == kErrorSuccess;
}

}  // namespace zv
