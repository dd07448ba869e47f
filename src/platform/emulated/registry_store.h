#pragma once
// The machine's registry: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER kept in one regedit text
// file that other processes of the machine read and change too.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/emulated/file_lock.h"
#include "platform/emulated/reg_file.h"
#include "platform/registry.h"

namespace zv {

// What an open RegKey of the store holds: the physical path after WOW64 redirection.
struct StoreKey : RegKey::State {
  StoreKey(Hive h, std::string p) : hive(h), path(std::move(p)) {}
  Hive hive;
  std::string path;
};

// Every change is saved at once: under an exclusive flock of the file, the file is read again
// when another process changed it, the change applied, and a new file renamed over it. Reads
// read the file again when it changed. A file that cannot be read reads as empty and refuses
// changes (1015), so it stays as it is; before the first rewrite of a file with lines the tree
// does not carry (comments, lines regedit ignores), the original is kept as <file>.bak. A lock
// that another process holds longer than `lockWait` fails the change with 32, as a file open
// without sharing does on Windows.
class RegistryStore : public Registry {
 public:
  // `wow64`: the 32-bit program on a 64-bit machine, whose default view is the 32-bit one;
  // false: a 32-bit machine with one view, where the view flags do nothing.
  RegistryStore(std::string hostFile, bool wow64, std::chrono::milliseconds lockWait = kLockWait);
  ~RegistryStore() override;
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  long openKey(Hive hive, const std::string& path, uint32_t samDesired, RegKey& out) override;
  long createKey(Hive hive, const std::string& path, uint32_t samDesired, RegKey& out) override;
  long queryValue(const RegKey& key, const std::string& name, RegValue& out) override;
  long setValue(const RegKey& key, const std::string& name, const RegValue& value) override;
  long deleteValue(const RegKey& key, const std::string& name) override;
  long enumKey(const RegKey& key, uint32_t index, uint32_t bufferSize, std::string& name) override;
  long enumValue(const RegKey& key, uint32_t index, std::string& name, RegValue& value) override;
  long deleteKey(Hive hive, const std::string& path, uint32_t samDesired) override;

 private:
  // The tree key behind an open handle, as the file now holds it: kSuccess, or the error.
  long readableKey(const RegKey& key, const RegTreeKey*& found);

  // What identifies the file as last read: the inode is held open so it cannot be reused.
  struct Stamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const Stamp& o) const;
  };
  static Stamp stampOf(const struct stat& st);
  enum class Loaded { Never, Readable, Unreadable };

  // Reads the file again when it changed since the last read.
  void refresh();
  // Parses the file open at `fd` into the tree and keeps a duplicate of `fd` as the pin (so
  // `fd` must not carry the lock); false when it could not be read.
  bool load(int fd, const Stamp& stamp);
  void forget();
  // The file cannot be read: an empty tree that refuses changes, and one line on stderr.
  void markUnreadable(const char* why);
  void reportUnreadable(const char* why);
  // Runs `apply` on the tree as it is on disk, under the file's lock, and saves the result
  // when `apply` reports a change. `apply` returns a status and sets `changed`.
  template <typename Apply>
  long change(Apply apply);
  // The store's own key behind `key`; nullptr when it is not open or not one of ours.
  static const StoreKey* keyOf(const RegKey& key);
  // Writes the tree over the file open at `currentFd` (locked), first keeping a copy of it
  // when the rewrite would lose some of it.
  long save(int currentFd, mode_t mode);

  std::string file_;
  bool wow64_;
  std::chrono::milliseconds lockWait_;
  RegTree tree_;
  Loaded loaded_ = Loaded::Never;
  bool lossy_ = false;  // the file holds lines the tree does not carry
  Stamp stamp_;
  int pinFd_ = -1;
  bool reportedUnreadable_ = false;
  // The subkey names of the key enumerated last, in enumeration order: callers walk the index
  // up from 0, and sorting for every call made a key with many subkeys quadratic. Dropped
  // whenever the tree changes.
  const RegTreeKey* enumerated_ = nullptr;
  std::vector<const std::string*> enumOrder_;
};

}  // namespace zv
