/*
 * Tests the emulated Windows registry in two parts. The first checks physicalPath, which turns a
 * hive, key path and access mask into the physical key that a 64-bit machine with WOW6432Node
 * redirection, or a 32-bit machine, would reach. The second checks RegistryStore, which keeps the
 * registry as a REGEDIT4 text file. The fixture gives each test a fresh temporary folder and a
 * file path in it. The helpers put and get wrap createKey/setValue and openKey/queryValue, so each
 * expectation compares one string of type and bytes, or one status. The store tests reach the file
 * through fresh stores, in-place edits, a FIFO, a held flock and forked processes. They check that
 * changes are written through, serialised by the lock and reread when the file changes, and that
 * unreadable files are left exactly as they are.
 */
#include "platform/emulated/registry_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/emulated/registry_view.h"
#include "support/temp_folder.h"
#include "util/codepage.h"

namespace zv {
namespace {

using namespace std::string_literals;

// The Win32 KEY_READ access mask; it carries neither view flag, so a mask of just these bits must
// behave like 0 and take the default view.
constexpr uint32_t kKeyRead = 0x20019;
const Hive kLM = Hive::LocalMachine;
const Hive kCU = Hive::CurrentUser;

// --- Views ------------------------------------------------------------------------------------

struct ViewRow {
  // Shown by SCOPED_TRACE when the row's expectation fails.
  const char* name;
  Hive hive;
  std::string path;
  // The samDesired mask: 0x100 asks for the 64-bit view and 0x200 for the 32-bit one, as the row
  // names say; 0 takes the machine's default.
  uint32_t sam;
  std::string onX64;  // the physical key on a 64-bit machine; on a 32-bit one it is `path`
};

// Every row is mapped as on a 64-bit machine (last argument true), where the default view is the
// 32-bit one: SOFTWARE\VAZIDA with 0 becomes SOFTWARE\WOW6432Node\VAZIDA, while 0x100|kKeyRead
// keeps it as named.
TEST(RegistryView, PathsReachTheKeysWindowsRedirectsOrShares) {
  const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  const std::string wnt = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion";
  const std::string wcv = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion";
  // A CLSID under Classes\CLSID is redirected, whereas a ProgID or AppID beside it is not.
  const std::string clsid = "{88565CBB-0000-4000-8000-000000000001}";
  // Redirection is decided per level: a shared child of a redirected key (ProfileList, Time Zones,
  // KindMap, App Paths, Policies) keeps its path, and a redirected child of a shared key
  // (Classes\CLSID) does not. The given case is kept around the inserted WOW6432Node, a path
  // already naming Wow6432Node is left as is or followed as a link, and under HKCU only
  // Classes\CLSID is redirected.
  const ViewRow rows[] = {
      {"agent key", kLM, "SOFTWARE\\VAZIDA", 0, "SOFTWARE\\WOW6432Node\\VAZIDA"},
      {"agent key, access bits only", kLM, "SOFTWARE\\VAZIDA", kKeyRead,
       "SOFTWARE\\WOW6432Node\\VAZIDA"},
      {"agent key, 64-bit view", kLM, "SOFTWARE\\VAZIDA", 0x100 | kKeyRead, "SOFTWARE\\VAZIDA"},
      {"agent key, 32-bit view", kLM, "SOFTWARE\\VAZIDA", 0x200, "SOFTWARE\\WOW6432Node\\VAZIDA"},
      {"SOFTWARE itself", kLM, "SOFTWARE", 0, "SOFTWARE\\WOW6432Node"},
      {"NT CurrentVersion", kLM, nt, 0, wnt},
      {"NT CurrentVersion, read/write in the 64-bit view", kLM, nt, 0x13F, nt},
      {"NT CurrentVersion shared child", kLM, nt + "\\ProfileList\\S-1-5-18", 0,
       nt + "\\ProfileList\\S-1-5-18"},
      {"NT CurrentVersion Time Zones", kLM, nt + "\\Time Zones", 0, nt + "\\Time Zones"},
      {"CurrentVersion", kLM, cv, 0, wcv},
      {"CurrentVersion Run", kLM, cv + "\\Run", 0, wcv + "\\Run"},
      {"Uninstall", kLM, cv + "\\Uninstall\\App", 0, wcv + "\\Uninstall\\App"},
      {"Policies under CurrentVersion", kLM, cv + "\\Policies\\Explorer", 0,
       cv + "\\Policies\\Explorer"},
      {"App Paths", kLM, cv + "\\App Paths\\x.exe", 0, cv + "\\App Paths\\x.exe"},
      {"Explorer redirected, KindMap shared", kLM, cv + "\\Explorer\\KindMap", 0,
       cv + "\\Explorer\\KindMap"},
      {"Explorer itself", kLM, cv + "\\Explorer", 0, wcv + "\\Explorer"},
      {"Windows Update policy", kLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU", 0,
       "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU"},
      {"Cryptography parent", kLM, "SOFTWARE\\Microsoft\\Cryptography", 0,
       "SOFTWARE\\WOW6432Node\\Microsoft\\Cryptography"},
      {"Cryptography Services", kLM, "SOFTWARE\\Microsoft\\Cryptography\\Services\\X", 0,
       "SOFTWARE\\Microsoft\\Cryptography\\Services\\X"},
      {"Classes", kLM, "SOFTWARE\\Classes", 0, "SOFTWARE\\Classes"},
      {"Classes ProgID", kLM, "SOFTWARE\\Classes\\qWbPost.WebPost\\CLSID", 0,
       "SOFTWARE\\Classes\\qWbPost.WebPost\\CLSID"},
      {"Classes CLSID", kLM, "SOFTWARE\\Classes\\CLSID\\" + clsid + "\\InprocServer32", 0,
       "SOFTWARE\\Classes\\WOW6432Node\\CLSID\\" + clsid + "\\InprocServer32"},
      {"Classes CLSID, 64-bit view", kLM, "SOFTWARE\\Classes\\CLSID\\" + clsid, 0x100,
       "SOFTWARE\\Classes\\CLSID\\" + clsid},
      {"Classes Interface", kLM, "SOFTWARE\\Classes\\Interface\\{1}", 0,
       "SOFTWARE\\Classes\\WOW6432Node\\Interface\\{1}"},
      {"Classes Media Type", kLM, "SOFTWARE\\Classes\\Media Type", 0,
       "SOFTWARE\\Classes\\WOW6432Node\\Media Type"},
      {"Classes AppID shared", kLM, "SOFTWARE\\Classes\\AppID\\{1}", 0,
       "SOFTWARE\\Classes\\AppID\\{1}"},
      {"given case kept", kLM, "software\\classes\\clsid\\{a}", 0,
       "software\\classes\\WOW6432Node\\clsid\\{a}"},
      {"WOW6432Node named already", kLM, "SOFTWARE\\Wow6432Node\\VAZIDA", 0,
       "SOFTWARE\\Wow6432Node\\VAZIDA"},
      {"link to the 32-bit classes", kLM, "SOFTWARE\\Wow6432Node\\Classes\\CLSID\\{1}", 0x100,
       "SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{1}"},
      {"link back to shared AppID", kLM, "SOFTWARE\\Classes\\Wow6432Node\\AppID\\{1}", 0,
       "SOFTWARE\\Classes\\AppID\\{1}"},
      {"SYSTEM", kLM, "SYSTEM\\CurrentControlSet\\Services\\wuauserv", 0,
       "SYSTEM\\CurrentControlSet\\Services\\wuauserv"},
      {"hive itself", kLM, "", 0, ""},
      {"separators tidied", kLM, "\\SOFTWARE\\\\VAZIDA\\", 0x100, "SOFTWARE\\VAZIDA"},
      {"user policies", kCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System"},
      {"user software", kCU, "Software\\VAZIDA", 0, "Software\\VAZIDA"},
      {"user classes", kCU, "Software\\Classes\\.txt", 0, "Software\\Classes\\.txt"},
      {"user CLSID", kCU, "Software\\Classes\\CLSID\\{1}", 0,
       "Software\\Classes\\WOW6432Node\\CLSID\\{1}"},
      {"user CLSID, 64-bit view", kCU, "Software\\Classes\\CLSID\\{1}", 0x100,
       "Software\\Classes\\CLSID\\{1}"},
      {"user has no SOFTWARE redirection", kCU, "SOFTWARE", 0, "SOFTWARE"},
  };
  for (const ViewRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Passing true asks for the 64-bit machine's mapping.
    EXPECT_EQ(physicalPath(row.hive, row.path, row.sam, true), row.onX64);
  }
}

// With false there is one view, so every view flag yields the same path and a Wow6432Node segment
// is an ordinary key name; only separators are tidied, e.g. "\SOFTWARE\\VAZIDA\" becomes
// "SOFTWARE\VAZIDA".
TEST(RegistryView, AThirtyTwoBitMachineHasOneViewAndNoLinks) {
  struct Row {
    const char* name;
    Hive hive;
    const char* path;
    const char* physical;  // the same for every view flag
  };
  const Row rows[] = {
      {"SOFTWARE", kLM, "SOFTWARE\\VAZIDA", "SOFTWARE\\VAZIDA"},
      {"classes", kLM, "SOFTWARE\\Classes\\CLSID\\{1}", "SOFTWARE\\Classes\\CLSID\\{1}"},
      {"a WOW6432Node link is a plain key", kLM, "SOFTWARE\\Wow6432Node\\Classes\\CLSID\\{1}",
       "SOFTWARE\\Wow6432Node\\Classes\\CLSID\\{1}"},
      {"separators tidied", kLM, "\\SOFTWARE\\\\VAZIDA\\", "SOFTWARE\\VAZIDA"},
      {"user classes", kCU, "Software\\Classes\\CLSID\\{1}", "Software\\Classes\\CLSID\\{1}"},
  };
  for (const Row& row : rows) {
    // 0, 0x100 and 0x200 must agree for each row.
    for (uint32_t sam : {0U, 0x100U, 0x200U}) {
      EXPECT_EQ(physicalPath(row.hive, row.path, sam, false), row.physical)
          << row.name << ", view flags " << sam;
    }
  }
}

// --- The store on a file ----------------------------------------------------------------------

std::string readFile(const std::string& path) {
  // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps "\r\n" and NUL bytes exactly as given, and trunc overwrites the file in
  // place under the same name.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// As another program saving the file would: a new file renamed over the old one.
void replaceFile(const std::string& path, const std::string& bytes) {
  // The rename replaces the old file in one step, so the store meets either the old contents or
  // the new ones, never a half-written file.
  writeFile(path + ".edit", bytes);
  std::filesystem::rename(path + ".edit", path);
}

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry file is not created here, so each test starts with no file at all.
    dir_ = test::makeTempFolder("zv-registry");
    file_ = dir_ + "/registry.reg";
  }
  // remove_all also drops any .bak or .edit file a test left behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Sorted so tests can compare the exact set of files, which proves that no backup or temporary
  // file was left.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Opens (creating) a key and sets one value; the status of the first step that fails.
  static long put(Registry& r, Hive hive, const std::string& path, const std::string& name,
                  const RegValue& value, uint32_t sam = 0) {
    RegKey key;
    // createKey opens the key when it exists already, so put works for new and existing keys
    // alike.
    const long status = r.createKey(hive, path, sam, key);
    return status != reg::kSuccess ? status : r.setValue(key, name, value);
  }

  // The value, or its status as text when it cannot be read.
  static std::string get(Registry& r, Hive hive, const std::string& path, const std::string& name,
                         uint32_t sam = 0) {
    // Open and query statuses share one variable, so the first failure is the one reported.
    RegKey key;
    long status = r.openKey(hive, path, sam, key);
    RegValue v;
    if (status == reg::kSuccess) status = r.queryValue(key, name, v);
    // For example, a missing key or value yields "status 2".
    if (status != reg::kSuccess) return "status " + std::to_string(status);
    // The type in decimal, a colon, then the raw data: REG_SZ "42" reads "1:42\0" and dword 4
    // reads "4:\x04\0\0\0".
    return std::to_string(v.type) + ":" + v.data;
  }

  std::string dir_;
  std::string file_;
};

// Each status must be the Win32 code for the same misuse, on both machine types.
TEST_F(RegistryStoreTest, StatusCodesAreThoseOfTheWin32Calls) {
  for (const bool wow64 : {true, false}) {
    SCOPED_TRACE(wow64 ? "x64" : "x86");
    RegistryStore r(file_, wow64);
    // The key starts out holding a stale state, so the test can see that a failing open leaves it
    // closed.
    RegKey key(std::make_unique<StoreKey>(kLM, "stale"));
    // 0x300 asks for both views at once and is refused.
    EXPECT_EQ(r.openKey(kLM, "SOFTWARE", 0x300, key), reg::kInvalidParameter);
    EXPECT_FALSE(key.isOpen());
    EXPECT_EQ(r.createKey(kLM, "SOFTWARE\\X", 0x300 | kKeyRead, key), reg::kInvalidParameter);
    EXPECT_EQ(r.openKey(kLM, "SOFTWARE\\Missing", 0, key), reg::kFileNotFound);
    EXPECT_FALSE(key.isOpen());

    RegValue v;
    // A default RegKey holds no state; every call on it answers kInvalidHandle.
    EXPECT_EQ(r.queryValue(RegKey{}, "x", v), reg::kInvalidHandle);
    EXPECT_EQ(r.setValue(RegKey{}, "x", RegValue::dword(1)), reg::kInvalidHandle);
    EXPECT_EQ(r.deleteValue(RegKey{}, "x"), reg::kInvalidHandle);

    ASSERT_EQ(r.createKey(kLM, "SOFTWARE\\VAZIDA", 0, key), reg::kSuccess);
    EXPECT_TRUE(key.isOpen());
    EXPECT_EQ(r.queryValue(key, "RegID", v), reg::kFileNotFound);
    EXPECT_EQ(r.deleteValue(key, "RegID"), reg::kFileNotFound);
    ASSERT_EQ(r.setValue(key, "RegID", RegValue::text("42")), reg::kSuccess);
    // Value names match without regard to case, so "regid" and "REGID" reach "RegID".
    ASSERT_EQ(r.queryValue(key, "regid", v), reg::kSuccess);
    EXPECT_EQ(v.type, reg::kSz);
    // text() stores the string with its terminating NUL.
    EXPECT_EQ(v.data, "42\0"s);
    EXPECT_EQ(r.deleteValue(key, "REGID"), reg::kSuccess);
    EXPECT_EQ(r.queryValue(key, "RegID", v), reg::kFileNotFound);
    // The file holds one key or value per line, and names with line breaks are refused.
    EXPECT_EQ(r.setValue(key, "a\r\nb", RegValue::dword(1)), reg::kInvalidParameter);
    EXPECT_EQ(r.createKey(kCU, "Software\\a\nb", 0, key), reg::kInvalidParameter);
    // Removing the file makes the x86 pass start from an empty registry.
    std::filesystem::remove(file_);
  }
}

// The same name written through the default view and through 0x100 lands in two different keys.
TEST_F(RegistryStoreTest, TheDefaultViewOfTheX64MachineIsThe32BitOne) {
  {
    RegistryStore x64(file_, true);
    ASSERT_EQ(put(x64, kLM, "SOFTWARE\\VAZIDA", "RegID", RegValue::text("32")), reg::kSuccess);
    ASSERT_EQ(put(x64, kLM, "SOFTWARE\\VAZIDA", "RegID", RegValue::text("64"), 0x100),
              reg::kSuccess);
    RegKey key;
    ASSERT_EQ(x64.openKey(kLM, "SOFTWARE\\VAZIDA", kKeyRead, key), reg::kSuccess);
    // The handle's StoreKey holds the physical path chosen at open time.
    EXPECT_EQ(dynamic_cast<const StoreKey&>(*key.state()).path, "SOFTWARE\\WOW6432Node\\VAZIDA");
    EXPECT_EQ(get(x64, kLM, "SOFTWARE\\VAZIDA", "RegID"), "1:32\0"s);
    EXPECT_EQ(get(x64, kLM, "SOFTWARE\\VAZIDA", "RegID", 0x200), "1:32\0"s);
    EXPECT_EQ(get(x64, kLM, "SOFTWARE\\VAZIDA", "RegID", 0x100), "1:64\0"s);
    // Shared keys are one key in both views.
    ASSERT_EQ(
        put(x64, kLM, "SYSTEM\\CurrentControlSet\\Services\\wuauserv", "Start", RegValue::dword(4)),
        reg::kSuccess);
    // The service key under SYSTEM is shared, so a write in the default view is read back through
    // 0x100.
    EXPECT_EQ(get(x64, kLM, "SYSTEM\\CurrentControlSet\\Services\\wuauserv", "Start", 0x100),
              "4:\x04\0\0\0"s);
  }
  // The store went out of scope above, so the file holds every change.
  const std::string text = readFile(file_);
  EXPECT_NE(text.find("\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\VAZIDA]\r\n"
                      "\"RegID\"=\"32\"\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VAZIDA]\r\n\"RegID\"=\"64\"\r\n"),
            std::string::npos)
      << text;

  // A 32-bit machine has one view: its program reaches the key as named.
  RegistryStore x86(file_, false);
  // The 32-bit machine reads SOFTWARE\VAZIDA as named, which is the key the 64-bit view wrote,
  // even when 0x200 is given.
  EXPECT_EQ(get(x86, kLM, "SOFTWARE\\VAZIDA", "RegID"), "1:64\0"s);
  EXPECT_EQ(get(x86, kLM, "SOFTWARE\\VAZIDA", "RegID", 0x200), "1:64\0"s);
}

// Uninstall is redirected, so the four keys made in the default view and Only64 made with 0x100
// appear in different views.
TEST_F(RegistryStoreTest, SubkeysEnumerateAlphabeticallyInTheViewOpened) {
  const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  RegistryStore r(file_, true);
  for (const char* name : {"zeta", "Alpha", "beta", "{0A1B}"}) {
    ASSERT_EQ(put(r, kLM, uninstall + "\\" + name, "DisplayName", RegValue::text(name)),
              reg::kSuccess);
  }
  ASSERT_EQ(put(r, kLM, uninstall + "\\Only64", "DisplayName", RegValue::text("x"), 0x100),
            reg::kSuccess);
  const auto names = [&](uint32_t sam) {
    RegKey key;
    EXPECT_EQ(r.openKey(kLM, uninstall, kKeyRead | sam, key), reg::kSuccess);
    std::vector<std::string> out;
    std::string name;
    uint32_t i = 0;
    long status = reg::kSuccess;
    while ((status = r.enumKey(key, i++, 255, name)) == reg::kSuccess) out.push_back(name);
    EXPECT_EQ(status, reg::kNoMoreItems);
    return out;
  };
  // The order ignores case: "Alpha" comes before "beta", and '{' sorts after the letters.
  EXPECT_EQ(names(0), (std::vector<std::string>{"Alpha", "beta", "zeta", "{0A1B}"}));
  EXPECT_EQ(names(0x100), (std::vector<std::string>{"Only64"}));

  RegKey key;
  std::string name = "stale";
  ASSERT_EQ(r.openKey(kLM, uninstall, 0, key), reg::kSuccess);
  // The size counts the terminating NUL, as the Win32 name buffer does.
  EXPECT_EQ(r.enumKey(key, 0, 5, name), reg::kMoreData) << "\"Alpha\" and its NUL need 6";
  // A name that does not fit is not returned in part.
  EXPECT_EQ(name, "");
  EXPECT_EQ(r.enumKey(key, 0, 6, name), reg::kSuccess);
  EXPECT_EQ(r.enumKey(RegKey{}, 0, 255, name), reg::kInvalidHandle);
}

// Each value is written by one store and read by a fresh one that knows only the file, then
// compared byte for byte with its type. The cases include the default (empty) name, strings with
// and without their NUL, a multi-string, 300 and 0 binary bytes, and raw type numbers 5 and 0x100.
TEST_F(RegistryStoreTest, ValuesOfEveryTypeSurviveTheFile) {
  const std::vector<std::pair<std::string, RegValue>> values = {
      {"Text", RegValue::text("C:\\Program Files\\\"VAZIDA\"\\")},
      {"", RegValue::text("default")},
      {"Empty", RegValue::text("")},
      {"Unterminated", RegValue{reg::kSz, "FullStrin"}},
      {"Expand", RegValue{reg::kExpandSz, "%SystemRoot%\\x\0"s}},
      {"Multi", RegValue{reg::kMultiSz, "a\0b\0\0"s}},
      {"Binary", RegValue{reg::kBinary, std::string(300, '\xa5')}},
      {"NoBytes", RegValue{reg::kBinary, ""}},
      {"Dword", RegValue::dword(0x80000001)},
      {"Qword", RegValue{reg::kQword, "\x23\xfe\x53\0\0\0\0\0"s}},
      {"Type5", RegValue{5, "\0\0\0\1"s}},
      {"Type100", RegValue{0x100, "\x01"}},
  };
  {
    RegistryStore r(file_, true);
    for (const auto& [name, value] : values) {
      ASSERT_EQ(put(r, kCU, "Software\\Types", name, value), reg::kSuccess) << name;
    }
  }
  // A new store has nothing in memory, so what it reads came from the file.
  RegistryStore fresh(file_, true);
  for (const auto& [name, value] : values) {
    EXPECT_EQ(get(fresh, kCU, "Software\\Types", name),
              std::to_string(value.type) + ":" + value.data)
        << name;
  }
}

// The first spelling of a key or value name stays in the file, while later writes that differ only
// in case replace the data.
TEST_F(RegistryStoreTest, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
  RegistryStore r(file_, false);
  ASSERT_EQ(put(r, kLM, "Software\\Vazida", "RegID", RegValue::text("1")), reg::kSuccess);
  ASSERT_EQ(put(r, kLM, "SOFTWARE\\VAZIDA\\Sub", "regid", RegValue::text("2")), reg::kSuccess);
  ASSERT_EQ(put(r, kLM, "software\\vazida", "REGID", RegValue::text("3")), reg::kSuccess);
  EXPECT_EQ(get(r, kLM, "SOFTWARE\\VAZIDA", "regId"), "1:3\0"s);
  RegKey key;
  ASSERT_EQ(r.openKey(kLM, "sOfTwArE\\vAzIdA\\sUb", 0, key), reg::kSuccess);
  // The implied parent "Software" gets a key line of its own, and "Sub", created under
  // "SOFTWARE\VAZIDA", sits under the first spelling.
  EXPECT_EQ(readFile(file_),
            "REGEDIT4\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\Vazida]\r\n\"RegID\"=\"3\"\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\Vazida\\Sub]\r\n\"regid\"=\"2\"\r\n"
            "\r\n");
}

TEST_F(RegistryStoreTest, AMissingFileIsAnEmptyRegistryThatTheFirstChangeCreates) {
  RegistryStore r(file_, true);
  // Nothing exists yet, so the key is not found.
  EXPECT_EQ(get(r, kLM, "SOFTWARE\\VAZIDA", "RegID"), "status 2");
  RegKey key;
  ASSERT_EQ(r.openKey(kLM, "", 0, key), reg::kSuccess);  // a hive is always there
  // Neither the read nor the root open creates the file.
  EXPECT_TRUE(folder().empty());
  ASSERT_EQ(put(r, kCU, "Software\\V", "a", RegValue::dword(1)), reg::kSuccess);
  EXPECT_EQ(folder(), std::vector<std::string>{"registry.reg"});
  EXPECT_EQ(readFile(file_),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\V]\r\n\"a\"=dword:00000001\r\n\r\n");

