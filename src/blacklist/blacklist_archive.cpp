#include "blacklist/blacklist_archive.h"

#include <memory>
#include <string>

#include "platform/platform.h"
#include "run/working_folders.h"
#include "util/errors.h"

namespace zv {

namespace {

// Everything an archive brings; names compare without regard to case.
constexpr const char* kArchiveFiles[] = {"Patchblacklist.txt", "PatchblacklistDr.txt",
                                         "WUAVersion.txt", "PatchHexcode.txt", "ConBlacklist.xml"};

// Closes the archive on every way out, a failed unzip included.
class OpenArchive {
 public:
  explicit OpenArchive(ZipComponent& zip) : zip_(zip) {}
  ~OpenArchive() {
    try {
      zip_.CloseZip();
    } catch (const RuntimeError&) {
    }
  }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;

 private:
  ZipComponent& zip_;
};

}  // namespace

bool ExtractBlacklistArchive(Run& run, const std::string& archive, const std::string& folder) {
  try {
    bool anyPresent = false;
    for (const char* name : kArchiveFiles) {
      anyPresent = anyPresent || run.os.files().fileExists(folder + "\\" + name);
    }
    if (anyPresent) {
      for (const char* name : kArchiveFiles) DeleteFileQuiet(run, folder + "\\" + name);
    }
    const std::unique_ptr<ZipComponent> zip = run.os.components().createZip();
    if (!zip->OpenZip(folder + "\\" + archive)) return false;
    const OpenArchive open(*zip);
    // A refused archive is a failed unpack: the run must not go on without its blacklists.
    return zip->Unzip(folder) >= 0;
  } catch (const RuntimeError&) {
    return false;
  }
}

}  // namespace zv
