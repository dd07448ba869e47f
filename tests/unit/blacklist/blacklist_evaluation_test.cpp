// Whether a patch may be deployed: the four rules in their order, their records, and the
// lookups that stand in for a scan of every blacklist entry.
#include "blacklist/blacklist_evaluation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blacklist/blacklist_conditions.h"
#include "blacklist/blacklist_index.h"
#include "platform/platform.h"
#include "run/close_all.h"
#include "support/temp_machine.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {
namespace {

using test::TempMachine;
using Record = std::vector<std::string>;

// Fixtures are found relative to this source file, so tests work from any working folder. They are
// read in binary mode to keep their line ends. A missing file fails the test but still returns an
// empty text.
std::string fixture(const std::string& name) {
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / "../../fixtures/blacklist" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Module, procedure, level, message and values of the run's records.
std::vector<Record> records(TempMachine& m) { return m.logRecords(); }

// The message is field 3 because logRecords drops the date-time, leaving module, procedure and
// level before it.
std::vector<std::string> messages(TempMachine& m) {
  std::vector<std::string> out;
  for (const Record& r : m.logRecords()) out.push_back(r.at(3));
  return out;
}

// A machine with Windows 7 SP1 detected and one policy node's line being examined.
void windows7(Run& run) {
  // The OS is given both as detected (name, service-pack digit) and as the assessment spells it.
  // The blacklist date 20260301 is later than the patch's 20260210, so the date rule passes unless
  // a row changes it.
  RunState& s = run.state;
  s.OSName = "Windows 7";
  s.ServicePack = "1";
  s.AssessmentOSName = "Windows 7 Professional";
  s.AssessmentServicePack = "Service Pack 1";
  s.CurrentClassification = "Security Updates";
  s.ListMode = "";
  s.PartnerKbList = "KB9000001,KB9000002";
  s.BlacklistReleaseNumber = 20260301;
  s.PatchReleaseNumber = 20260210;
}

// A conditional list with no cob elements, so no condition rule can apply.
constexpr char kNoConditions[] = "<ConBlacklist/>";

// The header line is kept as an entry. The release number is read from the fixture's date line as
// yyyymmdd.
TEST(ReadBlackLis, KeepsEntriesTrimmedAndTheLastReleaseDate) {
  TempMachine m;
  m.writeFile(m.programFolder() + "\\PatchBlackList.txt", fixture("PatchBlackList.txt"));
  EXPECT_TRUE(ReadBlackLis(m.run()));
  EXPECT_EQ(m.run().state.BlacklistEntries,
            (std::vector<std::string>{"Partner blacklist, generated 03/14/2026",
                                      "Windows 7 Professional,Service Pack 1,KB2000001",
                                      "Windows Server 2008 R2 Standard,Service Pack 1,KB2000002",
                                      "Windows 10 Pro,,KB2000003"}));
  EXPECT_EQ(m.run().state.BlacklistReleaseNumber, 20260305);
  EXPECT_TRUE(m.logRecords().empty());
}

TEST(ReadBlackLis, WithoutAReleaseDateLineTheDateIsZero) {
  TempMachine m;
  // The file name differs in case from the usual name and is still found. With no date line the
  // release number stays 0.
  m.writeFile(m.programFolder() + "\\patchblacklist.TXT", "Windows 7,Service Pack 1,KB1\n");
  EXPECT_TRUE(ReadBlackLis(m.run()));
  EXPECT_EQ(m.run().state.BlacklistEntries.size(), 1u);
  EXPECT_EQ(m.run().state.BlacklistReleaseNumber, 0);
}

// A missing list throws RunEnded. Its first record is error 53 "File not found", and log[0].at(5)
// is compared with itself so the path value is not checked.
TEST(ReadBlackLis, AMissingFileEndsTheRun) {
  TempMachine m;
  EXPECT_THROW(ReadBlackLis(m.run()), RunEnded);
  const std::vector<Record> log = records(m);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], (Record{"ModComman", "ReadBlackLis", "ERROR", "53", "File not found",
                            log[0].at(5), ""}));
  EXPECT_EQ(log.back().at(3), "Application stopped.");
}

