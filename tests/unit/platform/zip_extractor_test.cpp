// The zip component: every entry lands in the folder, or, for an archive that is unsafe,
// damaged or too large, nothing at all.
#include "platform/components/zip_extractor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace zv {
namespace {

namespace fs = std::filesystem;

struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false;
  bool stored = false;  // no compression: the bytes appear as they are in the archive
};

// Builds an archive with libzip itself.
void buildZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const ZipEntry& e : entries) {
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(i, 0) << e.name;
    if (e.stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    if (e.symlink) {
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                       (S_IFLNK | 0777U) << 16);
    }
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file under `root` with its contents, relative names.
std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_regular_file() ? readHostFile(e.path()) : "<dir>";
  }
  return out;
}

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "zv-zip-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    root_ = t;
    fs::create_directories(root_ + "/machine/program");
    std::ofstream(root_ + "/machine/program/PatchBlackList.txt") << "old list";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Windows paths in the test are host paths under the root, "\" for "/".
  HostPathOf hostPaths() {
    return [](const std::string& p) {
      std::string h = p;
      for (char& c : h) {
        if (c == '\\') c = '/';
      }
      // Existing names are found without regard to case, as the file layer does.
      const fs::path path(h);
      if (fs::exists(path.parent_path())) {
        for (const auto& e : fs::directory_iterator(path.parent_path())) {
          if (strcasecmp(e.path().filename().c_str(), path.filename().c_str()) == 0) {
            return e.path().string();
          }
        }
      }
      return h;
    };
  }
  std::string archive() const { return root_ + "/machine/program/wblist.zip"; }
  std::string folder() const { return root_ + "/machine/program"; }

  long unzip(ZipLimits limits = {}) {
    LibzipArchive zip(hostPaths(), limits);
    if (!zip.OpenZip(archive())) return -2;
    const long n = zip.Unzip(folder());
    zip.CloseZip();
    return n;
  }

  std::string root_;
};

TEST_F(ZipTest, ExtractsEveryEntryOverwritingWhatIsThere) {
  buildZip(archive(), {{"Patchblacklist.txt", "KB1\r\nKB2\r\n"},
                       {"ConBlacklist.xml", "<cob/>"},
                       {"docs/", ""},
                       {"docs/readme.txt", "nested"}});
  EXPECT_EQ(unzip(), 3);
  const auto files = tree(folder());
  // The existing file keeps its spelling and gets the new contents.
  EXPECT_EQ(files.at("PatchBlackList.txt"), "KB1\r\nKB2\r\n");
  EXPECT_EQ(files.count("Patchblacklist.txt"), 0U);
  EXPECT_EQ(files.at("ConBlacklist.xml"), "<cob/>");
  EXPECT_EQ(files.at("docs/readme.txt"), "nested");
  EXPECT_EQ(files.size(), 5U);  // and the archive itself, and no staging folder left
}

TEST_F(ZipTest, RefusesTheWholeArchiveAndWritesNothing) {
  const std::string good = "good.txt";
  struct Row {
    const char* name;
    std::vector<ZipEntry> entries;
    ZipLimits limits;
  };
  const ZipLimits normal;
  ZipLimits twoEntries;
  twoEntries.maxEntries = 2;
  ZipLimits oneMegabyte;
  oneMegabyte.maxTotalBytes = 1 << 20;
  const Row rows[] = {
      {"parent folder with a slash", {{good, "x"}, {"../evil.txt", "x"}}, normal},
      {"parent folder deeper down", {{good, "x"}, {"a/b/../../../evil.txt", "x"}}, normal},
      {"parent folder with a backslash", {{good, "x"}, {"..\\evil.txt", "x"}}, normal},
      {"absolute path", {{good, "x"}, {"/tmp/evil.txt", "x"}}, normal},
      {"absolute Windows path", {{good, "x"}, {"\\Windows\\evil.txt", "x"}}, normal},
      {"drive letter", {{good, "x"}, {"C:evil.txt", "x"}}, normal},
      {"symbolic link", {{good, "x"}, {"link", "/etc/passwd", true}}, normal},
      {"more entries than allowed", {{good, "x"}, {"b", "x"}, {"c", "x"}}, twoEntries},
      {"expands beyond the cap", {{good, "x"}, {"zeros", std::string(2 << 20, '\0')}}, oneMegabyte},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    buildZip(archive(), row.entries);
    const auto before = tree(root_);
    EXPECT_EQ(unzip(row.limits), -1);
    EXPECT_EQ(tree(root_), before);
  }
}

TEST_F(ZipTest, ADamagedArchiveFailsWithNothingHalfWritten) {
  // The first entry is sound, the second's stored bytes are damaged: its check fails only when
  // it is read, after the first was already read whole.
  buildZip(archive(), {{"first.txt", "sound entry", false, true},
                       {"second.txt", "DAMAGE-ME-DAMAGE-ME", false, true}});
  std::string bytes = readHostFile(archive());
  const size_t at = bytes.find("DAMAGE-ME");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';
  std::ofstream(archive(), std::ios::binary | std::ios::trunc) << bytes;
  const auto before = tree(root_);
  EXPECT_EQ(unzip(), -1);
  EXPECT_EQ(tree(root_), before);

  // Cut short, or not an archive at all: it does not open.
  std::ofstream(archive(), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  EXPECT_EQ(unzip(), -2);
  std::ofstream(archive(), std::ios::binary | std::ios::trunc) << "not a zip archive";
  EXPECT_EQ(unzip(), -2);
  EXPECT_EQ(readHostFile(folder() + "/PatchBlackList.txt"), "old list");
}

}  // namespace
}  // namespace zv
