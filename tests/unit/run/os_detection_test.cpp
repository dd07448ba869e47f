// Release and service pack: the registry with the version numbers as fallback, WMI for the
// assessment's names, and what each failure leaves behind.
#include "run/os_detection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;
using Record = std::vector<std::string>;
using Fact = std::pair<std::string, std::optional<std::string>>;

// The key whose values setNtText writes in both registry views.
const char kNtKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Reads a host file whole, in binary mode so CRLF endings survive.
std::string readHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces a file the way the machine's own writers do, so every reader sees the change.
void replaceHost(const std::string& path, const std::string& bytes) {
  // Written beside the target and renamed over it. On failure the ASSERT only returns from this
  // helper, so the calling test carries on with the failure recorded.
  const std::string tmp = path + ".test-tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_EQ(std::rename(tmp.c_str(), path.c_str()), 0);
}

// Sets a machine.ini key (its name is unique in the file); nullopt removes the key.
void setFact(TempMachine& m, const Fact& fact) {
  const std::string path = m.root() + "/machine.ini";
  std::string ini = readHost(path);
  // The leading newline makes the key match as a whole name. It also means a key on the very first
  // line is never found, which fails the ASSERT.
  const size_t at = ini.find("\n" + fact.first + "=");
  ASSERT_NE(at, std::string::npos) << fact.first;
  // The end is the newline after the value. It stays outside the replaced range, so the new text
  // supplies its own leading newline and a CR for the CRLF ending.
  const size_t end = ini.find('\n', at + 1);
  const std::string line = fact.second ? "\n" + fact.first + "=" + *fact.second + "\r" : "";
  // Example: "\r\nKey=1\r\nNext=" with value 2 becomes "\r\nKey=2\r\nNext="; with nullopt the
  // range goes and the previous CR meets the next line's newline. If the key's line is last with
  // no newline after it, end is npos and replace cuts to the end of the text.
  ini.replace(at, end - at, line);
  replaceHost(path, ini);
}

// A value of the version key in one view; nullopt removes it.
void setNtValue(TempMachine& m, uint32_t view, const std::string& name,
                const std::optional<RegValue>& value) {
  Registry& registry = m.os().registry();
  RegKey key;
  // createKey opens the key, or makes it, in the given view.
  ASSERT_EQ(registry.createKey(Hive::LocalMachine, kNtKey, view, key), reg::kSuccess);
  if (value) {
    ASSERT_EQ(registry.setValue(key, name, *value), reg::kSuccess);
  } else {
    // The result is ignored, so removing a value that isn't there passes.
    registry.deleteValue(key, name);
  }
}

void setNtText(TempMachine& m, const std::string& name, const std::optional<std::string>& text) {
  std::optional<RegValue> value;
  if (text) value = RegValue::text(*text);
  // Both views get the same value, so the view the code reads doesn't decide these rows.
  setNtValue(m, reg::kWow64_64Key, name, value);
  setNtValue(m, reg::kWow64_32Key, name, value);
}

struct ErrorRecord {
  std::string module;
  std::string procedure;
  std::string message;
  std::string number;
};

// Keeps only ERROR records, taking module, procedure, message and number from fields 0, 1, 3 and
// 4; field 2 is the level.
std::vector<ErrorRecord> errorRecords(TempMachine& m) {
  std::vector<ErrorRecord> out;
  for (const Record& r : m.logRecords()) {
    if (r.size() >= 5 && r[2] == "ERROR") out.push_back({r[0], r[1], r[3], r[4]});
  }
  return out;
}

bool operator==(const ErrorRecord& a, const ErrorRecord& b) {
  return a.module == b.module && a.procedure == b.procedure && a.message == b.message &&
         a.number == b.number;
}

// Gives gtest a readable form when two vectors of records differ.
std::ostream& operator<<(std::ostream& os, const ErrorRecord& e) {
  return os << e.module << "/" << e.procedure << " \"" << e.message << "\" " << e.number;
}

// The error records the table expects when the registry's CSDVersion has no blank and when WMI is
// unavailable.
const ErrorRecord kRetrievingOs{"ModRegistry", "fOSName", "Retrieving OS", "5"};
const ErrorRecord kRetrievingWmi{"ModComman", "Get_OS_SP_For_Assessment",
                                 "Retrieving OS and Service Pack", "-2147217407"};