  RegistryStore nowhere(dir_ + "/no-such-folder/registry.reg", true);
  // When the folder is missing, the first change cannot write and returns kRegistryIoFailed.
  EXPECT_EQ(put(nowhere, kCU, "Software\\V", "a", RegValue::dword(1)), reg::kRegistryIoFailed);
}

struct UnreadableRow {
  const char* name;
  std::string bytes;
};

// Each kind of unreadable contents reads as an empty registry, every change fails with
// kRegistryCorrupt, and neither the file nor the folder changes. Once the file is replaced by
// valid text, the same store reads and writes it again.
TEST_F(RegistryStoreTest, AnUnreadableFileReadsAsEmptyAndIsNeverOverwritten) {
  const std::string body = "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VAZIDA]\r\n\"RegID\"=\"1\"\r\n";
  // The UTF-16 row with a BOM ends on an odd byte; the last row is UTF-16 text without a BOM.
  const UnreadableRow rows[] = {
      {"unknown header", "REGEDIT5" + body},
      {"binary junk", "REGEDIT4" + body + "\0\0\0\x7f\x45\x4c\x46"s},
      {"zero-filled", std::string(4096, '\0')},
      {"truncated UTF-16", "\xFF\xFE" + ansiToUtf16le("REGEDIT4" + body) + "\x0d"},
      {"UTF-16 without BOM", ansiToUtf16le("Windows Registry Editor Version 5.00" + body)},
  };
  for (const UnreadableRow& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile(file_, row.bytes);
    RegistryStore r(file_, false);
    EXPECT_EQ(get(r, kLM, "SOFTWARE\\VAZIDA", "RegID"), "status 2");
    RegKey root;
    // A hive always opens, which gives setValue and deleteValue a handle to fail on.
    ASSERT_EQ(r.openKey(kLM, "", 0, root), reg::kSuccess);
    RegKey key;
    EXPECT_EQ(r.createKey(kLM, "SOFTWARE\\VAZIDA", 0, key), reg::kRegistryCorrupt);
    EXPECT_FALSE(key.isOpen());
    EXPECT_EQ(r.setValue(root, "x", RegValue::dword(1)), reg::kRegistryCorrupt);
    EXPECT_EQ(r.deleteValue(root, "x"), reg::kRegistryCorrupt);
    EXPECT_EQ(readFile(file_), row.bytes);
    // No backup is made for a file the store refuses to write.
    EXPECT_EQ(folder(), std::vector<std::string>{"registry.reg"});

    // Mended, the file is read and written again.
    replaceFile(file_, "REGEDIT4" + body);
    EXPECT_EQ(get(r, kLM, "SOFTWARE\\VAZIDA", "RegID"), "1:1\0"s);
    EXPECT_EQ(put(r, kLM, "SOFTWARE\\VAZIDA", "Other", RegValue::dword(2)), reg::kSuccess);
  }
}

// A file with lines the store does not keep (a comment, a dword with too many digits, an
// HKEY_USERS key) is copied to .bak before its first rewrite. A value set to what it already holds
// writes nothing at all.
TEST_F(RegistryStoreTest, TheFirstRewriteOfAFileWithIgnoredLinesKeepsTheOriginal) {
  const std::string original =
      "Windows Registry Editor Version 5.00\r\n"
      "; set up by hand\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VAZIDA]\r\n"
      "\"RegID\"=\"7\"\r\n"
      "\"Typo\"=dword:1234567890\r\n"
      "[HKEY_USERS\\.DEFAULT\\Software]\r\n"
      "\"Kept\"=\"only in the backup\"\r\n";
  writeFile(file_, original);
  RegistryStore r(file_, false);
  // Setting what is there already changes nothing, so nothing is rewritten.
  ASSERT_EQ(put(r, kLM, "SOFTWARE\\VAZIDA", "RegID", RegValue::text("7")), reg::kSuccess);
  EXPECT_EQ(readFile(file_), original);
  EXPECT_EQ(folder(), std::vector<std::string>{"registry.reg"});

  ASSERT_EQ(put(r, kLM, "SOFTWARE\\VAZIDA", "SiteID", RegValue::text("9")), reg::kSuccess);
  // The rewrite writes a REGEDIT4 header, adds the implied SOFTWARE key and drops Typo, the
  // comment and HKEY_USERS, as the expected text shows.
  EXPECT_EQ(folder(), (std::vector<std::string>{"registry.reg", "registry.reg.bak"}));
  EXPECT_EQ(readFile(file_ + ".bak"), original);
  EXPECT_EQ(readFile(file_),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VAZIDA]\r\n\"RegID\"=\"7\"\r\n\"SiteID\"=\"9\"\r\n"
            "\r\n");

