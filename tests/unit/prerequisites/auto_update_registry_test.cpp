// The Automatic Updates values: which systems get which, through which registry view, what the
// writers log, and that nothing is written where the policy or the registry says no.
#include "prerequisites/auto_update_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;
using Record = std::vector<std::string>;

// The fixed key paths the writers are expected to use. kSecurityCenter32 is the physical
// WOW6432Node copy that the program's own view reaches.
const char kAutoUpdate[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update";
const char kSecurityCenter[] = "SOFTWARE\\Microsoft\\Security Center";
const char kSecurityCenter32[] = "SOFTWARE\\WOW6432Node\\Microsoft\\Security Center";
const char kWuService[] = "SYSTEM\\CurrentControlSet\\Services\\wuauserv";
const char kExplorer[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
// The separator line that SetRegDwordValue64 logs before and after its work; the own-view writer
// logs no separator.
const std::string kRule(59, '=');
// Every write on the refusing registry returns this code, and it shows up as "(5)" in the "Value
// Not Written" message.
constexpr long kAccessDenied = 5;

std::string readHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The emulated registry's backing file on the host. Comparing its text before and after a call
// proves that nothing was written, not even the same value again.
std::string registryFile(TempMachine& m) { return readHost(m.root() + "/registry.reg"); }

// The DWORD at a key as `sam` sees it; nullopt when the key or value is missing or not a DWORD.
std::optional<uint32_t> dwordAt(Registry& registry, const std::string& path,
                                const std::string& name, uint32_t sam = reg::kWow64_64Key) {
  RegKey key;
  RegValue value;
  if (registry.openKey(Hive::LocalMachine, path, sam, key) != reg::kSuccess ||
      registry.queryValue(key, name, value) != reg::kSuccess || value.type != reg::kDword ||
      value.data.size() != 4) {
    return std::nullopt;
  }
  uint32_t v = 0;
  // DWORD data is little-endian: data[0] is the lowest byte, so the loop starts from data[3]. For
  // example, the bytes 07 00 00 00 give 7.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(value.data[i]);
  return v;
}

void putValue(TempMachine& m, Hive hive, const std::string& path, uint32_t sam,
              const std::string& name, const RegValue& value) {
  RegKey key;
  // A failed ASSERT here returns only from this helper, and the calling test goes on with its
  // setup incomplete.
  ASSERT_EQ(m.os().registry().createKey(hive, path, sam, key), reg::kSuccess);
  ASSERT_EQ(m.os().registry().setValue(key, name, value), reg::kSuccess);
}

// The current user's DisableRegistryTools=1 policy. With it set, both AutoUpdateReg and
// AutoUpdateActionCenter refuse to write, as the last test checks.
void disableRegistryTools(TempMachine& m) {
  putValue(m, Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
           0, "DisableRegistryTools", RegValue::dword(1));
}

Record info(const char* procedure, const std::string& message, const std::string& v1 = "",
            const std::string& v2 = "", const std::string& v3 = "") {
  // The seven fields of a log record. The defaults pad unused values with empty strings so the
  // result compares equal to the entries from logRecords.
  return {"ModMain", procedure, "INFO", message, v1, v2, v3};
}

// What the writers log around the outcome.
std::vector<Record> writerLog(bool sixtyFour, const std::string& name, const std::string& key,
                              const std::string& value, const std::vector<Record>& outcome) {
  // Builds the expected log in order. The 64-bit writer frames its records with separators and
  // logs no success line; the own-view writer ends with the success line. For example, a 64-bit
  // call with one outcome record gives rule, Modifying, outcome, rule, which is four records.
  const char* procedure = sixtyFour ? "SetRegDwordValue64" : "SetRegDwordValue";
  std::vector<Record> log;
  if (sixtyFour) log.push_back(info(procedure, kRule));
  log.push_back(info(procedure, "Modifying Registry Values", name, key, value));
  log.insert(log.end(), outcome.begin(), outcome.end());
  if (!sixtyFour) {
    log.push_back(info(procedure, "Successfully modified Registry Values", name, key, value));
  }
  if (sixtyFour) log.push_back(info(procedure, kRule));
  return log;
}

TEST(SetRegDwordValue, EnsuresTheValueAndLogsWhatItFound) {
  enum class Found { Missing, Text, Same, Other };
  struct Row {
    const char* name;
    bool sixtyFour;
    Found found;
  };
  const Row rows[] = {
      {"64-bit view, missing value is created", true, Found::Missing},
      {"64-bit view, text value becomes a DWORD", true, Found::Text},
      {"64-bit view, same DWORD is left alone", true, Found::Same},
      {"64-bit view, other DWORD is updated", true, Found::Other},
      {"own view, missing value is created", false, Found::Missing},
      {"own view, text value becomes a DWORD", false, Found::Text},
      {"own view, same DWORD is left alone", false, Found::Same},
      {"own view, other DWORD is updated", false, Found::Other},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    // A shared key: both views write the same physical value.
    const std::string key = kWuService;
    const char* procedure = row.sixtyFour ? "SetRegDwordValue64" : "SetRegDwordValue";
    // A REG_SZ "7" is not accepted as the DWORD 7: it is reported as corrupted and rewritten as a
    // DWORD.
    if (row.found == Found::Text) putValue(m, Hive::LocalMachine, key, 0, "V", RegValue::text("7"));
    if (row.found == Found::Same) putValue(m, Hive::LocalMachine, key, 0, "V", RegValue::dword(7));
    if (row.found == Found::Other) putValue(m, Hive::LocalMachine, key, 0, "V", RegValue::dword(1));
    const std::string before = registryFile(m);

    if (row.sixtyFour) {
      SetRegDwordValue64(m.run(), "V", 7, key);
    } else {
      SetRegDwordValue(m.run(), "V", 7, key);
    }

    std::vector<Record> outcome;
    switch (row.found) {
      case Found::Missing:
      case Found::Text:
        if (row.sixtyFour) {
          // Only the 64-bit writer logs the query result: "2" when the value is missing and "0"
          // when a text value was found. The last error is read after the call, so the expectation
          // matches whatever the writer left.
          outcome.push_back(info(procedure, "lresult", row.found == Found::Missing ? "2" : "0",
                                 "ErrLastError", std::to_string(m.os().lastError())));
        }
        outcome.push_back(info(procedure, "REGISTRY VALUE IS CORRUPTED", key));
        outcome.push_back(info(procedure, "REGISTRY VALUE TURNED OFF ", "V", key));
        break;
      case Found::Same:
        outcome.push_back(info(procedure, "REGISTRY VALUE ALREADY UPDATED ", "V", key));
        break;
      case Found::Other:
        outcome.push_back(info(procedure, "UPDATED REGISTRY VALUE", "V", key));
        break;
    }
    EXPECT_EQ(m.logRecords(), writerLog(row.sixtyFour, "V", key, "7", outcome));
    EXPECT_EQ(dwordAt(m.os().registry(), key, "V"), 7u);
    if (row.found == Found::Same) {
      // An equal DWORD causes no write at all, so the backing file is byte-for-byte unchanged.
      EXPECT_EQ(registryFile(m), before);
    }
  }
}

TEST(SetRegDwordValue, ReportsAMissingKeyAndCreatesNone) {
  struct Row {
    const char* name;
    bool sixtyFour;
    const char* key;
  };
  const Row rows[] = {
      {"64-bit view", true, "SOFTWARE\\VAZIDA\\Missing"},
      {"own view", false, "SOFTWARE\\VAZIDA\\Missing"},
      // The Automatic Updates key exists only in the 64-bit view of a new machine.
      {"own view of a key only the 64-bit view has", false, kAutoUpdate},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    const std::string before = registryFile(m);
    const char* procedure = row.sixtyFour ? "SetRegDwordValue64" : "SetRegDwordValue";

    if (row.sixtyFour) {
      SetRegDwordValue64(m.run(), "AUOptions", 1, row.key);
    } else {
      SetRegDwordValue(m.run(), "AUOptions", 1, row.key);
    }

    std::vector<Record> expected;
    if (row.sixtyFour) expected.push_back(info(procedure, kRule));
    expected.push_back(info(procedure, "Modifying Registry Values", "AUOptions", row.key, "1"));
    // A missing key is logged as an ERROR under ModAutoUpdService, with "Key Not Found" and the
    // key and value names. The unchanged registry file proves the writer did not create the key.
    expected.push_back({"ModAutoUpdService", procedure, "ERROR", "Modifying Registry - AUOptions",
                        "lResult",
                        std::string(procedure) + ": Key Not Found, " + row.key + " : AUOptions",
                        std::to_string(m.os().lastError())});
    EXPECT_EQ(m.logRecords(), expected);
    EXPECT_EQ(registryFile(m), before);
  }
}

// The machine's registry, except that every write is refused.
class RefusingRegistry : public Registry {
 public:
  explicit RefusingRegistry(Registry& real) : real_(real) {}
  long openKey(Hive hive, const std::string& path, uint32_t sam, RegKey& out) override {
    return real_.openKey(hive, path, sam, out);
  }
  long createKey(Hive, const std::string&, uint32_t, RegKey&) override { return kAccessDenied; }
  long queryValue(const RegKey& key, const std::string& name, RegValue& out) override {
    return real_.queryValue(key, name, out);
  }
  long setValue(const RegKey&, const std::string&, const RegValue&) override {
    return kAccessDenied;
  }
  long deleteValue(const RegKey&, const std::string&) override { return kAccessDenied; }
  long enumKey(const RegKey& key, uint32_t index, uint32_t size, std::string& name) override {
    return real_.enumKey(key, index, size, name);
  }
  long enumValue(const RegKey& key, uint32_t index, std::string& name, RegValue& value) override {
    return real_.enumValue(key, index, name, value);
  }
  long deleteKey(Hive, const std::string&, uint32_t) override { return kAccessDenied; }

 private:
  Registry& real_;
};

// Forwards everything to the real platform except registry(), which returns the refusing wrapper
// built over the real registry.
class RefusingPlatform : public Platform {
 public:
  explicit RefusingPlatform(Platform& real) : real_(real), registry_(real.registry()) {}
  Files& files() override { return real_.files(); }
  Registry& registry() override { return registry_; }
  Profiles& profiles() override { return real_.profiles(); }
  Clock& clock() override { return real_.clock(); }
  SystemInfo& system() override { return real_.system(); }
  Processes& processes() override { return real_.processes(); }
  Services& services() override { return real_.services(); }
  ConfigCipher& configCipher() override { return real_.configCipher(); }
  Components& components() override { return real_.components(); }
  std::string programFolder() override { return real_.programFolder(); }
  std::string imageName() override { return real_.imageName(); }
  std::string commandLine() override { return real_.commandLine(); }
  ProgramVersion version() override { return real_.version(); }
  std::string shortPath(const std::string& path) override { return real_.shortPath(path); }
  int lastError() override { return real_.lastError(); }
  void setLastError(int code) override { real_.setLastError(code); }

 private:
  Platform& real_;
  // registry_ is declared after real_, so it is constructed second. Its initializer uses the
  // constructor argument and not the member.
  RefusingRegistry registry_;
};

TEST(SetRegDwordValue, ReportsARefusedWriteAsAnError) {
  struct Row {
    const char* name;
    bool sixtyFour;
    bool valueExists;
  };
  const Row rows[] = {
      {"64-bit view, missing value", true, false},
      {"64-bit view, other DWORD", true, true},
      {"own view, missing value", false, false},
      {"own view, other DWORD", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    if (row.valueExists) putValue(m, Hive::LocalMachine, kWuService, 0, "V", RegValue::dword(3));
    RefusingPlatform refusing(m.os());
    zv::Run run(refusing);
    // The Run on the refusing platform must share the machine's log path; otherwise its records
    // would not appear in m.logRecords().
    run.state.LogFilePath = m.run().state.LogFilePath;
    const char* procedure = row.sixtyFour ? "SetRegDwordValue64" : "SetRegDwordValue";

    if (row.sixtyFour) {
      SetRegDwordValue64(run, "V", 2, kWuService);
    } else {
      SetRegDwordValue(run, "V", 2, kWuService);
    }

    const std::vector<Record> records = m.logRecords();
    ASSERT_FALSE(records.empty());
    const Record expected{
        "ModAutoUpdService",
        procedure,
        "ERROR",
        "Modifying Registry - V",
        "lResult",
        std::string(procedure) + ": Value Not Written (5), " + kWuService + " : V",
        std::to_string(m.os().lastError())};
    // The refused write must be the last record, and no success-style message may appear anywhere,
    // whether or not the value existed before.
    EXPECT_EQ(records.back(), expected);
    for (const Record& r : records) {
      EXPECT_NE(r[3], "REGISTRY VALUE TURNED OFF ");
      EXPECT_NE(r[3], "UPDATED REGISTRY VALUE");
      EXPECT_NE(r[3], "Successfully modified Registry Values");
    }
  }
}

TEST(AutoUpdateReg, TurnsTheScheduleOffAndTheServiceOnThroughTheRightViews) {
  struct Row {
    const char* name;
    const char* osName;
    bool silencesSecurityCenter;
  };
  // Only the XP and Vista names lead to the Security Center notification value; the Vista row
  // checks that the name is matched regardless of letter case. The later Windows names and the
  // empty name leave it unset.
  const Row rows[] = {
      {"XP", "Microsoft Windows XP Professional", true},
      {"Vista in mixed case", "Windows Vista (TM) Business", true},
      {"2008 R2", "Windows Server 2008 R2 Enterprise", false},
      {"10", "Windows 10 Pro", false},
      {"no name", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    m.run().state.OSName = row.osName;

    AutoUpdateReg(m.run());

    const RunState& s = m.run().state;
    EXPECT_EQ(s.AutoUpdateKey, kAutoUpdate);
    EXPECT_EQ(s.SecurityCenterKey, kSecurityCenter);
    EXPECT_EQ(s.WuServiceKey, kWuService);
    Registry& registry = m.os().registry();
    // The schedule is the 64-bit client's: no 32-bit copy of the key appears.
    EXPECT_EQ(dwordAt(registry, kAutoUpdate, "AUOptions"), 1u);
    RegKey key;
    EXPECT_EQ(registry.openKey(Hive::LocalMachine, kAutoUpdate, reg::kWow64_32Key, key),
              reg::kFileNotFound);
    // The service key is shared by both views.
    EXPECT_EQ(dwordAt(registry, kWuService, "Start", reg::kWow64_64Key), 2u);
    EXPECT_EQ(dwordAt(registry, kWuService, "Start", reg::kWow64_32Key), 2u);
    // The program's own view of the Security Center key is the WOW6432Node copy.
    EXPECT_EQ(dwordAt(registry, kSecurityCenter32, "UpdatesDisableNotify"),
              row.silencesSecurityCenter ? std::optional<uint32_t>(1) : std::nullopt);
    EXPECT_EQ(dwordAt(registry, kSecurityCenter, "UpdatesDisableNotify"), std::nullopt);

    // r[2] == "ERROR" adds 1 or 0 per record, so this counts error records; none are allowed on
    // any row.
    int errors = 0;
    for (const Record& r : m.logRecords()) errors += r[2] == "ERROR";
    EXPECT_EQ(errors, 0);
  }
}

TEST(AutoUpdateReg, LeavesAServiceAlreadyOnAutomaticStartUntouched) {
  TempMachine m;
  putValue(m, Hive::LocalMachine, kWuService, 0, "Start", RegValue::dword(2));
  putValue(m, Hive::LocalMachine, kAutoUpdate, reg::kWow64_64Key, "AUOptions", RegValue::dword(1));
  const std::string before = registryFile(m);

  AutoUpdateReg(m.run());

  EXPECT_EQ(registryFile(m), before);
  const std::vector<Record> records = m.logRecords();
  // With both values already correct the log holds seven records: the framed 64-bit writer gives
  // four (rule, Modifying, outcome, rule) and the own-view writer gives three (Modifying, outcome,
  // success). That places the two outcomes at indexes 2 and 5. No Security Center record appears
  // for the default OS name.
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[2], info("SetRegDwordValue64", "REGISTRY VALUE ALREADY UPDATED ", "AUOptions",
                             kAutoUpdate));
  EXPECT_EQ(records[5],
            info("SetRegDwordValue", "REGISTRY VALUE ALREADY UPDATED ", "Start", kWuService));
}

TEST(AutoUpdateReg, WritesTheOneViewOfAThirtyTwoBitMachine) {
  TempMachine m;
  const std::string ini = m.root() + "/machine.ini";
  std::string text = readHost(ini);
  // The machine description is rewritten to x86, replacing exactly the 16 characters of
  // "Architecture=x64". A second platform is then built over the same machine root, so without
  // WOW64 its writes land at the plain paths.
  text.replace(text.find("Architecture=x64"), 16, "Architecture=x86");
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
  PlatformOptions options;
  options.machine = m.root();
  options.programPath = m.programFolder() + "\\ZOVOdav.exe";
  options.commandLine = "AUTODEPLOY";
  options.clock = std::make_unique<FakeClock>(TempMachine::makeTime(2026, 3, 2, 10, 0, 0));
  std::string problem;
  const std::unique_ptr<Platform> platform = makePlatform(std::move(options), problem);
  ASSERT_TRUE(platform) << problem;
  Platform& x86 = *platform;
  ASSERT_FALSE(x86.system().isWow64());
  zv::Run run(x86);
  run.state.LogFilePath = m.run().state.LogFilePath;
  run.state.OSName = "Microsoft Windows XP Professional";

  AutoUpdateReg(run);

  // Read through the 64-bit machine's store: it names physical paths.
  Registry& physical = m.os().registry();
  EXPECT_EQ(dwordAt(physical, kAutoUpdate, "AUOptions"), 1u);
  EXPECT_EQ(dwordAt(physical, kSecurityCenter, "UpdatesDisableNotify"), 1u);
  // On a 32-bit machine the Security Center value lands at the plain path and never under
  // WOW6432Node.
  EXPECT_EQ(dwordAt(physical, kSecurityCenter32, "UpdatesDisableNotify"), std::nullopt);
  EXPECT_EQ(dwordAt(physical, kWuService, "Start"), 2u);
}

TEST(AutoUpdateActionCenter, HidesTheHealthNoticeWhereThereIsOne) {
  struct Row {
    const char* name;
    const char* osName;
    bool flag;
    std::optional<uint32_t> before;
    std::optional<uint32_t> after;
    bool writes;
  };
  // Rows with writes set expect a notice value: 7, 10 and 2008 without R2. They get 1 when the
  // flag is on and 0 when it is off, even on a fresh machine. The XP, Vista, 2003, 2008 R2 and
  // 2012 rows keep whatever value was there, and with writes false they expect no log records at
  // all.
  const Row rows[] = {
      {"10, flag on", "Windows 10 Pro", true, std::nullopt, 1, true},
      {"10, flag off shows it again", "Windows 10 Pro", false, 1, 0, true},
      {"10, flag off on a fresh machine", "Windows 10 Pro", false, std::nullopt, 0, true},
      {"7, flag on over an earlier 0", "Windows 7 Professional", true, 0, 1, true},
      {"2008 without R2 has one", "Windows Server 2008 Standard", true, std::nullopt, 1, true},
      {"XP, flag on", "Microsoft Windows XP Professional", true, std::nullopt, std::nullopt, false},
      {"Vista, flag off", "Windows Vista Business", false, 1, 1, false},
      {"2003", "Windows Server 2003", true, std::nullopt, std::nullopt, false},
      {"2008 R2", "Windows Server 2008 R2 Enterprise", true, std::nullopt, std::nullopt, false},
      {"2012 R2", "Windows Server 2012 R2 Standard", true, std::nullopt, std::nullopt, false},
      {"2012, flag off", "windows server 2012", false, 1, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    if (row.before) {
      putValue(m, Hive::LocalMachine, kExplorer, reg::kWow64_64Key, "HideSCAHealth",
               RegValue::dword(*row.before));
    }
    m.run().state.OSName = row.osName;
    m.run().state.ActionCenterFlag = row.flag;
    const std::string before = registryFile(m);

    AutoUpdateActionCenter(m.run());

    // The policies key is shared: both views see the one value.
    EXPECT_EQ(dwordAt(m.os().registry(), kExplorer, "HideSCAHealth", reg::kWow64_64Key), row.after);
    EXPECT_EQ(dwordAt(m.os().registry(), kExplorer, "HideSCAHealth", reg::kWow64_32Key), row.after);
    const std::vector<Record> records = m.logRecords();
    for (const Record& r : records) {
      EXPECT_EQ(r[2], "INFO");
      // Every record must be an INFO from the 64-bit writer, so even a write that changes nothing
      // logs only through SetRegDwordValue64.
      EXPECT_EQ(r[1], "SetRegDwordValue64");
    }
    if (row.before == row.after) {
      EXPECT_EQ(registryFile(m), before);
    }
    EXPECT_EQ(!records.empty(), row.writes);
  }
}

TEST(AutoUpdateRegistry, WritesNothingWhenTheUsersPolicyForbidsEditing) {
  struct Row {
    const char* name;
    void (*operation)(zv::Run&);
    const char* procedure;
    bool flag;
  };
  const Row rows[] = {
      {"Automatic Updates", AutoUpdateReg, "AutoUpdateReg", false},
      {"Action Center, flag on", AutoUpdateActionCenter, "AutoUpdateActionCenter", true},
      {"Action Center, flag off", AutoUpdateActionCenter, "AutoUpdateActionCenter", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    disableRegistryTools(m);
    m.run().state.OSName = "Microsoft Windows XP Professional";
    m.run().state.ActionCenterFlag = row.flag;
    const std::string before = registryFile(m);

    row.operation(m.run());

    EXPECT_EQ(registryFile(m), before);
    const std::vector<Record> expected{
        {"ModAutoUpdService", row.procedure, "ERROR", "REGISTRY NOT EDITABLE.", "", "", ""}};
    EXPECT_EQ(m.logRecords(), expected);
  }
}

}  // namespace
}  // namespace zv