TEST(Chk_Set_Prerequisites, SetsTheRegistryPairAndTheAssessmentPair) {
  struct Row {
    const char* name;
    std::optional<std::string> productName;
    std::optional<std::string> csdVersion;
    std::vector<Fact> facts;
    const char* osName;
    const char* servicePack;
    const char* assessmentOsName;
    const char* assessmentServicePack;
    std::vector<ErrorRecord> errors;
  };
  // Each row overrides registry values and machine.ini facts on a fresh machine; facts it doesn't
  // name keep the defaults, which report Microsoft Windows 10 Pro and Service Pack 0 in rows that
  // leave WMI alone. ServicePack is the text after CSDVersion's last blank. A CSDVersion with no
  // blank empties OSName, keeps the whole text and logs kRetrievingOs. When the name or service
  // pack is missing, empty or blank on an old release, the version numbers name it and
  // ServicePackMajor gives the number; on Windows 10 the number stays empty.
  const Row rows[] = {
      {"product name and Service Pack 1, WMI as reported",
       "Windows 7 Professional",
       "Service Pack 1",
       {{"MajorVersion", "6"},
        {"MinorVersion", "1"},
        {"Caption", "Microsoft Windows 7 Professional"},
        {"CSDVersion", "Service Pack 1"},
        {"ServicePackMajorVersion", "1"}},
       "Windows 7 Professional",
       "1",
       "Microsoft Windows 7 Professional",
       "Service Pack 1",
       {}},
      {"no CSDVersion on a new release: product name kept, WMI's number",
       "Windows 10 Pro",
       std::nullopt,
       {},
       "Windows 10 Pro",
       "",
       "Microsoft Windows 10 Pro",
       "Service Pack 0",
       {}},
      {"WMI unavailable: both assessment values fall back",
       "Windows 10 Pro",
       std::nullopt,
       {{"Available", "0"}},
       "Windows 10 Pro",
       "",
       "Windows 10 Pro",
       "Service Pack ",
       {kRetrievingWmi}},
      {"WMI unavailable with a service pack in the registry",
       "Windows 7 Enterprise",
       "Service Pack 1",
       {{"Available", "0"}},
       "Windows 7 Enterprise",
       "1",
       "Windows 7 Enterprise",
       "Service Pack 1",
       {kRetrievingWmi}},
      {"XP without a service pack: the version table names it",
       "Microsoft Windows XP",
       std::nullopt,
       {{"MajorVersion", "5"},
        {"MinorVersion", "1"},
        {"Caption", "Microsoft Windows XP Professional"},
        {"CSDVersion", std::nullopt}},
       "Windows XP",
       "0",
       "Microsoft Windows XP Professional",
       "Service Pack 0",
       {}},
      {"registry values empty: XP SP3 from the version numbers, WMI's Null service pack",
       "",
       "",
       {{"MajorVersion", "5"},
        {"MinorVersion", "1"},
        {"ServicePackMajor", "3"},
        {"Caption", "Microsoft Windows XP Professional"},
        {"CSDVersion", std::nullopt},
        {"ServicePackMajorVersion", "3"}},
       "Windows XP",
       "3",
       "Microsoft Windows XP Professional",
       "Service Pack 3",
       {}},
      {"blank CSDVersion counts as none",
       "Windows Server 2003",
       "   ",
       {{"MajorVersion", "5"}, {"MinorVersion", "2"}, {"ProductType", "3"}},
       "Windows Server 2003",
       "0",
       "Microsoft Windows 10 Pro",
       "Service Pack 0",
       {}},
      {"CSDVersion without a blank: no OS name, WMI still names it",
       "Windows 7 Professional",
       "SP1",
       {{"Caption", "Microsoft Windows 7 Professional"}, {"CSDVersion", "Service Pack 1"}},
       "",
       "SP1",
       "Microsoft Windows 7 Professional",
       "Service Pack 1",
       {kRetrievingOs}},
      {"CSDVersion without a blank and no WMI",
       "Windows 7 Professional",
       "SP1",
       {{"Available", "0"}},
       "",
       "SP1",
       "",
       "Service Pack SP1",
       {kRetrievingOs, kRetrievingWmi}},
      {"no product name and no version information: nothing from the registry",
       std::nullopt,
       std::nullopt,
       {{"VersionInfo", "0"}},
       "",
       "",
       "Microsoft Windows 10 Pro",
       "Service Pack 0",
       {}},
      {"WMI's Null service pack with a number",
       "Windows 10 Pro",
       std::nullopt,
       {{"CSDVersion", std::nullopt}, {"ServicePackMajorVersion", "2"}},
       "Windows 10 Pro",
       "",
       "Microsoft Windows 10 Pro",
       "Service Pack 2",
       {}},
      {"WMI's empty caption falls back to the registry's name",
       "Windows 7 Professional",
       "Service Pack 1",
       {{"Caption", ""}},
       "Windows 7 Professional",
       "1",
       "Windows 7 Professional",
       "Service Pack 0",
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    setNtText(m, "ProductName", row.productName);
    setNtText(m, "CSDVersion", row.csdVersion);
    for (const Fact& fact : row.facts) setFact(m, fact);

    // Runs the detection once; its last two records report the registry pair.
    Chk_Set_Prerequisites(m.run());

    const RunState& s = m.run().state;
    EXPECT_EQ(s.OSName, row.osName);
    EXPECT_EQ(s.ServicePack, row.servicePack);
    // WMI's Caption and "Service Pack " plus its number fill the assessment pair. With WMI
    // unavailable both copy the registry pair, so SP1 becomes Service Pack SP1 and an empty number
    // leaves a trailing blank. An empty Caption alone falls back to the registry's name, while the
    // service pack still comes from WMI.
    EXPECT_EQ(s.AssessmentOSName, row.assessmentOsName);
    EXPECT_EQ(s.AssessmentServicePack, row.assessmentServicePack);
    EXPECT_EQ(errorRecords(m), row.errors);
    const std::vector<Record> records = m.logRecords();
    const Record osFound{"ModMain", "Chk_Set_Prerequisites", "INFO", "OS Found.", row.osName, "",
                         ""};
    const Record spFound{
        "ModMain", "Chk_Set_Prerequisites", "INFO", "Service Pack.", row.servicePack, "", ""};
    // The INFO records for name and service pack must be the last two, in that order, with their
    // values in field 4.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2], osFound);
    EXPECT_EQ(records.back(), spFound);
  }
}

TEST(fOSName, NamesOldReleasesFromTheirVersionNumbers) {
  struct Row {
    const char* name;
    int platformId;
    int major;
    int minor;
    int productType;
    const char* osName;
    const char* servicePack;  // the registry's CSDVersion is "  " and the SP major 4
  };
  // Platform 2 maps major and minor, and product type 1 tells a 5.2 workstation from a server.
  // Platform 1 maps the 9x numbers and keeps the blank CSDVersion as ServicePack. Anything else
  // keeps the product name, which is removed here and so reads empty. For example, platform 2,
  // version 5.2, type 1 gives Windows XP Version 2003 with service pack 4.
  const Row rows[] = {
      {"XP", 2, 5, 1, 3, "Windows XP", "4"},
      {"XP x64 is 5.2 on a workstation", 2, 5, 2, 1, "Windows XP Version 2003", "4"},
      {"Server 2003", 2, 5, 2, 3, "Windows Server 2003", "4"},
      {"domain controller is a server", 2, 5, 2, 2, "Windows Server 2003", "4"},
      {"2000", 2, 5, 0, 1, "Windows 2000", "4"},
      {"any other 5.x is 2000", 2, 5, 7, 1, "Windows 2000", "4"},
      {"NT 4", 2, 4, 0, 1, "Windows NT ", "4"},
      {"NT 3.51", 2, 3, 51, 1, "Windows NT ", "4"},
      {"Millennium keeps the service pack", 1, 4, 90, 1, "Windows Millenium", "  "},
      {"98", 1, 4, 10, 1, "Windows 98", "  "},
      {"95", 1, 4, 0, 1, "Windows 95", "  "},
      {"minor 0 of any 9x major is 95", 1, 5, 0, 1, "Windows 95", "  "},
      {"other 9x numbers keep the product name", 1, 4, 20, 1, "", "  "},
      {"Vista and later keep the product name", 2, 6, 0, 1, "", "  "},
      {"unknown platform keeps the product name", 3, 5, 1, 1, "", "  "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    setNtText(m, "ProductName", std::nullopt);
    setNtText(m, "CSDVersion", "  ");
    setFact(m, {"PlatformId", std::to_string(row.platformId)});
    setFact(m, {"MajorVersion", std::to_string(row.major)});
    setFact(m, {"MinorVersion", std::to_string(row.minor)});
    setFact(m, {"ProductType", std::to_string(row.productType)});
    setFact(m, {"ServicePackMajor", "4"});

    EXPECT_EQ(fOSName(m.run()), row.osName);
    EXPECT_EQ(m.run().state.ServicePack, row.servicePack);
    // Naming a release from its version numbers logs nothing, not even an error.
    EXPECT_TRUE(m.logRecords().empty());
  }
}

TEST(ReadOSInfo, ReadsTheSixtyFourBitViewThroughAFixedBuffer) {
  struct Row {
    const char* name;
    RegValue value;
    std::string expected;
    bool logsError;
  };
  // The rows show a buffer of 255 bytes: 254 characters plus NUL fit, and a longer value reads as
  // empty with no error. 255 characters stored without a NUL read as empty and log error 5 under
  // the value's name.
  const Row rows[] = {
      {"text up to its NUL", RegValue{reg::kSz, std::string("Windows 10 Pro\0junk\0", 20)},
       "Windows 10 Pro", false},
      {"text stored without NUL", RegValue{reg::kSz, "Windows 8"}, "Windows 8", false},
      {"254 characters and NUL fill the buffer", RegValue::text(std::string(254, 'a')),
       std::string(254, 'a'), false},
      {"longer than the buffer reads nothing", RegValue::text(std::string(255, 'a')), "", false},
      {"255 characters without NUL leave no end to cut at",
       RegValue{reg::kSz, std::string(255, 'a')}, "", true},
      {"multi text: its first string", RegValue{reg::kMultiSz, std::string("one\0two\0\0", 9)},
       "one", false},
      {"a number's bytes up to the first NUL", RegValue::dword(0x4241), "AB", false},
  };
  // Text is cut at its first NUL, and a multi-string gives its first string. A DWORD's bytes are
  // read as text, low-order byte first, up to the first zero byte.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    setNtValue(m, reg::kWow64_64Key, "V", row.value);
    // What the 32-bit view holds must not matter.
    setNtValue(m, reg::kWow64_32Key, "V", RegValue::text("32-bit copy"));

    EXPECT_EQ(ReadOSInfo(m.run(), "V"), row.expected);
    // The error record carries the value name as its message and 5 as its number.
    const std::vector<ErrorRecord> expected =
        row.logsError ? std::vector<ErrorRecord>{{"ModRegistry", "ReadOSInfo", "V", "5"}}
                      : std::vector<ErrorRecord>{};
    EXPECT_EQ(errorRecords(m), expected);
  }
}

TEST(ReadOSInfo, IsEmptyWithoutTheValueOrTheKey) {
  TempMachine m;
  // A value held only in the 32-bit view reads as empty, since only the 64-bit view is read.
  setNtValue(m, reg::kWow64_32Key, "OnlyIn32", RegValue::text("x"));
  EXPECT_EQ(ReadOSInfo(m.run(), "OnlyIn32"), "");
  EXPECT_EQ(ReadOSInfo(m.run(), "Missing"), "");
  // The machine's default product name, read before the key is taken away.
  EXPECT_EQ(ReadOSInfo(m.run(), "ProductName"), "Windows 10 Pro");

  // The key itself gone: the version numbers name the release.
  const std::string regFile = m.root() + "/registry.reg";
  std::string text = readHost(regFile);
  // Both header strings are 26 characters long, so the replacement in place leaves the later text
  // where it was. The position needn't advance, because the new text no longer matches and the
  // next find moves past it.
  for (size_t at = 0; (at = text.find("Windows NT\\CurrentVersion]", at)) != std::string::npos;) {
    text.replace(at, 26, "Windows NT\\RenamedVersion]");
  }
  replaceHost(regFile, text);
  // With the key gone ProductName reads empty, and the whole sequence must leave no error record.
  EXPECT_EQ(ReadOSInfo(m.run(), "ProductName"), "");
  setFact(m, {"MajorVersion", "5"});
  setFact(m, {"MinorVersion", "1"});
  // Version 5.1 with no ProductName or CSDVersion names XP with a service pack of 0.
  Chk_Set_Prerequisites(m.run());
  EXPECT_EQ(m.run().state.OSName, "Windows XP");
  EXPECT_EQ(m.run().state.ServicePack, "0");
  EXPECT_TRUE(errorRecords(m).empty());
}

}  // namespace
}  // namespace zv
