// What the program relies on from any backend's Profiles, Processes and SystemInfo.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "contract/backends.h"

namespace zv::test {
namespace {

using namespace std::string_literals;

// Gives each test a fresh Backend and exposes only its Platform.
template <typename Backend>
class MachineContract : public ::testing::Test {
 protected:
  Platform& os() { return machine_.os(); }

 private:
  Backend machine_;
};
TYPED_TEST_SUITE(MachineContract, Backends);

TYPED_TEST(MachineContract, ProfilesReadAndWriteAsWindowsDoes) {
  Profiles& p = this->os().profiles();
  const std::string ini = "C:\\Windows\\Temp\\contract.ini";
  // Three writes to one ini file create the sections Agent and Other.
  ASSERT_TRUE(p.writeString("Agent"s, "RegID"s, "2001"s, ini));
  ASSERT_TRUE(p.writeString("Agent"s, "Site"s, "301"s, ini));
  ASSERT_TRUE(p.writeString("Other"s, "Key"s, "v"s, ini));
  struct Row {
    const char* name;
    std::optional<std::string> section;
    std::optional<std::string> key;
    size_t size;
    std::string expected;
    int lastError;
  };
  // Columns are section, key, default, buffer size, expected text and last error. A null key lists
  // the section's keys and a null section lists the sections, each name NUL-ended. Size 3 returns
  // two characters and kMoreData.
  const Row rows[] = {
      {"a value", "Agent"s, "RegID"s, 260, "2001", win32::kSuccess},
      {"names in any case", "AGENT"s, "regid"s, 260, "2001", win32::kSuccess},
      {"a missing key gives the default", "Agent"s, "None"s, 260, "dflt", win32::kFileNotFound},
      {"a missing section gives the default", "None"s, "RegID"s, 260, "dflt", win32::kFileNotFound},
      {"the keys of a section", "Agent"s, std::nullopt, 260, "RegID\0Site\0"s, win32::kSuccess},
      {"the sections", std::nullopt, std::nullopt, 260, "Agent\0Other\0"s, win32::kSuccess},
      {"a value cut to the buffer", "Agent"s, "RegID"s, 3, "20", win32::kMoreData},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Setting -1 first shows that getString sets the last error itself, success included.
    this->os().setLastError(-1);
    EXPECT_EQ(p.getString(row.section, row.key, "dflt", row.size, ini), row.expected);
    EXPECT_EQ(this->os().lastError(), row.lastError);
  }
  ASSERT_TRUE(p.writeString("Agent"s, "Site"s, std::nullopt, ini));
  EXPECT_EQ(p.getString("Agent"s, std::nullopt, "", 260, ini), "RegID\0"s) << "key deleted";
  ASSERT_TRUE(p.writeString("Other"s, std::nullopt, std::nullopt, ini));
  EXPECT_EQ(p.getString(std::nullopt, std::nullopt, "", 260, ini), "Agent\0"s) << "section deleted";
  // The file keeps only what was not deleted, written with CRLF line ends.
  EXPECT_EQ(this->os().files().readAll(ini), "[Agent]\r\nRegID=2001\r\n");
}

TYPED_TEST(MachineContract, ProcessFailuresSetTheLastError) {
  Processes& p = this->os().processes();
  this->os().setLastError(0);
  // A missing program yields an invalid handle with file-not-found. Waiting on that handle then
  // fails with invalid-handle.
  const ProcessHandle none = p.start("C:\\Windows\\Temp\\Missing.exe", "", true);
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(this->os().lastError(), win32::kFileNotFound);
  this->os().setLastError(0);
  EXPECT_EQ(p.wait(none, 0), wait::kFailed);
  EXPECT_EQ(this->os().lastError(), win32::kInvalidHandle);

  const std::optional<std::vector<ProcessEntry>> snapshot = p.snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_FALSE(snapshot->empty());
  // The snapshot must start with the pid 0 entry that Windows lists first.
  EXPECT_EQ(snapshot->front().pid, 0);
  EXPECT_EQ(snapshot->front().imageName, "[System Process]");
}

TYPED_TEST(MachineContract, SystemFactsOfA64BitMachine) {
  SystemInfo& s = this->os().system();
  EXPECT_EQ(s.architecture(), Architecture::X64);
  EXPECT_TRUE(s.isWow64()) << "the program is 32-bit";
  EXPECT_EQ(s.windowsDirectory(), "C:\\Windows");
  EXPECT_EQ(s.systemDirectory(), "C:\\Windows\\system32");
  EXPECT_TRUE(this->os().files().folderExists(s.systemDirectory()));
  VersionInfo v;
  ASSERT_TRUE(s.versionInfo(v));
  EXPECT_EQ(v.platformId, 2);
  EXPECT_GE(v.major, 5);
  // A nonzero last error set before the queries must still be there after them.
  this->os().setLastError(1722);
  (void)s.architecture();
  (void)s.versionInfo(v);
  EXPECT_EQ(this->os().lastError(), 1722) << "asking for facts leaves the last error alone";
}

}  // namespace
}  // namespace zv::test
