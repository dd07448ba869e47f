/*
 * Keeps an in-memory copy of the registry tree from one regedit text file that other processes
 * also read and change. Every read goes through refresh, which stats the file and reparses it only
 * when its stamp differs from the one last loaded. Every write goes through change, which locks
 * the file, reloads it if the file moved on, applies a lambda to the tree and saves through an
 * atomic replace. A duplicate descriptor (the pin) holds the loaded inode open, so an equal stamp
 * means the same file. An unreadable file gives an empty tree in state Unreadable that refuses
 * changes, and its first reason is printed once.
 */
#include "platform/emulated/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/emulated/atomic_file.h"
#include "platform/emulated/host_errors.h"
#include "platform/emulated/host_fd.h"
#include "platform/emulated/registry_view.h"
#include "util/text.h"

namespace zv {

namespace {

// Asking for both views at once contradicts itself, so openKey, createKey and deleteKey reject
// that combination as an invalid parameter.
constexpr uint32_t kBothViews = reg::kWow64_64Key | reg::kWow64_32Key;

// For example, tv_sec 2 and tv_nsec 5 give 2000000005.
int64_t nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

long statusOf(int error) {
  return isAccessError(error) ? reg::kAccessDenied : reg::kRegistryIoFailed;
}

// Reads with pread from offset 0, so the descriptor's position is neither used nor moved. This
// lets save read the locked file again after load has already read the same fd. EINTR retries; any
// other failure returns false and leaves errno for the caller.
bool readWhole(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

}  // namespace

// Size, mtime and ctime catch an in-place rewrite of the same inode, and dev and ino catch a file
// renamed over it. Two default stamps compare equal.
bool RegistryStore::Stamp::operator==(const Stamp& o) const {
  return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
         mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
}

RegistryStore::Stamp RegistryStore::stampOf(const struct stat& st) {
  Stamp s;
  s.present = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = nanoseconds(st.st_mtim);
  s.ctimeNs = nanoseconds(st.st_ctim);
  return s;
}

RegistryStore::RegistryStore(std::string hostFile, bool wow64, std::chrono::milliseconds lockWait)
    : file_(std::move(hostFile)), wow64_(wow64), lockWait_(lockWait) {}

RegistryStore::~RegistryStore() { forget(); }

// Clears the enumeration cache because its pointers point into the tree. The tree itself stays:
// save relies on that.
void RegistryStore::forget() {
  if (pinFd_ >= 0) ::close(pinFd_);
  pinFd_ = -1;
  stamp_ = Stamp{};
  loaded_ = Loaded::Never;
  enumerated_ = nullptr;
}

// The old pin and stamp go first. After a read failure the stamp stays empty, so the next look
// reads again. An unparsable file still returns true; the caller learns of it through loaded_.
bool RegistryStore::load(int fd, const Stamp& stamp) {
  forget();
  std::string bytes;
  if (!readWhole(fd, bytes)) {
    // Unreadable for now; the next look tries again.
    markUnreadable(std::strerror(errno));
    return false;
  }
  RegFileContent content = parseRegFile(bytes);
  tree_ = std::move(content.tree);
  loaded_ = content.readable ? Loaded::Readable : Loaded::Unreadable;
  if (!content.readable) reportUnreadable("not a registry file");
  lossy_ = content.lossy();
  stamp_ = stamp;
  // The pin is a separate descriptor, so the caller closing fd does not drop it.
  pinFd_ = ::dup(fd);
  if (pinFd_ < 0) stamp_ = Stamp{};  // without the pin an inode may come back: read again
  return true;
}

void RegistryStore::refresh() {
  struct stat st {};
  if (::stat(file_.c_str(), &st) == 0) {
    // Unchanged stamp: the pinned inode is exactly what the tree holds.
    if (loaded_ != Loaded::Never && stampOf(st) == stamp_) return;
    if (!S_ISREG(st.st_mode)) {
      forget();
      markUnreadable("not a regular file");
      return;
    }
    // Stamping through the opened fd rather than the earlier path stat ties the stamp to the bytes
    // actually read.
    const int fd = openRegularFile(file_, O_RDONLY);
    if (fd >= 0) {
      if (::fstat(fd, &st) == 0) {
        load(fd, stampOf(st));
      } else {
        forget();
        markUnreadable(std::strerror(errno));
      }
      ::close(fd);
      return;
    }
  }
  if (errno == ENOENT) {
    // No file yet: an empty registry that the first change creates.
    if (loaded_ == Loaded::Readable && !stamp_.present) return;
    forget();
    tree_ = RegTree();
    loaded_ = Loaded::Readable;
    lossy_ = false;
    return;
  }
  // errno here comes from whichever of stat or openRegularFile failed.
  const int error = errno;
  forget();
  markUnreadable(std::strerror(error));
}

// Every caller forgets first, so the stamp is empty and the next look reads the file again.
void RegistryStore::markUnreadable(const char* why) {
  enumerated_ = nullptr;
  tree_ = RegTree();
  loaded_ = Loaded::Unreadable;
  reportUnreadable(why);
}

void RegistryStore::reportUnreadable(const char* why) {
  // Without its registry the agent looks uninstalled and the run ends quietly: say why once.
  if (reportedUnreadable_) return;
  // The flag is never reset, so a store prints at most one such line.
  reportedUnreadable_ = true;
  std::fprintf(stderr, "%s: the registry %s cannot be read (%s); it reads as empty\n",
               program_invocation_short_name, file_.c_str(), why);
}

template <typename Apply>
long RegistryStore::change(Apply apply) {
  // The lock lives on its own open file: closing it releases the lock, whatever else stays
  // open on the file (the pin is a second open of it).
  int lockFd = -1;
  int readFd = -1;
  struct stat held {};
  for (;;) {
    // O_CREAT lets the first change create the file; a 0-byte file reads as an empty, readable
    // registry.
    lockFd = openRegularFile(file_, O_RDONLY | O_CREAT);
    if (lockFd < 0) return statusOf(errno);
    if (const int error = lockExclusive(lockFd, file_, lockWait_)) {
      ::close(lockFd);
      // A lock held past lockWait_ becomes the sharing-violation status, as the header describes.
      return error == EWOULDBLOCK ? win32::kSharingViolation : statusOf(error);
    }
    // A second open by path, made after the lock is taken, shows whether a rename replaced the
    // file while this call waited. If so, the lock sits on a dead inode and the loop locks the new
    // one.
    readFd = openRegularFile(file_, O_RDONLY);
    struct stat locked {};
    if (readFd >= 0 && ::fstat(lockFd, &locked) == 0 && ::fstat(readFd, &held) == 0 &&
        locked.st_dev == held.st_dev && locked.st_ino == held.st_ino) {
      break;
    }
    // Another process replaced the file while we waited: lock the one that is there now.
    const int error = errno;
    if (readFd >= 0) ::close(readFd);
    ::close(lockFd);
    // ENOENT means the file was removed after lockFd opened it; looping recreates it.
    if (readFd < 0 && error != ENOENT) return statusOf(error);
  }

  long status = reg::kSuccess;
  const Stamp onDisk = stampOf(held);
  // Reparses only when the locked file's stamp differs from what is loaded, so the lambda always
  // sees the current contents.
  if (!(loaded_ != Loaded::Never && onDisk == stamp_) && !load(readFd, onDisk)) {
    status = reg::kRegistryIoFailed;
  } else if (loaded_ == Loaded::Unreadable) {
    status = reg::kRegistryCorrupt;
  } else {
    bool changed = false;
    status = apply(tree_, changed);
    if (status == reg::kSuccess && changed) {
      // Only the permission bits are passed, so the new file and the backup keep the old file's
      // mode.
      status = save(readFd, held.st_mode & 07777);
      // The tree in memory is not what the file holds: read it again next time.
      if (status != reg::kSuccess) forget();
    }
  }
  ::close(readFd);
  ::close(lockFd);  // releases the lock
  return status;
}

// lossy_ is cleared after a successful save, so the .bak is written only before the first rewrite
// of such a file.
long RegistryStore::save(int currentFd, mode_t mode) {
  if (lossy_) {
    // Keep what this rewrite drops (comments, lines regedit ignores) where one can find it.
    std::string original;
    if (!readWhole(currentFd, original)) return statusOf(errno);
    ReplaceOptions backup;
    backup.mode = mode;
    if (const int error = replaceFileAtomically(file_ + ".bak", original, backup)) {
      return statusOf(error);
    }
  }
  UniqueFd written;
  ReplaceOptions options;
  options.mode = mode;
  options.keepOpen = &written;
  // keepOpen hands back the new file's descriptor, so the stamp comes from the very inode written.
  // Pinning it means the next refresh sees no change and does not reparse.
  if (const int error = replaceFileAtomically(file_, writeRegFile(tree_), options)) {
    return statusOf(error);
  }
  const int fd = written.release();
  struct stat st {};
  const bool stamped = ::fstat(fd, &st) == 0;
  forget();
  loaded_ = Loaded::Readable;
  lossy_ = false;
  // If fstat fails the stamp stays empty and the next look rereads from disk.
  if (stamped) {
    stamp_ = stampOf(st);
    pinFd_ = fd;
  } else {
    ::close(fd);
  }
  return reg::kSuccess;
}

// A handle with no state, or one from another Registry, casts to nullptr, and callers report
// kInvalidHandle.
const StoreKey* RegistryStore::keyOf(const RegKey& key) {
  return dynamic_cast<const StoreKey*>(key.state());
}

// The handle stores only hive and physical path, so a key removed later shows up as kKeyDeleted in
// readableKey.
long RegistryStore::openKey(Hive hive, const std::string& path, uint32_t samDesired, RegKey& out) {
  out.close();
  if ((samDesired & kBothViews) == kBothViews) return reg::kInvalidParameter;
  const std::string physical = physicalPath(hive, path, samDesired, wow64_);
  refresh();
  if (tree_.find(hive, physical) == nullptr) return reg::kFileNotFound;
  out = RegKey(std::make_unique<StoreKey>(hive, physical));
  return reg::kSuccess;
}

long RegistryStore::createKey(Hive hive, const std::string& path, uint32_t samDesired,
                              RegKey& out) {
  out.close();
  if ((samDesired & kBothViews) == kBothViews) return reg::kInvalidParameter;
  const std::string physical = physicalPath(hive, path, samDesired, wow64_);
  const std::vector<std::string> parts = keyPathParts(physical);
  // Names are validated before any lock, so a path the file cannot carry never touches it.
  if (!isKeyPathWithinLimits(parts)) return reg::kInvalidParameter;
  for (const std::string& part : parts) {
    if (!isWritableRegName(part)) return reg::kInvalidParameter;
  }
  refresh();
  // Checking the cached tree first avoids locking when the key exists. The lambda checks again
  // because another process may create it in between.
  if (tree_.find(hive, physical) == nullptr) {
    const long status = change([&](RegTree& tree, bool& changed) {
      if (tree.find(hive, physical) == nullptr) {
        tree.create(hive, physical);
        changed = true;
      }
      return reg::kSuccess;
    });
    if (status != reg::kSuccess) return status;
  }
  out = RegKey(std::make_unique<StoreKey>(hive, physical));
  return reg::kSuccess;
}

long RegistryStore::readableKey(const RegKey& key, const RegTreeKey*& found) {
  const StoreKey* open = keyOf(key);
  if (open == nullptr) return reg::kInvalidHandle;
  refresh();
  found = tree_.find(open->hive, open->path);
  return found == nullptr ? reg::kKeyDeleted : reg::kSuccess;
}

long RegistryStore::queryValue(const RegKey& key, const std::string& name, RegValue& out) {
  const RegTreeKey* k = nullptr;
  if (const long status = readableKey(key, k); status != reg::kSuccess) return status;
  const RegValue* v = k->findValue(name);
  if (v == nullptr) return reg::kFileNotFound;
  out = *v;
  return reg::kSuccess;
}

long RegistryStore::setValue(const RegKey& key, const std::string& name, const RegValue& value) {
  const StoreKey* open = keyOf(key);
  if (open == nullptr) return reg::kInvalidHandle;
  if (!isWritableRegName(name)) return reg::kInvalidParameter;
  refresh();
  if (const RegTreeKey* k = tree_.find(open->hive, open->path)) {
    const RegValue* v = k->findValue(name);
    // An identical value skips the lock and the rewrite.
    if (v != nullptr && v->type == value.type && v->data == value.data) return reg::kSuccess;
  }
  return change([&](RegTree& tree, bool& changed) {
    RegTreeKey* k = tree.find(open->hive, open->path);
    if (k == nullptr) return reg::kKeyDeleted;
    k->setValue(name, value);
    changed = true;
    return reg::kSuccess;
  });
}

long RegistryStore::deleteValue(const RegKey& key, const std::string& name) {
  const StoreKey* open = keyOf(key);
  if (open == nullptr) return reg::kInvalidHandle;
  refresh();
  // The precheck runs only on a readable tree. On an unreadable one, change reports
  // kRegistryCorrupt instead of a misleading kKeyDeleted.
  if (loaded_ == Loaded::Readable) {
    const RegTreeKey* k = tree_.find(open->hive, open->path);
    if (k == nullptr) return reg::kKeyDeleted;
    if (k->findValue(name) == nullptr) return reg::kFileNotFound;
  }
  return change([&](RegTree& tree, bool& changed) {
    RegTreeKey* k = tree.find(open->hive, open->path);
    if (k == nullptr) return reg::kKeyDeleted;
    if (!k->removeValue(name)) return reg::kFileNotFound;
    changed = true;
    return reg::kSuccess;
  });
}

// Subkeys come out in ASCII-uppercase byte order: "b", "A", "C" enumerate as A, b, C. The order is
// cached per key pointer and rebuilt when a different key is walked or the tree is reloaded.
long RegistryStore::enumKey(const RegKey& key, uint32_t index, uint32_t bufferSize,
                            std::string& name) {
  name.clear();
  const RegTreeKey* k = nullptr;
  if (const long status = readableKey(key, k); status != reg::kSuccess) return status;
  if (index >= k->subkeys().size()) return reg::kNoMoreItems;
  if (k != enumerated_) {
    enumOrder_.clear();
    enumOrder_.reserve(k->subkeys().size());
    for (const RegTreeKey& sub : k->subkeys()) enumOrder_.push_back(&sub.name());
    const auto upperLess = [](const std::string* a, const std::string* b) {
      return std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end(),
                                          [](char x, char y) {
                                            return static_cast<unsigned char>(asciiUpper(x)) <
                                                   static_cast<unsigned char>(asciiUpper(y));
                                          });
    };
    std::sort(enumOrder_.begin(), enumOrder_.end(), upperLess);
    enumerated_ = k;
  }
  const std::string& found = *enumOrder_[index];
  // Room is needed for the name plus a terminator: "Run" needs a bufferSize of at least 4.
  if (found.size() + 1 > bufferSize) return reg::kMoreData;
  name = found;
  return reg::kSuccess;
}

// Values come out in stored order, unsorted.
long RegistryStore::enumValue(const RegKey& key, uint32_t index, std::string& name,
                              RegValue& value) {
  name.clear();
  const RegTreeKey* k = nullptr;
  if (const long status = readableKey(key, k); status != reg::kSuccess) return status;
  if (index >= k->values.size()) return reg::kNoMoreItems;
  name = k->values[index].first;
  value = k->values[index].second;
  return reg::kSuccess;
}

long RegistryStore::deleteKey(Hive hive, const std::string& path, uint32_t samDesired) {
  if ((samDesired & kBothViews) == kBothViews) return reg::kInvalidParameter;
  const std::string physical = physicalPath(hive, path, samDesired, wow64_);
  // An empty path names the hive itself, which cannot be deleted.
  if (keyPathParts(physical).empty()) return reg::kInvalidParameter;
  refresh();
  if (loaded_ == Loaded::Readable && tree_.find(hive, physical) == nullptr) {
    return reg::kFileNotFound;
  }
  return change([&](RegTree& tree, bool& changed) {
    if (!tree.remove(hive, physical)) return reg::kFileNotFound;
    changed = true;
    return reg::kSuccess;
  });
}

}  // namespace zv