// One ChkBlackList case: the run's classification, list mode, patch KB, partner list, blacklist
// date, conditional XML and entries, then the verdict and record messages expected.
struct DecisionRow {
  const char* name;
  const char* classification;
  const char* listMode;
  const char* kb;
  const char* partner;
  int32_t blacklistDate;
  const char* conditions;  // ConBlacklist.xml
  std::vector<std::string> entries;
  bool deployable;
  std::vector<std::string> messages;  // of the records, in order
};

// kbLine is the record written on reaching the date check. dated is the skip message, which
// carries the patch date 20260210. osCob names two KBs in one cob, with an OS value padded by
// spaces.
TEST(ChkBlackList, RulesInTheirOrder) {
  const std::string kbLine = "KB";
  const std::string dated =
      "Microsoft has released KB2000001 patch after we released the "
      "black list so skipping this patch : 20260210 Patch Black List Date";
  const char* osCob =
      "<ConBlacklist><cob kb='KB2000001,KB2000009'><c regvalue1='os' os=' windows 7 '/></cob>"
      "</ConBlacklist>";
  const std::vector<std::string> everyList = {"Windows 7 Professional,Service Pack 1,KB2000001"};
  // Traced order: Drivers pass at once. In list mode AL the partner list decides alone. An empty
  // KB is found in any non-empty partner list. A blacklist date not after the patch date (0 or
  // equal) skips the patch. After the date check come the cob conditions, then the plain entries,
  // where KB1 matches inside KB123 and the OS is matched regardless of case.
  const DecisionRow rows[] = {
      {"drivers pass even when listed everywhere",
       "Drivers",
       "",
       "KB2000001",
       "KB2000001",
       20260301,
       osCob,
       everyList,
       true,
       {}},
      {"approved class, KB on the partner's list",
       "Security Updates",
       "AL",
       "KB9000001",
       "KB9000001,KB9000002",
       20260301,
       kNoConditions,
       {},
       false,
       {"This Patch is Black listed by Partner"}},
      {"approved class, KB not on the partner's list: no other rule",
       "Security Updates",
       "AL",
       "KB2000001",
       "KB9000001",
       0,
       osCob,
       everyList,
       true,
       {}},
      {"partner list is searched without case",
       "Security Updates",
       "",
       " kb9000002 ",
       "KB9000001,KB9000002",
       20260301,
       kNoConditions,
       {},
       false,
       {"This Patch is Black listed by Partner"}},
      {"empty KB is in any partner list",
       "Security Updates",
       "",
       "",
       "KB9000001",
       20260301,
       kNoConditions,
       {},
       false,
       {"This Patch is Black listed by Partner"}},
      {"empty KB, empty partner list",
       "Security Updates",
       "",
       "",
       "",
       20260301,
       kNoConditions,
       {},
       true,
       {kbLine}},
      {"no release-date line excludes every patch",
       "Security Updates",
       "",
       "KB2000001",
       "KB9000001",
       0,
       kNoConditions,
       {},
       false,
       {kbLine, dated}},
      {"patch released on the blacklist's date",
       "Security Updates",
       "",
       "KB2000001",
       "KB9000001",
       20260210,
       kNoConditions,
       {},
       false,
       {kbLine, dated}},
      {"on no list",
       "Security Updates",
       "",
       "KB2000001",
       "KB9000001",
       20260301,
       kNoConditions,
       {"Windows 7 Professional,Service Pack 1,KB2000002"},
       true,
       {kbLine}},
      {"cob with two KBs applies to the first",
       "Security Updates",
       "",
       "KB2000001",
       "KB9000001",
       20260301,
       osCob,
       {},
       false,
       {kbLine, "Operaring System : Windows 7", "This Patch is Black listed"}},
      {"cob with two KBs applies to the second",
       "Security Updates",
       "",
       "KB2000009",
       "KB9000001",
       20260301,
       osCob,
       {},
       false,
       {kbLine, "Operaring System : Windows 7", "This Patch is Black listed"}},
      {"cob of another KB",
       "Security Updates",
       "",
       "KB2000005",
       "KB9000001",
       20260301,
       osCob,
       {},
       true,
       {kbLine}},
      {"a condition that does not hold",
       "Security Updates",
       "",
       "KB2000001",
       "KB9000001",
       20260301,
       "<x><cob kb='KB2000001'><c regvalue1='os' os='Windows XP'/>"
       "<c regvalue1='servicepack' servicepack='3'/></cob></x>",
       {},
       true,
       {kbLine, "Operaring System : Windows 7", "Service Pack : 1"}},
      {"second child's condition holds",
       "Security Updates",
       "",
       "KB2000001",
       "KB9000001",
       20260301,
       "<x><cob kb='KB2000001'><c regvalue1='os' os='Windows XP'/>"
       "<c name='n' regvalue2='servicepack' servicepack='Service Pack 1'/></cob></x>",
       {},
       false,
       {kbLine, "Operaring System : Windows 7", "Service Pack : 1", "This Patch is Black listed"}},
      {"plain blacklist: KB1 is contained in an entry for KB123",
       "Security Updates",
       "",
       "KB1",
       "KB9",
       20260301,
       kNoConditions,
       {"x,WINDOWS 7 professional,service pack 1,KB123"},
       false,
       {kbLine, "This patch is Black listed by MSP@VORN KB1"}},
      {"plain blacklist of another service pack",
       "Security Updates",
       "",
       "KB2000001",
       "KB9",
       20260301,
       kNoConditions,
       {"Windows 7 Professional,Service Pack 2,KB2000001"},
       true,
       {kbLine}},
  };
  // A fresh machine per row keeps each row's records apart.
  for (const DecisionRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    zv::Run& run = m.run();
    windows7(run);
    run.state.CurrentClassification = row.classification;
    run.state.ListMode = row.listMode;
    run.state.PatchArticleId = row.kb;
    run.state.PartnerKbList = row.partner;
    run.state.BlacklistReleaseNumber = row.blacklistDate;
    run.state.BlacklistEntries = row.entries;
    // loadXml replaces whatever document the state held.
    ASSERT_TRUE(run.state.ConditionalBlacklist.loadXml(row.conditions));
    EXPECT_EQ(ChkBlackList(run), row.deployable);
    EXPECT_EQ(messages(m), row.messages);
  }
}