  // Our own file loses nothing when rewritten: no second backup.
  std::filesystem::remove(file_ + ".bak");
  // A file the store wrote itself is rewritten by this store or another without a new backup.
  ASSERT_EQ(put(r, kLM, "SOFTWARE\\VAZIDA", "MemberID", RegValue::text("3")), reg::kSuccess);
  RegistryStore other(file_, false);
  ASSERT_EQ(put(other, kLM, "SOFTWARE\\VAZIDA", "Type", RegValue::text("1")), reg::kSuccess);
  EXPECT_EQ(folder(), std::vector<std::string>{"registry.reg"});
}

// A store rereads the file whenever it has changed since its last read, so even a handle opened
// earlier sees another store's writes.
TEST_F(RegistryStoreTest, ReadsSeeWhatOtherProcessesChanged) {
  RegistryStore mine(file_, false);
  RegistryStore theirs(file_, false);
  ASSERT_EQ(put(mine, kLM, "SOFTWARE\\VAZIDA", "RegID", RegValue::text("1")), reg::kSuccess);
  RegKey key;
  ASSERT_EQ(mine.openKey(kLM, "SOFTWARE\\VAZIDA", 0, key), reg::kSuccess);
  EXPECT_EQ(get(theirs, kLM, "SOFTWARE\\VAZIDA", "RegID"), "1:1\0"s);

  ASSERT_EQ(put(theirs, kLM, "SOFTWARE\\VAZIDA", "RegID", RegValue::text("2")), reg::kSuccess);
  RegValue v;
  ASSERT_EQ(mine.queryValue(key, "RegID", v), reg::kSuccess);
  EXPECT_EQ(v.data, "2\0"s);

  // An editor that writes the file in place, same size: the time stamp tells.
  std::string text = readFile(file_);
  text.replace(text.find("\"2\""), 3, "\"3\"");
  writeFile(file_, text);
  // The edit kept the size, so only a modification time later than the write reveals it.
  const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), later, 0), 0);
  ASSERT_EQ(mine.queryValue(key, "RegID", v), reg::kSuccess);
  EXPECT_EQ(v.data, "3\0"s);

  // The key of an open handle deleted by someone else.
  writeFile(file_, "REGEDIT4\r\n");
  EXPECT_EQ(mine.queryValue(key, "RegID", v), reg::kKeyDeleted);
  EXPECT_EQ(mine.setValue(key, "RegID", RegValue::text("4")), reg::kKeyDeleted);
  // The failed setValue neither recreates the key nor rewrites the file.
  EXPECT_EQ(readFile(file_), "REGEDIT4\r\n");
}

