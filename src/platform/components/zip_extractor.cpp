/*
 * Extracts a zip archive with libzip, working in three passes. OpenZip translates the Windows path
 * and opens the archive. Unzip first checks every entry for an unsafe name, a symbolic link, a
 * file/folder clash with what already exists and the declared-size total. It then streams each
 * entry into a Staging folder inside the target while counting the bytes it actually reads, and
 * finally renames the staged files to their translated host paths. Staging's destructor removes
 * whatever remains, whichever way Unzip returns. lastError_ is overwritten by each failing step,
 * and the return is the number of files placed or -1.
 */
#include "platform/components/zip_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/components/optional_library.h"
#include "platform/emulated/host_fd.h"
#include "platform/errors.h"

namespace zv {

namespace {

namespace fs = std::filesystem;

// One archive entry as accepted by the checking pass, carried into the write and move passes.
struct Entry {
  zip_uint64_t index = 0;
  std::string name;  // with "/" separators
  bool folder = false;
  zip_uint64_t size = 0;
  std::string placed;  // host path in the target folder
};

// Why `name` may not be written under the folder; empty when it may.
std::string unsafeName(const std::string& name) {
  // An empty name would place the entry at the folder itself.
  if (name.empty()) return "an entry without a name";
  if (name[0] == '/' || name[0] == '\\') return "an absolute entry: " + name;
  if (name.find(':') != std::string::npos) return "an entry with a drive or stream: " + name;
  size_t start = 0;
  // Splits on either separator and rejects any component that is exactly "..": "a/../b" is
  // refused, while "a..b" and "..a" pass. Using <= also checks the empty component after a
  // trailing "/", which never matches.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return "an entry outside the folder: " + name;
    start = end + 1;
  }
  return "";
}

bool isSymlink(const ZipApi& z, zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (z.file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
  // Unix external attributes carry st_mode in their high 16 bits; attributes that cannot be read,
  // or that were written by another OS, count as not a link.
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The staging folder inside the target, removed with whatever is left in it.
class Staging {
 public:
  explicit Staging(const std::string& folder) {
    std::string pattern = folder + "/.unzip-XXXXXX";
    // mkdtemp fills in the XXXXXX and creates the folder; on failure path_ stays empty, and the
    // caller checks for that.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Staging() {
    std::error_code ec;
    // Removes the whole tree: after a successful move only staged folders remain, and after a
    // failure, everything written so far.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

LibzipArchive::LibzipArchive(HostPathOf hostPathOf, ZipLimits limits)
    : hostPathOf_(std::move(hostPathOf)), limits_(limits) {
  // Called only for its side effect: a missing libzip raises here, at construction, instead of at
  // the first OpenZip.
  zipApi();
}

LibzipArchive::~LibzipArchive() { CloseZip(); }

bool LibzipArchive::OpenZip(const std::string& archivePath) {
  // Opening a second archive discards the first, so at most one is held.
  CloseZip();
  const ZipApi& z = zipApi();
  std::string host;
  try {
    host = hostPathOf_(archivePath);
  } catch (const RuntimeError& e) {
    lastError_ = e.description();
    return false;
  }
  int code = 0;
  // ZIP_CHECKCONS asks libzip for extra consistency checks, so a damaged archive is refused at
  // open time.
  archive_ = z.open(host.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive_ == nullptr) {
    zip_error_t error;
    // libzip reports only a numeric code here; it is turned into text through a zip_error_t, which
    // must be finalized afterwards.
    z.error_init_with_code(&error, code);
    lastError_ = z.error_strerror(&error);
    z.error_fini(&error);
    return false;
  }
  return true;
}

void LibzipArchive::CloseZip() {
  // discard closes without writing anything back to the archive.
  if (archive_ != nullptr) zipApi().discard(archive_);
  archive_ = nullptr;
}

long LibzipArchive::Unzip(const std::string& folder) {
  lastError_.clear();
  if (archive_ == nullptr) {
    lastError_ = "no archive is open";
    return -1;
  }
  const ZipApi& z = zipApi();
  std::string target;
  try {
    target = hostPathOf_(folder);
  } catch (const RuntimeError& e) {
    lastError_ = e.description();
    return -1;
  }
  std::error_code ec;
  if (!fs::is_directory(target, ec)) {
    lastError_ = "no folder " + folder;
    return -1;
  }

  // Every entry is judged before anything is written.
  const zip_int64_t count = z.get_num_entries(archive_, 0);
  // A negative count is libzip's failure signal and is refused like an oversized one.
  if (count < 0 || static_cast<uint64_t>(count) > limits_.maxEntries) {
    lastError_ = "too many entries";
    return -1;
  }
  std::vector<Entry> entries;
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    // ZIP_FL_ENC_RAW gives the name as stored. An entry whose name or size libzip cannot vouch for
    // stops the whole extraction.
    if (z.stat_index(archive_, i, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0 ||
        (st.valid & ZIP_STAT_SIZE) == 0) {
      lastError_ = "an entry cannot be read";
      return -1;
    }
    Entry e;
    e.index = i;
    e.name = st.name;
    e.size = st.size;
    // Backslashes are normalized first, so "..\\x" is caught by the same checks as "../x".
    for (char& c : e.name) {
      if (c == '\\') c = '/';
    }
    if (std::string why = unsafeName(e.name); !why.empty()) {
      lastError_ = why;
      return -1;
    }
    if (isSymlink(z, archive_, i)) {
      lastError_ = "a symbolic link: " + e.name;
      return -1;
    }
    // unsafeName has already refused an empty name, so back() is safe; a trailing "/" marks a
    // folder entry.
    e.folder = e.name.back() == '/';
    std::string windowsName = e.name;
    for (char& c : windowsName) {
      if (c == '/') c = '\\';
    }
    try {
      e.placed = hostPathOf_(folder + "\\" + windowsName);
    } catch (const RuntimeError& err) {
      lastError_ = err.description();
      return -1;
    }
    // A file cannot replace a folder nor a folder a file; found now, not halfway through.
    if (fs::exists(e.placed, ec) && fs::is_directory(e.placed, ec) != e.folder) {
      lastError_ = "an entry in the way of a file or folder: " + e.name;
      return -1;
    }
    // This total uses the archive's declared sizes. With the 1 GiB default, two entries of 600 MiB
    // reach 1200 MiB on the second and are refused before any byte is written.
    total += e.size;
    if (total > limits_.maxTotalBytes) {
      lastError_ = "the archive expands beyond its limit";
      return -1;
    }
    entries.push_back(std::move(e));
  }

  // Staging is created inside the target, so each later move is a rename from within that same
  // folder tree.
  const Staging staging(target);
  if (staging.path().empty()) {
    lastError_ = std::string("cannot write into the folder: ") + std::strerror(errno);
    return -1;
  }
  // Sizes are the archive's claim; what is read is counted too, so a lying entry is cut off.
  uint64_t written = 0;
  std::vector<char> buffer(64 * 1024);
  for (const Entry& e : entries) {
    // Staged paths keep the entry's own name; only the final move uses the translated path.
    const fs::path staged = fs::path(staging.path()) / e.name;
    if (e.folder) {
      fs::create_directories(staged, ec);
      continue;
    }
    fs::create_directories(staged.parent_path(), ec);
    const UniqueFd out(
        ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid()) {
      lastError_ = "cannot write " + e.name + ": " + std::strerror(errno);
      return -1;
    }
    zip_file_t* in = z.fopen_index(archive_, e.index, 0);
    if (in == nullptr) {
      lastError_ = "cannot read " + e.name;
      return -1;
    }
    uint64_t entryBytes = 0;
    bool ok = true;
    while (true) {
      const zip_int64_t n = z.fread(in, buffer.data(), buffer.size());
      if (n < 0) {
        lastError_ = "cannot read " + e.name + ": " + z.file_strerror(in);
        ok = false;
        break;
      }
      if (n == 0) break;
      entryBytes += static_cast<uint64_t>(n);
      written += static_cast<uint64_t>(n);
      // An entry that claims 100 bytes but yields 150 is stopped at the chunk that crosses the
      // claim, and that chunk is never written.
      if (entryBytes > e.size || written > limits_.maxTotalBytes) {
        lastError_ = "the archive expands beyond its limit";
        ok = false;
        break;
      }
      if (!writeAllFd(out.get(), std::string(buffer.data(), static_cast<size_t>(n)))) {
        lastError_ = "cannot write " + e.name + ": " + std::strerror(errno);
        ok = false;
        break;
      }
    }
    // The entry stream is closed before any early return, so a failed entry does not leave it
    // open.
    z.fclose(in);
    // A stream that ends short of the declared size is refused too, so a size mismatch in either
    // direction fails.
    if (ok && entryBytes != e.size) {
      lastError_ = "a truncated entry: " + e.name;
      ok = false;
    }
    if (!ok) return -1;
  }

  // Every entry is whole: move them into place, each name found without regard to case.
  long files = 0;
  for (const Entry& e : entries) {
    if (e.folder) {
      fs::create_directories(e.placed, ec);
      continue;
    }
    fs::create_directories(fs::path(e.placed).parent_path(), ec);
    const fs::path staged = fs::path(staging.path()) / e.name;
    // rename replaces an existing file at the target name, which is what makes extraction
    // overwrite.
    if (::rename(staged.c_str(), e.placed.c_str()) != 0) {
      lastError_ = "cannot store " + e.name + ": " + std::strerror(errno);
      return -1;
    }
    ++files;
  }
  // Only files are counted: an archive holding "docs/" and "docs/a.txt" returns 1.
  return files;
}

}  // namespace zv