// The KB is trimmed and the cob's lowercase kb still matches. The first record carries the patch
// and blacklist dates; the last carries the KB and "Blacklist".
TEST(ChkBlackList, RecordsCarryTheValuesAnEngineerReads) {
  TempMachine m;
  zv::Run& run = m.run();
  windows7(run);
  run.state.PatchArticleId = " KB2000001 ";
  ASSERT_TRUE(run.state.ConditionalBlacklist.loadXml(
      "<x><cob kb='kb2000001'><c regvalue1='os' os='Windows 7'/></cob></x>"));
  EXPECT_FALSE(ChkBlackList(run));
  EXPECT_EQ(records(m),
            (std::vector<Record>{
                {"ModComman", "ChkBlackList", "INFO", "KB", "20260210", "BL", "20260301"},
                {"ModComman", "CheckCondition", "INFO", "Operaring System : Windows 7", "", "", ""},
                {"ModComman", "ChkBlackList", "INFO", "This Patch is Black listed", "KB2000001",
                 "Blacklist", ""},
            }));
}

// An attribute in the seventh position gives error 9. A missing attribute, or a cob with none,
// gives error 91. Each case ends with the patch reported as not deployable.
TEST(ChkBlackList, MalformedConditionsReportThePatchAsNotDeployable) {
  struct Row {
    const char* name;
    const char* conditions;
    const char* error;
    std::vector<std::string> before;  // records before the error
  };
  const Row rows[] = {
      {"condition attribute in the seventh position",
       "<x><cob kb='KB1'><c a='1' b='2' c='3' d='4' e='5' f='6' regvalue1='os' os='Windows'/>"
       "</cob></x>",
       "9",
       {}},
      {"sixth position is still a condition",
       "<x><cob kb='KB1'><c a='1' b='2' c='3' d='4' regvalue1='os' os='Windows XP'/></cob>"
       "<cob kb='KB1'><c a='1' b='2' c='3' d='4' e='5' f='6' regvalue2='os' os='W'/></cob></x>",
       "9",
       {"Operaring System : Windows 7"}},
      {"condition naming an attribute that is missing",
       "<x><cob kb='KB1'><c regvalue1='os'/></cob></x>",
       "91",
       {}},
      {"cob without any attribute", "<x><cob><c regvalue1='os' os='Windows'/></cob></x>", "91", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    zv::Run& run = m.run();
    windows7(run);
    run.state.PatchArticleId = "KB1";
    ASSERT_TRUE(run.state.ConditionalBlacklist.loadXml(row.conditions));
    EXPECT_FALSE(ChkBlackList(run));
    const std::vector<Record> log = records(m);
    // The log is expected to hold the KB record, then the rows' earlier condition records, then
    // the error.
    ASSERT_EQ(log.size(), row.before.size() + 2);
    for (size_t i = 0; i < row.before.size(); ++i) EXPECT_EQ(log[i + 1].at(3), row.before[i]);
    EXPECT_EQ(log.back().at(1), "ChkBlackList");
    EXPECT_EQ(log.back().at(2), "ERROR");
    EXPECT_EQ(log.back().at(3), row.error);
  }
}

// Traced rules: os is a case-insensitive containment test, falling back to the assessment name
// when OSName is empty. servicepack "1" holds on "10" and trims the value. A blank pack falls back
// to the assessment's last character. ostype compares a trimmed value with the machine. svcname
// holds only for an installed service. Names are case-sensitive, and unknown names fail with no
// record.
TEST(CheckCondition, EachNameItsRule) {
  struct Row {
    const char* name;
    const char* condition;
    const char* value;
    const char* osName;
    const char* servicePack;
    bool holds;
    std::vector<std::string> messages;
  };
  const Row rows[] = {
      {"os in any case",
       "os",
       "WINDOWS 7",
       "Windows 7 Professional",
       "1",
       true,
       {"Operaring System : Windows 7 Professional"}},
      {"os falls back to the assessment's name",
       "os",
       "professional",
       "",
       "1",
       true,
       {"Operaring System : Windows 7 Professional"}},
      {"os of another release",
       "os",
       "Windows 8",
       "Windows 7",
       "1",
       false,
       {"Operaring System : Windows 7"}},
      {"condition names are exact", "OS", "Windows", "Windows 7", "1", false, {}},
      {"servicepack 1 holds on 1",
       "servicepack",
       "1",
       "Windows 7",
       "1",
       true,
       {"Service Pack : 1"}},
      {"servicepack 1 holds on 10 too",
       "servicepack",
       " 1 ",
       "Windows 7",
       "10",
       true,
       {"Service Pack : 10"}},
      {"servicepack falls back to the assessment's last character",
       "servicepack",
       "service pack 1",
       "Windows 7",
       "",
       true,
       {"Service Pack : 1"}},
      {"servicepack 2 on 1", "servicepack", "2", "Windows 7", "1", false, {"Service Pack : 1"}},
      {"ostype of this machine", "ostype", " X64 ", "Windows 7", "1", true, {"OS Type :  X64 "}},
      {"ostype of another machine", "ostype", "x86", "Windows 7", "1", false, {}},
      {"installed service",
       "svcname",
       "wuauserv",
       "Windows 7",
       "1",
       true,
       {"Service Start Type of Service Name wuauserv : ", "Service Name : wuauserv"}},
      {"service not installed",
       "svcname",
       "nosuchsvc",
       "Windows 7",
       "1",
       false,
       {"Service Start Type of Service Name nosuchsvc : "}},
      {"appname needs one more character", "appname", "Windows", "Windows 7", "1", false, {}},
      {"appname with two more characters", "appname12", "Windows", "Windows 7", "1", false, {}},
      {"unknown name", "regvalue", "x", "Windows 7", "1", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    zv::Run& run = m.run();
    windows7(run);
    run.state.OSName = row.osName;
    run.state.ServicePack = row.servicePack;
    EXPECT_EQ(CheckCondition(run, row.condition, row.value), row.holds);
    EXPECT_EQ(messages(m), row.messages);
  }
}

// The uninstall key under HKLM that the application lookup enumerates.
constexpr char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Creates the subkey in the given registry view (0 or the 64-bit view) and gives it a DisplayName.
void installApplication(TempMachine& m, const std::string& subkey, const std::string& displayName,
                        uint32_t view) {
  RegKey key;
  ASSERT_EQ(m.os().registry().createKey(Hive::LocalMachine, std::string(kUninstall) + "\\" + subkey,
                                        view, key),
            reg::kSuccess);
  ASSERT_EQ(m.os().registry().setValue(key, "DisplayName", RegValue::text(displayName)),
            reg::kSuccess);
}

// In "name#@#version" text the part after "#@#" is ignored in the 32-bit search. The 64-bit search
// needs the whole text, suffix and all. Internet Explorer is found through its Version value.
// Records are cut to four fields, so values are not compared.
TEST(ChkSoftApp, FindsApplicationsInTheViewsOfA64BitMachine) {
  struct Row {
    const char* name;
    const char* text;
    bool installed;
    Record found;  // module, procedure, level, message of the one record; empty: none
  };
  const Row rows[] = {
      {"32-bit application, version suffix ignored",
       "contoso reader#@#99.0",
       true,
       {"modSoftwares", "ChkSoftApp", "INFO", "Application Name : Contoso Reader 11.0"}},
      {"64-bit-only application",
       "Fabrikam Tools",
       true,
       {"modSoftwares", "ChkSoftApp64", "INFO", "Application Name : Fabrikam Tools x64 2.1"}},
      {"64-bit-only application with a version suffix", "Fabrikam Tools#@#2.1", false, {}},
      {"64-bit view needs the whole text, suffix included", "Fabrikam Tools x64 2.1#@#", false, {}},
      {"the browser by its major version",
       "Windows Internet Explorer 11",
       true,
       {"modSoftwares", "ChkSoftApp", "INFO", "Application Name : Windows Internet Explorer 11"}},
      {"not installed", "Northwind", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    installApplication(m, "{11111111-0000-0000-0000-000000000001}", "Contoso Reader 11.0", 0);
    installApplication(m, "Fabrikam", "Fabrikam Tools x64 2.1", reg::kWow64_64Key);
    RegKey ie;
    ASSERT_EQ(m.os().registry().createKey(Hive::LocalMachine,
                                          "SOFTWARE\\Microsoft\\Internet Explorer", 0, ie),
              reg::kSuccess);
    ASSERT_EQ(m.os().registry().setValue(ie, "Version", RegValue::text("11.0.19041.1")),
              reg::kSuccess);
    EXPECT_EQ(ChkSoftApp(m.run(), row.text), row.installed);
    std::vector<Record> log = records(m);
    for (Record& r : log) r.resize(4);
    EXPECT_EQ(log, row.found.empty() ? std::vector<Record>{} : std::vector<Record>{row.found});
  }
}

// "AA" enumerates before "zz" though installed later, so its name is the one reported.
TEST(ChkSoftApp, TheFirstMatchInEnumerationOrderNamesTheApplication) {
  TempMachine m;
  installApplication(m, "zz", "Contoso Suite", 0);
  installApplication(m, "AA", "Contoso Reader", 0);
  EXPECT_TRUE(ChkSoftApp(m.run(), "contoso"));
  EXPECT_EQ(messages(m), (std::vector<std::string>{"Application Name : Contoso Reader"}));
}

// --- The lookups against the scans they replace --------------------------------------------

// The scan of every entry for one line.
bool entriesContainByScan(const std::vector<std::string>& entries, const std::string& key) {
  // Reference: a case-insensitive substring search of each whole entry.
  for (const std::string& entry : entries) {
    if (inStrNoCase(entry, key)) return true;
  }
  return false;
}

// The cob elements a scan examines for one KB, up to the first that raises.
std::vector<XmlNode> cobsByScan(const XmlDocument& doc, const std::string& kb) {
  // Reference: a cob with no first attribute always counts. Otherwise its first attribute,
  // whatever its name, must contain the KB regardless of case.
  std::vector<XmlNode> out;
  for (const XmlNode& cob : doc.getElementsByTagName("cob")) {
    if (cob.attribute(0).isNothing() || inStrNoCase(cob.attribute(0).text(), kb)) {
      out.push_back(cob);
    }
  }
  return out;
}

// Short texts from a few letters, so that one key is often part of another.
std::string randomText(std::mt19937& rng, const std::string& letters, size_t maxLength) {
  // Lengths run from 0 to maxLength inclusive, so empty texts occur too.
  std::uniform_int_distribution<size_t> length(0, maxLength);
  std::uniform_int_distribution<size_t> pick(0, letters.size() - 1);
  std::string text;
  for (size_t n = length(rng); n > 0; --n) text += letters[pick(rng)];
  return text;
}

TEST(BlacklistIndex, AgreesWithTheScansOnRandomLists) {
  // A fixed seed makes any failure reproducible.
  std::mt19937 rng(20260313);
  // Both letter cases and the comma appear, so keys differ in case and can span entry fields.
  const std::string kbLetters = "Kkb12,";
  const std::vector<std::string> oses = {"Windows 7", "WINDOWS 7", "windows", "", "Win,7"};
  const std::vector<std::string> packs = {"Service Pack 1", "service pack 1", "SP", "", ","};
  std::uniform_int_distribution<size_t> osPick(0, oses.size() - 1);
  std::uniform_int_distribution<size_t> packPick(0, packs.size() - 1);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> entries;
    for (int i = 0; i < 30; ++i) {
      entries.push_back(randomText(rng, "x,", 2) + oses[osPick(rng)] + "," + packs[packPick(rng)] +
                        "," + randomText(rng, kbLetters, 6) + randomText(rng, ",x", 2));
    }
    std::string xml = "<ConBlacklist>";
    for (int i = 0; i < 20; ++i) {
      // Cobs 3, 10 and 17 have no attribute, exercising the rule that such a cob always counts.
      xml += i % 7 == 3 ? "<cob/>" : "<cob k='" + randomText(rng, kbLetters, 8) + "'/>";
    }
    xml += "</ConBlacklist>";
    XmlDocument doc;
    ASSERT_TRUE(doc.loadXml(xml));

    BlacklistIndex index;
    // One OS-and-pack prefix per round, shared by the 40 queries of that round.
    const std::string prefix = oses[osPick(rng)] + "," + packs[packPick(rng)] + ",";
    for (int q = 0; q < 40; ++q) {
      const std::string kb = randomText(rng, kbLetters, 5);
      ASSERT_EQ(index.entriesContain(entries, prefix, kb),
                entriesContainByScan(entries, prefix + kb))
          << "prefix '" << prefix << "' kb '" << kb << "'";
      // The index must return the same cobs, in the same order, as the scan.
      ASSERT_EQ(index.cobsFor(doc, kb), cobsByScan(doc, kb)) << "kb '" << kb << "'";
    }
  }
}

// The index must not serve stale answers after the document is reloaded or an entry is added. Its
// lookups ignore case, as "kb1" matches "KB1".
TEST(BlacklistIndex, FollowsANewDocumentAndNewEntries) {
  BlacklistIndex index;
  XmlDocument doc;
  ASSERT_TRUE(doc.loadXml("<x><cob k='KB1'/></x>"));
  EXPECT_EQ(index.cobsFor(doc, "KB1").size(), 1u);
  ASSERT_TRUE(doc.loadXml("<x><cob k='KB2'/></x>"));
  EXPECT_EQ(index.cobsFor(doc, "KB1").size(), 0u);

  std::vector<std::string> entries = {"W,S,KB1"};
  EXPECT_TRUE(index.entriesContain(entries, "W,S,", "kb1"));
  EXPECT_FALSE(index.entriesContain(entries, "W,S,", "KB2"));
  entries.push_back("w,s,kb2");
  EXPECT_TRUE(index.entriesContain(entries, "W,S,", "KB2"));
  EXPECT_FALSE(index.entriesContain(entries, "X,S,", "KB2"));
}

}  // namespace
}  // namespace zv