// An unreadable file makes the agent look uninstalled: the reason goes to stderr, once. A named
// pipe is refused at once, never waited on (a hang is ended by the test's time-out).
TEST_F(RegistryStoreTest, AnUnreadableFileIsNamedOnceOnStderr) {
  struct Row {
    const char* name;
    bool pipe;
    // The status createKey must give: kRegistryCorrupt for junk contents, kAccessDenied for the
    // pipe.
    long createStatus;
  };
  const Row rows[] = {
      {"binary junk", false, reg::kRegistryCorrupt},
      {"a named pipe", true, reg::kAccessDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(file_);
    if (row.pipe) {
      // With no writer, opening the FIFO for reading could block.
      ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    } else {
      writeFile(file_, std::string("\x00\xff\x01garbage\x80", 11));
    }
    ::testing::internal::CaptureStderr();
    {
      RegistryStore r(file_, true);
      RegKey key;
      EXPECT_EQ(r.openKey(kLM, "SOFTWARE\\VAZIDA", 0, key), reg::kFileNotFound);
      EXPECT_EQ(r.openKey(kLM, "SOFTWARE\\VAZIDA", 0, key), reg::kFileNotFound);
      EXPECT_EQ(r.createKey(kLM, "SOFTWARE\\VAZIDA", 0, key), row.createStatus);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Two failed opens and one failed create together print exactly one line, and that line names
    // the file.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(file_), std::string::npos) << err;
  }
}

// Both stores have read the empty file before either writes, yet neither write loses the other's.
// A key opened through a is used with b, and each change is made against the file's current
// contents.
TEST_F(RegistryStoreTest, TwoStoresChangingTheFileLoseNothing) {
  RegistryStore a(file_, true);
  RegistryStore b(file_, true);
  // Both have read the file before either changes it.
  EXPECT_EQ(get(a, kLM, "SOFTWARE\\VAZIDA", "x"), "status 2");
  EXPECT_EQ(get(b, kLM, "SOFTWARE\\VAZIDA", "y"), "status 2");
  ASSERT_EQ(put(a, kLM, "SOFTWARE\\VAZIDA", "x", RegValue::text("from a")), reg::kSuccess);
  ASSERT_EQ(put(b, kLM, "SOFTWARE\\VAZIDA", "y", RegValue::text("from b")), reg::kSuccess);
  RegKey key;
  ASSERT_EQ(a.openKey(kLM, "SOFTWARE\\VAZIDA", 0, key), reg::kSuccess);
  ASSERT_EQ(b.deleteValue(key, "x"), reg::kSuccess);
  ASSERT_EQ(a.setValue(key, "z", RegValue::dword(3)), reg::kSuccess);

  RegistryStore c(file_, true);
  EXPECT_EQ(get(c, kLM, "SOFTWARE\\VAZIDA", "x"), "status 2");
  EXPECT_EQ(get(c, kLM, "SOFTWARE\\VAZIDA", "y"), "1:from b\0"s);
  EXPECT_EQ(get(c, kLM, "SOFTWARE\\VAZIDA", "z"), "4:\x03\0\0\0"s);
}

TEST_F(RegistryStoreTest, NoCallLeavesTheFileLocked) {
  // A non-blocking exclusive flock on a descriptor of its own succeeds only if no other open of
  // the file holds a lock, including one made by the store in this process.
  auto unlocked = [this] {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool isFree = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return isFree;
  };
  RegistryStore r(file_, false);
  // The file appears under the first change, so it is read under the lock; the change fails.
  const RegKey gone(std::make_unique<StoreKey>(kLM, "SOFTWARE\\Gone"));
  // The first change runs on a file that does not exist yet; it fails because the key is absent,
  // and it must still release the lock.
  EXPECT_EQ(r.setValue(gone, "x", RegValue::dword(1)), reg::kKeyDeleted);
  ASSERT_TRUE(unlocked());
  ASSERT_EQ(put(r, kLM, "SOFTWARE\\VAZIDA", "x", RegValue::dword(1)), reg::kSuccess);
  ASSERT_TRUE(unlocked());
  // Junk contents make the next change fail with kRegistryCorrupt, and the lock must still be
  // released.
  writeFile(file_, "junk");
  RegKey root;
  ASSERT_EQ(r.openKey(kLM, "", 0, root), reg::kSuccess);
  EXPECT_EQ(r.setValue(root, "x", RegValue::dword(1)), reg::kRegistryCorrupt);
  ASSERT_TRUE(unlocked());
}

// A process that holds the lock and never lets go costs a change its bounded wait (none here)
// and error 32, nothing more: reads go on, and changes work again once it lets go.
TEST_F(RegistryStoreTest, ALockNeverReleasedFailsTheChangeWithSharingViolation) {
  // A zero wait makes the change fail at once while the lock is held.
  RegistryStore r(file_, false, std::chrono::milliseconds{0});
  ASSERT_EQ(put(r, kLM, "SOFTWARE\\VAZIDA", "x", RegValue::dword(1)), reg::kSuccess);
  const std::string before = readFile(file_);
  const int holder = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // The exclusive flock held here blocks every change the store attempts.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  // 32 is the sharing-violation code the test name refers to.
  EXPECT_EQ(put(r, kLM, "SOFTWARE\\VAZIDA", "x", RegValue::dword(2)), 32);
  RegKey key;
  EXPECT_EQ(r.createKey(kLM, "SOFTWARE\\Other", 0, key), 32);
  // Reads still succeed while the lock is held, and return the last saved value.
  EXPECT_EQ(get(r, kLM, "SOFTWARE\\VAZIDA", "x"), "4:\x01\0\0\0"s);
  EXPECT_EQ(readFile(file_), before);

  ::close(holder);
  EXPECT_EQ(put(r, kLM, "SOFTWARE\\VAZIDA", "x", RegValue::dword(2)), reg::kSuccess);
  EXPECT_EQ(get(r, kLM, "SOFTWARE\\VAZIDA", "x"), "4:\x02\0\0\0"s);
}

// Four forked children each make 50 changes, each one a separate put, to their own subkey and to
// the shared VAZIDA key. The parent then finds all 200 values and no file left besides the
// registry.
TEST_F(RegistryStoreTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kValues = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(120);  // a child caught in a lock ends and fails the test instead of hanging it
      RegistryStore r(file_, true);
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        const std::string key = "SOFTWARE\\VAZIDA\\P" + std::to_string(p);
        // Each put that returns a nonzero status counts as a failure, and any failure gives the
        // child exit code 1.
        failures += put(r, kLM, key, "v" + std::to_string(i), RegValue::dword(i)) != 0;
        failures +=
            put(r, kLM, "SOFTWARE\\VAZIDA", "p" + std::to_string(p) + "-" + std::to_string(i),
                RegValue::text("x")) != 0;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryStore r(file_, true);
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kValues; ++i) {
      const std::string key = "SOFTWARE\\VAZIDA\\P" + std::to_string(p);
      EXPECT_EQ(get(r, kLM, key, "v" + std::to_string(i)),
                "4:"s + static_cast<char>(i) + "\0\0\0"s);
      EXPECT_EQ(get(r, kLM, "SOFTWARE\\VAZIDA", "p" + std::to_string(p) + "-" + std::to_string(i)),
                "1:x\0"s);
    }
  }
  EXPECT_EQ(folder(), std::vector<std::string>{"registry.reg"});
}

