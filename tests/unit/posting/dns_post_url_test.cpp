// Base addresses of post pages from the DNS INI, found through the agent's registry key.
#include "posting/dns_post_url.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/readers.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;

// The registry view flags used for the agent key's 64-bit and 32-bit views.
constexpr uint32_t k64 = reg::kWow64_64Key;
constexpr uint32_t k32 = reg::kWow64_32Key;

// Creates the agent key in `view` (0 is passed for no explicit view) and stores the value. A
// failing ASSERT here returns only from this helper, not from the test.
void setAgentValue(TempMachine& m, uint32_t view, const std::string& name, const RegValue& value) {
  RegKey key;
  ASSERT_EQ(m.os().registry().createKey(Hive::LocalMachine, kAgentKey, view, key), reg::kSuccess);
  ASSERT_EQ(m.os().registry().setValue(key, name, value), reg::kSuccess);
}

// The URL key in the section named by the second argument is trimmed and then gets exactly one
// trailing slash. A blank or missing key, or a missing section ("wppthmsbbllist"), gives "" with
// no slash and logs nothing.
TEST(GetDnsPostUrl, EndsTheBaseWithOneSlash) {
  struct Row {
    const char* name;
    const char* ini;
    const char* want;
  };
  const Row rows[] = {
      {"without a slash", "URL=http://dc.example/pm", "http://dc.example/pm/"},
      {"with a slash", "URL=http://dc.example/pm/", "http://dc.example/pm/"},
      {"blanks around it", "URL=  http://dc.example  ", "http://dc.example/"},
      {"blank", "URL=   ", ""},
      {"no key", "Other=x", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    m.writeFile(m.installationPath() + "Configuration\\qScriptDNS.ini",
                std::string("[wppatchstatus]\r\n") + row.ini + "\r\n");
    EXPECT_EQ(GetDnsPostUrl(m.run(), "wppatchstatus"), row.want);
    EXPECT_EQ(GetDnsPostUrl(m.run(), "wppthmsbbllist"), "");
    EXPECT_TRUE(m.logRecords().empty());
  }
}

// The INI location is built from InstallationPath as read at call time. The padded value without a
// trailing backslash still resolves to C:\Elsewhere\Configuration\qScriptDNS.ini, so the value is
// trimmed and a separator is supplied.
TEST(GetDnsPostUrl, InstallationPathIsReadAfresh) {
  TempMachine m;
  // Not the path the run started with, and without its trailing backslash.
  setAgentValue(m, 0, "InstallationPath", RegValue::text("  C:\\Elsewhere  "));
  m.writeFile("C:\\Elsewhere\\Configuration\\qScriptDNS.ini",
              "[wppatchstatus]\r\nURL=http://moved.example\r\n");
  EXPECT_EQ(GetDnsPostUrl(m.run(), "wppatchstatus"), "http://moved.example/");
}

// Once InstallationPath is deleted the result is "", even though the INI still exists at the
// machine's installation path.
TEST(GetDnsPostUrl, WithoutTheRegistryValueThereIsNoEntry) {
  TempMachine m;
  RegKey key;
  ASSERT_EQ(m.os().registry().openKey(Hive::LocalMachine, kAgentKey, 0, key), reg::kSuccess);
  ASSERT_EQ(m.os().registry().deleteValue(key, "InstallationPath"), reg::kSuccess);
  m.writeFile(m.installationPath() + "Configuration\\qScriptDNS.ini",
              "[wppatchstatus]\r\nURL=http://dc.example\r\n");
  EXPECT_EQ(GetDnsPostUrl(m.run(), "wppatchstatus"), "");
}

// With no writes, the machine's own 32-bit value is read. A text value in the 64-bit view wins
// over it. REG_SZ data without a terminating NUL is read whole, and a DWORD under the name yields
// "".
TEST(ReadAgentRegistryValue, SixtyFourBitViewFirstThenThirtyTwo) {
  struct Row {
    const char* name;
    std::vector<std::pair<uint32_t, RegValue>> values;  // InstallationPath per view
    const char* want;
  };
  const Row rows[] = {
      {"only the 32-bit view (a new machine)", {}, "C:\\Program Files\\VAZIDA\\Agent"},
      {"the 64-bit view wins", {{k64, RegValue::text("C:\\Sixty\\")}}, "C:\\Sixty\\"},
      {"text stored without its NUL", {{k64, RegValue{reg::kSz, "C:\\NoNul"}}}, "C:\\NoNul"},
      {"a number under the name is no path", {{k64, RegValue::dword(7)}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    for (const auto& [view, value] : row.values) setAgentValue(m, view, "InstallationPath", value);
    EXPECT_EQ(ReadAgentRegistryValue(m.run(), Hive::LocalMachine, kAgentKey, "InstallationPath"),
              row.want);
  }
}

TEST(ReadAgentRegistryValue, AnOpenedKeyWithoutTheValueEndsTheSearch) {
  TempMachine m;
  setAgentValue(m, k64, "Other", RegValue::text("x"));
  EXPECT_EQ(ReadAgentRegistryValue(m.run(), Hive::LocalMachine, kAgentKey, "InstallationPath"), "");
  EXPECT_EQ(ReadAgentRegistryValue(m.run(), Hive::LocalMachine, "SOFTWARE\\Nobody", "X"), "");
  EXPECT_EQ(ReadAgentRegistryValue(m.run(), Hive::LocalMachine, kAgentKey, "Other"), "x");
  setAgentValue(m, k32, "Only32", RegValue::text("y"));
  EXPECT_EQ(ReadAgentRegistryValue(m.run(), Hive::LocalMachine, kAgentKey, "Only32"), "");
}

}  // namespace
}  // namespace zv
