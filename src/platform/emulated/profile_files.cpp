#include "platform/emulated/profile_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/emulated/atomic_file.h"
#include "platform/emulated/host_errors.h"
#include "platform/emulated/host_fd.h"
#include "platform/emulated/ini_text.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

int readProfileFile(const std::string& host, std::string& bytes) {
  UniqueFd fd(openRegularFile(host, O_RDONLY));
  if (!fd.valid()) return win32ErrorOf(errno, HostCall::Open);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return win32::kAccessDenied;
  // The descriptor is fresh, so reading from its offset reads the whole file.
  return readAllFd(fd.get(), bytes, static_cast<size_t>(st.st_size)) ? win32::kSuccess
                                                                     : win32::kAccessDenied;
}

namespace {

// Each retry means another writer replaced the file meanwhile; the bound only stops a path
// whose identity never settles.
constexpr int kMaxLockAttempts = 10000;

int writeError(int e) { return win32ErrorOf(e, HostCall::Create); }

// The old file's mode and owner carry over.
int replaceFile(const std::string& path, const std::string& bytes, const struct stat& old) {
  ReplaceOptions options;
  options.mode = old.st_mode & 07777;
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    options.owner = std::make_pair(old.st_uid, old.st_gid);
  }
  const int error = replaceFileAtomically(path, bytes, options);
  return error == 0 ? win32::kSuccess : writeError(error);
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
                   const std::optional<std::string>& key, const std::optional<std::string>& value,
                   std::chrono::milliseconds lockWait) {
  const std::string path = resolveLink(hostPath);
  for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
    // Created even when the call only deletes: Windows leaves an empty file then too.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
    if (!fd.valid()) return writeError(errno);
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return win32::kAccessDenied;
    // Held until `fd` closes, on whichever return ends this attempt.
    if (const int error = lockExclusive(fd.get(), path, lockWait)) {
      return error == EWOULDBLOCK ? win32::kSharingViolation : win32::kAccessDenied;
    }
    // Another writer may have renamed its file over the path while we waited: the lock we hold
    // is then on a file nobody reads any more.
    struct stat current {};
    if (::stat(path.c_str(), &current) != 0 || current.st_dev != held.st_dev ||
        current.st_ino != held.st_ino) {
      continue;
    }
    if (::fstat(fd.get(), &held) != 0) return win32::kAccessDenied;
    std::string bytes;
    if (!readAllFd(fd.get(), bytes, static_cast<size_t>(held.st_size))) return win32::kAccessDenied;
    const std::optional<std::string> changed = editProfile(bytes, section, key, value);
    // Nothing to replace: the file keeps its identity, and readers are spared a rename.
    if (!changed || *changed == bytes) return win32::kSuccess;
    return replaceFile(path, *changed, held);
  }
  return win32::kSharingViolation;
}

struct Copied {
  std::string text;
  int error = win32::kSuccess;
};

// A value or default into a buffer of `size` characters: what does not fit is cut, leaving room
// for the NUL.
Copied copyValue(std::string_view value, size_t size, int error) {
  if (size == 0) return {"", win32::kMoreData};
  if (value.size() > size - 1) return {std::string(value.substr(0, size - 1)), win32::kMoreData};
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
  if (size == 0) return {"", win32::kMoreData};
  if (list.size() + 1 <= size) return {std::move(list), error};
  if (size < 2) return {"", win32::kMoreData};
  list.resize(size - 2);
  return {std::move(list), win32::kMoreData};
}

std::string withoutTrailingSpaces(const std::string& s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

}  // namespace

ProfileFiles::ProfileFiles(std::function<std::string(const std::string&)> toHost,
                           std::function<void(int)> setLastError,
                           std::chrono::milliseconds lockWait)
    : toHost_(std::move(toHost)), setLastError_(std::move(setLastError)), lockWait_(lockWait) {}

int ProfileFiles::hostPathOf(const std::string& file, std::string& host) const {
  if (file.empty() || file == "." || file == "..") return win32::kAccessDenied;
  // A NUL would end the host path early and name some other file.
  if (file.find_first_of(std::string_view("*?\0", 3)) != std::string::npos) {
    return win32::kInvalidName;
  }
  try {
    host = toHost_(file);
  } catch (const RuntimeError&) {
    return win32::kInvalidName;
  }
  if (host.empty() || host.find('\0') != std::string::npos) return win32::kInvalidName;
  return win32::kSuccess;
}

std::string ProfileFiles::getString(const std::optional<std::string>& section,
                                    const std::optional<std::string>& key, const std::string& def,
                                    std::size_t size, const std::string& file) {
  std::string host;
  int error = hostPathOf(file, host);
  std::string bytes;
  if (error == win32::kSuccess) error = readProfileFile(host, bytes);
  const std::string text = error == win32::kSuccess ? profileText(std::move(bytes)) : std::string();

  Copied result;
  if (!section || !key) {
    std::vector<std::string_view> names;
    if (error == win32::kSuccess) {
      if (!section) {
        names = profileSectionNames(text);
      } else if (auto keys = profileKeyNames(text, trimBlanks(*section))) {
        names = std::move(*keys);
      } else {
        // Unsettled whether Windows copies the default here; an empty list is what callers
        // that enumerate expect.
        error = win32::kFileNotFound;
      }
    }
    result = copyList(names, size, error);
  } else {
    const std::string name = trimBlanks(*key);
    std::optional<std::string_view> value;
    if (error == win32::kSuccess && !name.empty()) {
      value = findProfileValue(text, trimBlanks(*section), name);
    }
    // Windows 7 and later report a missing section or key as a missing file.
    result = value ? copyValue(*value, size, win32::kSuccess)
                   : copyValue(withoutTrailingSpaces(def), size,
                               error == win32::kSuccess ? win32::kFileNotFound : error);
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
    if (key || value) setLastError_(win32::kFileNotFound);
    return false;
  }
  std::string host;
  int error = hostPathOf(file, host);
  if (error == win32::kSuccess) {
    const std::optional<std::string> name =
        key ? std::optional<std::string>(trimBlanks(*key)) : std::nullopt;
    error = rewriteProfile(host, trimBlanks(*section), name, value, lockWait_);
  }
  setLastError_(error);
  return error == win32::kSuccess;
}

}  // namespace zv
