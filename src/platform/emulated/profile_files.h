#pragma once
// INI profile files on the machine folder, read and written as Windows' private profile API
// does. A write replaces the file under an exclusive lock, so concurrent writers lose nothing.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/emulated/file_lock.h"
#include "platform/profile.h"

namespace zv {

// The bytes of an INI file at a host path: 0, 2 when it is missing, 3 when its folder is, 5 when
// it is not a regular file or cannot be read. Only regular files: a folder, pipe or device named
// like a profile must not block the run.
int readProfileFile(const std::string& hostPath, std::string& bytes);

class ProfileFiles : public Profiles {
 public:
  // toHost maps a Windows path to the host; a RuntimeError from it marks a malformed path.
  ProfileFiles(std::function<std::string(const std::string&)> toHost,
               std::function<void(int)> setLastError,
               std::chrono::milliseconds lockWait = kLockWait);

  // Last error: 0 found, 2 missing file/section/key (default used), 234 truncated, 5 a folder
  // or no access, 123 a malformed path.
  std::string getString(const std::optional<std::string>& section,
                        const std::optional<std::string>& key, const std::string& def,
                        std::size_t size, const std::string& file) override;
  // FALSE with 2 without a section, 3 when the folder is missing, 5 when the file cannot be
  // written, 32 when another process holds its lock longer than `lockWait`, 123 for a malformed
  // path.
  bool writeString(const std::optional<std::string>& section, const std::optional<std::string>& key,
                   const std::optional<std::string>& value, const std::string& file) override;

 private:
  // The host path, or the Windows error that ends the call.
  int hostPathOf(const std::string& file, std::string& host) const;

  std::function<std::string(const std::string&)> toHost_;
  std::function<void(int)> setLastError_;
  std::chrono::milliseconds lockWait_;
};

}  // namespace zv