// --- Large and hostile machines -------------------------------------------------------------

// A registry imported from a real machine can hold a key with as many subkeys: each is found
// through the index and the enumeration order is sorted once, so reading, enumerating, changing
// and saving it stays linear (a lookup that scans the siblings, or a sort for each index, makes
// this test outlast its time-out). Saved, the file is the same but for the change.
TEST_F(RegistryStoreTest, AKeyWithAHundredThousandSubkeysIsReadChangedAndSavedWhole) {
  constexpr int kSubkeys = 100000;
  const auto registry = [&](const std::string& changed, const std::string& added) {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n";
    text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big]\r\n";
    // Not in alphabetical order: the file's order is kept.
    for (int i = 0; i < kSubkeys; ++i) {
      // 7919 is odd and not a multiple of 5, so it shares no factor with 100000 and i*7919 mod
      // 100000 names each of K0..K99999 exactly once. For example, i=1 gives K7919.
      const std::string name = "K" + std::to_string((i * 7919) % kSubkeys);
      text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big\\" + name + "]\r\n";
      // K50000's value is the changed argument, so registry("K50000", "") is the starting file and
      // registry("changed", "Added") is the expected file after the two changes.
      text += "\"v\"=\"" + (name == "K50000" ? changed : name) + "\"\r\n";
    }
    // A key created later is expected at the end of the file, after all the keys that were already
    // there.
    if (!added.empty()) text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big\\" + added + "]\r\n";
    return text + "\r\n";
  };
  writeFile(file_, registry("K50000", ""));
  RegistryStore r(file_, false);
  // Key names are looked up without regard to case.
  EXPECT_EQ(get(r, kLM, "software\\big\\k99999", "v"), "1:K99999\0"s);
  RegKey big;
  ASSERT_EQ(r.openKey(kLM, "SOFTWARE\\Big", 0, big), reg::kSuccess);
  std::vector<std::string> names;
  std::string name;
  while (r.enumKey(big, static_cast<uint32_t>(names.size()), 255, name) == reg::kSuccess) {
    names.push_back(name);
  }
  ASSERT_EQ(names.size(), static_cast<size_t>(kSubkeys));
  EXPECT_EQ(names.front(), "K0");
  EXPECT_EQ(names.back(), "K99999");
  // Every name is "K" followed by digits, so a plain byte comparison can check the order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // "k50000" and "V" match the existing names without regard to case, so the file keeps "K50000"
  // and "v" and only the data changes.
  ASSERT_EQ(put(r, kLM, "SOFTWARE\\Big\\k50000", "V", RegValue::text("changed")), reg::kSuccess);
  RegKey added;
  ASSERT_EQ(r.createKey(kLM, "SOFTWARE\\Big\\Added", 0, added), reg::kSuccess);
  EXPECT_EQ(readFile(file_), registry("changed", "Added"));
  EXPECT_EQ(folder(), std::vector<std::string>{"registry.reg"});
}

