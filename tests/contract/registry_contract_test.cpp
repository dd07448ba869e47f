// What the program relies on from any backend's Registry on a 64-bit machine, where it runs as
// the 32-bit program it always was.
#include <gtest/gtest.h>

#include <string>

#include "contract/backends.h"
#include "platform/registry.h"

namespace zv::test {
namespace {

// The two view flags of the access mask; passing both at once is refused with kInvalidParameter,
// as the status-code test and the delete test check.
constexpr uint32_t k64 = reg::kWow64_64Key;
constexpr uint32_t k32 = reg::kWow64_32Key;

// gtest builds the fixture anew for each test, so every test gets its own Backend object, and
// registry() reaches that machine's Registry through its os().
template <typename Backend>
class RegistryContract : public ::testing::Test {
 protected:
  Registry& registry() { return machine_.os().registry(); }

 private:
  Backend machine_;
};
TYPED_TEST_SUITE(RegistryContract, Backends);

// Each row creates a key through the view its sam picks, then reads the key back through the
// 64-bit view at the path where it should land: under LocalMachine SOFTWARE a mask of 0 or k32
// lands in WOW6432Node, while SYSTEM and the user's Software are the same in both views.
TYPED_TEST(RegistryContract, ViewsReachTheKeysWindowsNames) {
  struct Row {
    const char* name;
    Hive hive;
    const char* path;
    uint32_t sam;
    const char* in64BitView;  // where the key is, seen through KEY_WOW64_64KEY
  };
  const Row rows[] = {
      {"default view is the 32-bit one", Hive::LocalMachine, "SOFTWARE\\ZvContract\\Default", 0,
       "SOFTWARE\\WOW6432Node\\ZvContract\\Default"},
      {"32-bit view", Hive::LocalMachine, "SOFTWARE\\ZvContract\\Wow32", k32,
       "SOFTWARE\\WOW6432Node\\ZvContract\\Wow32"},
      {"64-bit view", Hive::LocalMachine, "SOFTWARE\\ZvContract\\Wow64", k64,
       "SOFTWARE\\ZvContract\\Wow64"},
      {"SYSTEM is shared", Hive::LocalMachine, "SYSTEM\\ZvContract", 0, "SYSTEM\\ZvContract"},
      {"user software is shared", Hive::CurrentUser, "Software\\ZvContract", 0,
       "Software\\ZvContract"},
  };
  Registry& r = this->registry();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegKey created;
    ASSERT_EQ(r.createKey(row.hive, row.path, row.sam, created), reg::kSuccess);
    ASSERT_EQ(r.setValue(created, "Row", RegValue::text(row.name)), reg::kSuccess);
    RegKey seen;
    // With k64 the path is taken as written, so a key created through the redirected view is found
    // only under WOW6432Node.
    ASSERT_EQ(r.openKey(row.hive, row.in64BitView, k64, seen), reg::kSuccess);
    RegValue value;
    ASSERT_EQ(r.queryValue(seen, "Row", value), reg::kSuccess);
    EXPECT_EQ(value.type, reg::kSz);
    // The data is the raw string bytes with the terminating NUL: for "SYSTEM is shared" that is 16
    // characters plus '\0', 17 bytes.
    EXPECT_EQ(value.data, std::string(row.name) + '\0');
  }
  // The Wow64 row's key exists only in the 64-bit view; the 32-bit view looks under WOW6432Node
  // and finds nothing there.
  RegKey other;
  EXPECT_EQ(r.openKey(Hive::LocalMachine, "SOFTWARE\\ZvContract\\Wow64", k32, other),
            reg::kFileNotFound)
      << "a 64-bit key is not in the 32-bit view";
}

TYPED_TEST(RegistryContract, StatusCodesAreWin32s) {
  Registry& r = this->registry();
  RegKey key;
  // The contradictory mask is refused before any lookup, and the out key is left closed.
  EXPECT_EQ(r.openKey(Hive::LocalMachine, "SOFTWARE", k64 | k32, key), reg::kInvalidParameter);
  EXPECT_FALSE(key.isOpen());
  EXPECT_EQ(r.openKey(Hive::LocalMachine, "SOFTWARE\\ZvContract\\Missing", 0, key),
            reg::kFileNotFound);
  EXPECT_FALSE(key.isOpen());
  ASSERT_EQ(r.createKey(Hive::LocalMachine, "SOFTWARE\\ZvContract", 0, key), reg::kSuccess);
  RegValue value;
  EXPECT_EQ(r.queryValue(key, "Missing", value), reg::kFileNotFound);
  EXPECT_EQ(r.deleteValue(key, "Missing"), reg::kFileNotFound);
  // A DWORD is stored little-endian: 0x01020304 comes back as the bytes 04 03 02 01.
  ASSERT_EQ(r.setValue(key, "Count", RegValue::dword(0x01020304)), reg::kSuccess);
  ASSERT_EQ(r.queryValue(key, "Count", value), reg::kSuccess);
  EXPECT_EQ(value.type, reg::kDword);
  EXPECT_EQ(value.data, std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(r.deleteValue(key, "Count"), reg::kSuccess);
  EXPECT_EQ(r.queryValue(key, "Count", value), reg::kFileNotFound);

  // Moving hands the open handle to moved; once it is closed, later use reports kInvalidHandle
  // rather than kFileNotFound.
  RegKey moved = std::move(key);
  EXPECT_TRUE(moved.isOpen());
  moved.close();
  EXPECT_EQ(r.queryValue(moved, "Count", value), reg::kInvalidHandle);
  // A default-constructed RegKey is never open, so writing through it is refused.
  EXPECT_EQ(r.setValue(RegKey{}, "Count", RegValue::dword(1)), reg::kInvalidHandle);
}

// Creating Tree\Sub first makes Tree as well, so the second createKey must also succeed on a key
// that already exists.
TYPED_TEST(RegistryContract, EnumeratesValuesAndDeletesKeysWithTheirSubkeys) {
  Registry& r = this->registry();
  RegKey key;
  ASSERT_EQ(r.createKey(Hive::LocalMachine, "SOFTWARE\\ZvContract\\Tree\\Sub", 0, key),
            reg::kSuccess);
  ASSERT_EQ(r.createKey(Hive::LocalMachine, "SOFTWARE\\ZvContract\\Tree", 0, key), reg::kSuccess);
  // The names include the empty one, the key's default value.
  for (const char* name : {"b", "A", ""}) ASSERT_EQ(r.setValue(key, name, RegValue::text(name)), 0);
  std::string listed;
  std::string name;
  RegValue value;
  uint32_t i = 0;
  // Indexes rise until enumValue stops reporting success; "b" before "A" shows the order is
  // creation order, not sorted.
  for (; r.enumValue(key, i, name, value) == reg::kSuccess; ++i) listed += "[" + name + "]";
  EXPECT_EQ(listed, "[b][A][]") << "values come in the order they were made";
  // After three values i is 3, one past the last index.
  EXPECT_EQ(r.enumValue(key, i, name, value), reg::kNoMoreItems);
  EXPECT_EQ(r.enumValue(RegKey{}, 0, name, value), reg::kInvalidHandle);

  // Deleting in the other view finds nothing; in the key's own view it takes the subkeys too.
  EXPECT_EQ(r.deleteKey(Hive::LocalMachine, "SOFTWARE\\ZvContract\\Tree", k64), reg::kFileNotFound);
  EXPECT_EQ(r.deleteKey(Hive::LocalMachine, "SOFTWARE\\ZvContract\\Tree", k64 | k32),
            reg::kInvalidParameter);
  // An empty path would name the hive's root, which cannot be deleted.
  EXPECT_EQ(r.deleteKey(Hive::LocalMachine, "", k64), reg::kInvalidParameter);
  // Tree was created with mask 0, which is the 32-bit view, so deleting it with k32 succeeds and
  // removes Sub with it.
  EXPECT_EQ(r.deleteKey(Hive::LocalMachine, "SOFTWARE\\ZvContract\\Tree", k32), reg::kSuccess);
  RegKey gone;
  EXPECT_EQ(r.openKey(Hive::LocalMachine, "SOFTWARE\\ZvContract\\Tree\\Sub", 0, gone),
            reg::kFileNotFound);
  // Only Tree goes; its parent stays.
  EXPECT_EQ(r.openKey(Hive::LocalMachine, "SOFTWARE\\ZvContract", 0, gone), reg::kSuccess);
  // The handle opened on Tree before the deletion still works as a handle, but reports
  // kKeyDeleted.
  EXPECT_EQ(r.enumValue(key, 0, name, value), reg::kKeyDeleted);
}

}  // namespace
}  // namespace zv::test
