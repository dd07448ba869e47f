#pragma once
// A folder of the test's own under $TMPDIR (/tmp when unset), removed with what it holds when
// its owner goes.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zv::test {

// A new empty folder "<prefix>-XXXXXX"; the caller removes it.
inline std::string makeTempFolder(const std::string& prefix) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string tmpl = base + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
  }
  return tmpl;
}

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "zv-test") : path_(makeTempFolder(prefix)) {}
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zv::test