// Windows keeps keys at most 512 levels deep with names of at most 255 characters. Deeper keys
// in the file stay out of the tree (and in the backup); they used to overflow the stack when
// written or destroyed, and each implied parent became a key line of its own.
TEST_F(RegistryStoreTest, KeysBeyondWindowsLimitsStayOutOfTheTreeAndInTheBackup) {
  // depth copies of name joined by backslashes: nested(3, "a") is "a\a\a".
  const auto nested = [](size_t depth, const std::string& name) {
    std::string path = name;
    for (size_t i = 1; i < depth; ++i) path += "\\" + name;
    return path;
  };
  const std::string deepest = nested(500, "a");
  // Only the 500-level chain is within the limits; the 600- and 100000-level keys and the
  // 256-character name are refused.
  const std::string original = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + deepest +
                               "]\r\n\"v\"=\"kept\"\r\n"
                               "\r\n[HKEY_CURRENT_USER\\" +
                               nested(600, "b") +
                               "]\r\n\"v\"=\"too deep\"\r\n"
                               "\r\n[HKEY_CURRENT_USER\\" +
                               nested(100000, "c") +
                               "]\r\n\"v\"=\"far too deep\"\r\n"
                               "\r\n[HKEY_CURRENT_USER\\" +
                               std::string(256, 'n') + "]\r\n\"v\"=\"name too long\"\r\n";
  writeFile(file_, original);
  RegistryStore r(file_, false);
  EXPECT_EQ(get(r, kCU, deepest, "v"), "1:kept\0"s);
  EXPECT_EQ(get(r, kCU, nested(600, "b"), "v"), "status 2");
  // Refused keys create no implied parents either, so neither "b" nor "c" exists.
  EXPECT_EQ(get(r, kCU, "b", "v"), "status 2");
  EXPECT_EQ(get(r, kCU, "c", "v"), "status 2");
  RegKey key;
  // 513 levels and a 256-character name are refused on create too.
  EXPECT_EQ(r.createKey(kCU, nested(513, "d"), 0, key), reg::kInvalidParameter);
  EXPECT_EQ(r.createKey(kCU, "Software\\" + std::string(256, 'n'), 0, key), reg::kInvalidParameter);
  // The refused create made no part of its path.
  EXPECT_EQ(r.openKey(kCU, "d", 0, key), reg::kFileNotFound);

  // This first rewrite drops the refused keys, so the original is kept as .bak.
  ASSERT_EQ(put(r, kCU, deepest, "w", RegValue::dword(1)), reg::kSuccess);
  EXPECT_EQ(folder(), (std::vector<std::string>{"registry.reg", "registry.reg.bak"}));
  EXPECT_EQ(readFile(file_ + ".bak"), original);
  // One line for each key of the kept chain, and none for what was refused.
  const std::string saved = readFile(file_);
  size_t keyLines = 0;
  // Each key line is preceded by "\r\n", so counting "\r\n[" counts the key lines.
  for (size_t at = saved.find("\r\n["); at != std::string::npos; at = saved.find("\r\n[", at + 1)) {
    ++keyLines;
  }
  // a, a\a, and so on down to the 500th level: one line for each.
  EXPECT_EQ(keyLines, 500u);
  // A new store reads the rewritten file and finds the old value and the new one.
  RegistryStore again(file_, false);
  EXPECT_EQ(get(again, kCU, deepest, "v"), "1:kept\0"s);
  EXPECT_EQ(get(again, kCU, deepest, "w"), "4:\x01\0\0\0"s);
}

}  // namespace
}  // namespace zv
