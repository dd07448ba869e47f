#pragma once
// "ChilkatZip2.Chilkatzip2" on libzip. Unzip writes every entry into the folder, overwriting,
// or nothing at all: the whole archive is refused when an entry would land outside the folder
// ("..", an absolute path, a drive letter or any ":"), is a symbolic link, or when the archive
// is corrupt, truncated or expands beyond the limits. Entries are first written to a folder of
// their own inside the target and moved into place once every one of them has been read whole.
#include <cstdint>
#include <string>

#include "platform/components.h"
#include "platform/components/network_components.h"
#include "platform/components/optional_library.h"

namespace zv {

struct ZipLimits {
  // Generous for a blacklist archive (a handful of text files), small enough that a zip bomb
  // fails rather than filling the disk.
  uint64_t maxEntries = 10000;
  uint64_t maxTotalBytes = uint64_t{1} << 30;
};

class LibzipArchive : public ZipComponent {
 public:
  // Loads libzip: RuntimeError when it cannot be loaded.
  LibzipArchive(HostPathOf hostPathOf, ZipLimits limits);
  ~LibzipArchive() override;
  LibzipArchive(const LibzipArchive&) = delete;
  LibzipArchive& operator=(const LibzipArchive&) = delete;

  bool OpenZip(const std::string& archivePath) override;
  long Unzip(const std::string& folder) override;
  void CloseZip() override;

  // Why the last OpenZip or Unzip failed, for diagnostics.
  const std::string& lastError() const { return lastError_; }

 private:
  HostPathOf hostPathOf_;
  ZipLimits limits_;
  zip_t* archive_ = nullptr;
  std::string lastError_;
};

}  // namespace zv
