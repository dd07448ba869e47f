// The policy document: what a read publishes and logs, how a policy change is noticed, and
// documents that are short, wrong or not there.
#include "schedule/policy_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/xml_dom.h"
#include "run/readers.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;
using Records = std::vector<std::vector<std::string>>;

// The separator line that the policy read logs around the till-current item.
const std::string kStars(43, '*');

// Reads a fixture from ../../fixtures/schedule next to this source file, in binary so CRLF line
// ends survive; an unopenable file fails the check and yields empty text.
std::string fixtureText(const std::string& name) {
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / "../../fixtures/schedule" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The children of a fixture's policy element, in their fixed positions, to vary one at a time.
class Policy {
 public:
  // Takes the first autopatchdeploy element and copies each child's name and text in document
  // order, so positions match the fixture's layout.
  static Policy fromFixture(const std::string& name) {
    XmlDocument doc;
    EXPECT_TRUE(doc.loadXml(fixtureText(name))) << name;
    Policy p;
    for (const XmlNode& child : doc.getElementsByTagName("autopatchdeploy").item(0).childNodes())
      p.children_.emplace_back(child.nodeName(), child.text());
    return p;
  }
  static Policy weekly() { return fromFixture("policy-weekly-past-midnight.xml"); }

  // Positions are zero-based; at() throws std::out_of_range for a position the policy does not
  // have.
  Policy& set(int position, std::string text) {
    children_.at(position).second = std::move(text);
    return *this;
  }
  Policy& rename(int position, std::string name) {
    children_.at(position).first = std::move(name);
    return *this;
  }
  // Drops every child from position count on, to build documents that end early.
  Policy& keepFirst(size_t count) {
    children_.resize(count);
    return *this;
  }

  // Rebuilds the document with CRLF line ends. Names and texts are inserted without escaping, so a
  // test can put raw markup characters or line breaks into a value.
  std::string xml() const {
    std::string out = "<?xml version=\"1.0\"?>\r\n<MSUpd>\r\n  <autopatchdeploy>\r\n";
    for (const auto& [name, text] : children_)
      out += "    <" + name + ">" + text + "</" + name + ">\r\n";
    return out + "  </autopatchdeploy>\r\n</MSUpd>\r\n";
  }

 private:
  std::vector<std::pair<std::string, std::string>> children_;
};

// Seconds are always zero.
DateTime at(int y, int mo, int d, int h, int mi) {
  return TempMachine::makeTime(y, mo, d, h, mi, 0);
}
// The weekly fixture's window runs from 22:00 to 02:00, so 23:30 on this Monday falls inside it.
const DateTime kMondayNight = at(2026, 3, 2, 23, 30);  // inside the fixture's window

std::string policyPath(TempMachine& m, const char* file) { return m.programFolder() + "\\" + file; }

// Without previous, MSUpd_OLD.xml is not written at all, which the comparison treats as a missing
// previous document.
void install(TempMachine& m, const std::string& current,
             const std::optional<std::string>& previous = std::nullopt) {
  m.writeFile(policyPath(m, "MSUpd.xml"), current);
  if (previous) m.writeFile(policyPath(m, "MSUpd_OLD.xml"), *previous);
}

// Reads the SchTime section of the ini that the run's state names as its schedule bookkeeping.
std::string schTime(TempMachine& m, const std::string& key) {
  return ReadIni(m.run(), "SchTime", key, m.run().state.SchPatchIniPath);
}
void setSchTime(TempMachine& m, const std::string& key, const std::string& value) {
  WriteIni(m.run(), "SchTime", key, value, m.run().state.SchPatchIniPath);
}

// The message fields (index 3) of the records logged under one procedure (index 1), in log order.
std::vector<std::string> messagesOf(const Records& records, const std::string& procedure) {
  std::vector<std::string> out;
  for (const auto& r : records)
    if (r.at(1) == procedure) out.push_back(r.at(3));
  return out;
}

// rfind with position 0 only tests whether the message starts with the given text.
bool anyRecord(const Records& records, const std::string& message) {
  for (const auto& r : records)
    if (r.at(3).rfind(message, 0) == 0) return true;
  return false;
}

TEST(subReadXMLForSchedule, PublishesThePolicyWritesSchTimeAndLogsIt) {
  TempMachine m(kMondayNight);
  const std::string policy = fixtureText("policy-weekly-past-midnight.xml");
  // The same document serves as current and previous, so the comparison finds no change and
  // PolicyMismatch becomes "0".
  install(m, policy, policy);
  subReadXMLForSchedule(m.run());

  const RunState& s = m.run().state;
  EXPECT_EQ(s.PolicyMismatch, "0");
  EXPECT_EQ(s.ScheduleVerdict, "Y");
  EXPECT_EQ(s.LastScheduledWindow, "02/23/2026 22:00");
  EXPECT_EQ(s.ScheduleType, "1");
  EXPECT_EQ(s.WeekdaySelection, "2");
  EXPECT_EQ(s.WindowStart, "2200");  // as the calendar left it
  EXPECT_EQ(s.WindowEnd, "0200");
  EXPECT_TRUE(s.ActionCenterFlag);
  EXPECT_EQ(s.DailyDeployLimit, 3);
  EXPECT_EQ(s.PreKBFailAttemptLimit, 2);
  EXPECT_EQ(s.PreKBRetryDays, 7);
  EXPECT_EQ(s.ForceGateway, "1");
  EXPECT_EQ(s.SkipAssessmentEnabled, "1");
  EXPECT_EQ(s.SkipAssessmentThreshold, "30");
  EXPECT_EQ(s.DeployTillCurrent, "1");
  EXPECT_EQ(s.PolicyId, "8");

  // DT holds today's date with unpadded month and day, and LRDate the run's start stamp; the month
  // and week values are empty for this weekly policy.
  const std::pair<const char*, std::string> keys[] = {
      {"FTIME", "22:00"},          {"ToTime", "02:00"},
      {"ScheduleType", "1"},       {"MonthDateValue", ""},
      {"MonthWeekValue", ""},      {"DT", "2026-3-2"},
      {"SchDepCounter", "3"},      {"InstallTillCurrent", "1"},
      {"PolicyID", "8"},           {"LastDeploymentSchDate", "02/23/2026 22:00"},
      {"LRDate", s.RunStartStamp}, {"PolicyMisMatchOn", ""},
  };
  for (const auto& [key, value] : keys) EXPECT_EQ(schTime(m, key), value) << key;
  // The seconds field is written unpadded: 23:30:00 becomes "23:30:0".
  EXPECT_EQ(s.RunStartStamp, "03/02/2026 23:30:0");

  const std::string xml = "subReadXMLForSchedule";
  const Records expected = {
      {"ModXML", xml, "INFO", m.programFolder() + "\\MSUpd.xml found", "", "", ""},
      {"ModXML", xml, "INFO", "Last Configured Deployment Schedule on : 02/23/2026 22:00", "", "",
       ""},
      {"ModXML", xml, "INFO", "Auto Deployment Schedule", "Y", "Y", "Y"},
      {"ModMain", xml, "INFO", "Patch Policy - Force Gateway : 1", "", "", ""},
      {"ModMain", xml, "INFO", "Patch Policy - Enable Skip Assessment : 1", "", "", ""},
      {"ModMain", xml, "INFO", "Patch Policy - Skip Assessment Threshold : 30", "", "", ""},
      {"ModMain", xml, "INFO", kStars, "", "", ""},
      {"ModMain", xml, "INFO", "Patch Policy - Opt for Deployment till current : 1", "", "", ""},
      {"ModMain", xml, "INFO", kStars, "", "", ""},
      {"ModMain", xml, "INFO", "Patch Policy ID : 8", "", "", ""},
  };
  EXPECT_EQ(m.logRecords(), expected);
}

// Each row runs one read at a different clock against the weekly 22:00–02:00 window, which crosses
// midnight.
TEST(subReadXMLForSchedule, VerdictAndLastWindowFollowTheClock) {
  struct Row {
    const char* name;
    DateTime now;
    const char* verdict;
    const char* lastWindow;
    const char* dt;
  };
  const Row rows[] = {
      {"Monday night, inside", at(2026, 3, 2, 23, 30), "Y", "02/23/2026 22:00", "2026-3-2"},
      {"Tuesday 01:00, Monday's window past midnight", at(2026, 3, 3, 1, 0), "Y",
       "03/02/2026 22:00", "2026-3-3"},
      {"Monday morning, before", at(2026, 3, 2, 10, 0), "N", "02/23/2026 22:00", "2026-3-2"},
      {"Tuesday 02:30, after", at(2026, 3, 3, 2, 30), "N", "03/02/2026 22:00", "2026-3-3"},
      {"Monday in December, two-digit month and day", at(2026, 12, 14, 23, 0), "Y",
       "12/07/2026 22:00", "2026-12-14"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m(row.now);
    install(m, Policy::weekly().xml(), Policy::weekly().xml());
    subReadXMLForSchedule(m.run());
    const RunState& s = m.run().state;
    EXPECT_EQ(s.ScheduleVerdict, row.verdict);
    EXPECT_EQ(s.LastScheduledWindow, row.lastWindow);
    EXPECT_EQ(schTime(m, "DT"), row.dt);
    // LRDate is written only when the verdict is Y.
    EXPECT_EQ(schTime(m, "LRDate"), s.ScheduleVerdict == "Y" ? s.RunStartStamp : "");
    const Records records = m.logRecords();
    const Records verdict = {{"ModXML", "subReadXMLForSchedule", "INFO", "Auto Deployment Schedule",
                              row.verdict, row.verdict, row.verdict}};
    // Whatever the verdict, the read logs exactly one verdict record, which repeats the verdict in
    // its last three fields.
    EXPECT_EQ(std::count(records.begin(), records.end(), verdict[0]), 1);
  }
}

// Date items with blanks around them are date texts as written ("2026-02- 3" is 3 February):
// the read goes on to the verdict and every SchTime key.
TEST(subReadXMLForSchedule, PaddedDateItemsGiveTheirLastWindow) {
  struct Row {
    const char* dates;
    const char* lastWindow;
  };
  const Row rows[] = {
      {"2, 3", "02/03/2026 22:00"},
      {"1, 15", "02/15/2026 22:00"},
      {"15 ,1", "02/15/2026 22:00"},
      {" 5", "02/05/2026 22:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("dates \"") + row.dates + "\"");
    TempMachine m(at(2026, 3, 1, 10, 0));
    // Position 6 selects schedule type 2 and position 7 holds the date list; at 1 March 10:00 the
    // last window falls in February.
    const std::string policy = Policy::weekly().set(6, "2").set(7, row.dates).xml();
    install(m, policy, policy);
    subReadXMLForSchedule(m.run());

    // Blanks around an item do not stop it from being read as a day, and the later of two days
    // wins whatever their order: "15 ,1" gives 15 February.
    EXPECT_EQ(m.run().state.LastScheduledWindow, row.lastWindow);
    EXPECT_EQ(m.run().state.ScheduleVerdict, "N");
    const Records records = m.logRecords();
    EXPECT_TRUE(anyRecord(records, "Auto Deployment Schedule"));
    // A padded item must not raise any error record anywhere in the read.
    for (const auto& r : records) EXPECT_NE(r.at(2), "ERROR") << r.at(1) << " " << r.at(3);
    const std::pair<const char*, std::string> keys[] = {
        {"ScheduleType", "2"},
        {"SchDepCounter", "3"},
        {"InstallTillCurrent", "1"},
        {"PolicyID", "8"},
        {"LastDeploymentSchDate", row.lastWindow},
    };
    for (const auto& [key, value] : keys) EXPECT_EQ(schTime(m, key), value) << key;
  }
}

// In each row the current document is the weekly policy; only the previous document varies.
TEST(FncComparePatchPolicy, NoticesAChangeOfInstallValuesOrPolicyId) {
  const std::string stamp = "03/02/2026 23:30:0";
  const std::string lastWindow = "02/23/2026 22:00";
  const std::string lastDeploy = "02/23/2026 23:10:4";
  struct Row {
    const char* name;
    std::optional<std::string> previous;
    const char* mismatch;
    const char* policyId;
    std::vector<std::string> compareRecords;
  };
  const Row rows[] = {
      {"first policy ever: no previous document", std::nullopt, "", "", {}},
      {"same values, no previous id", Policy::weekly().set(32, "").xml(), "0", "8", {}},
      {"same values, previous without PolicyId element",
       Policy::weekly().rename(32, "PolicyRef").xml(),
       "0",
       "8",
       {}},
      {"same values, ids 7 then 8",
       Policy::weekly().set(32, "7").xml(),
       "1",
       "8",
       {"Policy new policyid : 8", "Policy old policyid : 7", "Policy Mis-Match Found : " + stamp}},
      {"an Install value changed",
       Policy::weekly().set(3, "1").xml(),
       "1",
       "8",
       {"Policy Mis-Match Found : " + stamp, "Policy new value : ,1,1,0,1,0,0,0,0",
        "Policy old value : ,1,1,1,1,0,0,0,0"}},
      {"names are compared with their case: INSTALL is no policy value",
       Policy::weekly().rename(3, "INSTALLDefinition").set(3, "9").xml(),
       "1",
       "8",
       {"Policy Mis-Match Found : " + stamp, "Policy new value : ,1,1,0,1,0,0,0,0",
        "Policy old value : ,1,1,1,0,0,0,0"}},
      {"previous document is not XML", fixtureText("policy-not-xml.xml"), "", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m(kMondayNight);
    install(m, Policy::weekly().xml(), row.previous);
    // Earlier bookkeeping values that a change should clear and a no-change read should keep or
    // overwrite.
    setSchTime(m, "LastDeploymentSchDate", "01/05/2026 22:00");
    setSchTime(m, "LastDeployDate", lastDeploy);
    subReadXMLForSchedule(m.run());

    const RunState& s = m.run().state;
    const bool changed = std::string(row.mismatch) == "1";
    EXPECT_EQ(s.PolicyMismatch, row.mismatch);
    EXPECT_EQ(s.PolicyId, row.policyId);
    EXPECT_EQ(schTime(m, "PolicyID"), row.policyId);
    EXPECT_EQ(schTime(m, "PolicyMisMatchOn"), changed ? stamp : "");
    // With no change, the read overwrites the earlier 01/05 date with the new last window; a
    // change clears both deployment dates.
    EXPECT_EQ(schTime(m, "LastDeploymentSchDate"), changed ? "" : lastWindow);
    EXPECT_EQ(schTime(m, "LastDeployDate"), changed ? "" : lastDeploy);
    const Records records = m.logRecords();
    EXPECT_EQ(messagesOf(records, "FncComparePatchPolicy"), row.compareRecords);
    EXPECT_EQ(anyRecord(records, "Patch Policy ID : "), *row.policyId != '\0');
    // After a change, the last configured schedule is not logged.
    EXPECT_EQ(anyRecord(records, "Last Configured Deployment Schedule on : "), !changed);
    EXPECT_EQ(anyRecord(records, m.programFolder() + "\\MSUpd_OLD.xml not found"),
              !row.previous.has_value());
    EXPECT_EQ(s.ScheduleVerdict, "Y");
  }
}

// Called directly, FncComparePatchPolicy resets PolicyMismatch to empty when either document is
// absent, even though it was "1" before.
TEST(FncComparePatchPolicy, EitherDocumentMissingClearsTheMismatch) {
  struct Row {
    const char* name;
    bool current;
    bool previous;
    const char* missing;
  };
  const Row rows[] = {
      {"previous missing", true, false, "\\MSUpd_OLD.xml not found"},
      {"current missing", false, true, "\\MSUpd.xml not found"},
      {"both missing", false, false, "\\MSUpd.xml not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m(kMondayNight);
    const std::string policy = Policy::weekly().xml();
    if (row.current) m.writeFile(policyPath(m, "MSUpd.xml"), policy);
    if (row.previous) m.writeFile(policyPath(m, "MSUpd_OLD.xml"), policy);
    m.run().state.PolicyMismatch = "1";
    FncComparePatchPolicy(m.run(), policyPath(m, "MSUpd.xml"), policyPath(m, "MSUpd_OLD.xml"));
    EXPECT_EQ(m.run().state.PolicyMismatch, "");
    const Records expected = {
        {"ModXML", "subReadXMLForSchedule", "INFO", m.programFolder() + row.missing, "", "", ""}};
    EXPECT_EQ(m.logRecords(), expected);
  }
}

TEST(FncComparePatchPolicy, AnErrorEndsTheComparisonSilentlyAndTheReadGoesOn) {
  TempMachine m(kMondayNight);
  // A PolicyId element where position 32 does not exist.
  install(m, Policy::weekly().keepFirst(32).rename(31, "PolicyId").xml(), Policy::weekly().xml());
  m.run().state.PolicyMismatch = "earlier";
  subReadXMLForSchedule(m.run());
  const RunState& s = m.run().state;
  // The failed comparison leaves no error record and does not touch PolicyMismatch, which keeps
  // its earlier value.
  EXPECT_EQ(s.PolicyMismatch, "earlier");
  EXPECT_EQ(s.PolicyId, "");
  EXPECT_EQ(s.ScheduleVerdict, "Y");
  // Position 31 no longer carries the till-current name, so that item counts as absent and reads
  // "0".
  EXPECT_EQ(s.DeployTillCurrent, "0");
  for (const auto& r : m.logRecords()) EXPECT_NE(r.at(2), "ERROR") << r.at(3);
}

// Each optional item counts as present if its name appears anywhere among the children, but its
// value comes from a fixed position: gateway 28, till-current 31.
TEST(subReadXMLForSchedule, OptionalItemsArePresentByNameButReadByPosition) {
  struct Row {
    const char* name;
    Policy policy;
    const char* gateway;
    const char* skip;
    const char* threshold;
    const char* tillCurrent;
  };
  const Row rows[] = {
      {"all present", Policy::weekly(), "1", "1", "30", "1"},
      {"AlwaysDwnldGateway absent, position 28 still set",
       Policy::weekly().rename(28, "GatewayChoice"), "0", "1", "30", "1"},
      {"OptDeploymentTillCurrent absent", Policy::weekly().rename(31, "TillCurrentChoice"), "1",
       "1", "30", "0"},
      {"the name elsewhere: the value still comes from position 28",
       Policy::weekly().rename(28, "GatewayChoice").set(28, "2").rename(0, "AlwaysDwnldGateway"),
       "2", "1", "30", "1"},
      {"none of the four, document cut after position 27", Policy::weekly().keepFirst(28), "0", "0",
       "0", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m(kMondayNight);
    install(m, row.policy.xml(), row.policy.xml());
    subReadXMLForSchedule(m.run());
    const RunState& s = m.run().state;
    EXPECT_EQ(s.ForceGateway, row.gateway);
    EXPECT_EQ(s.SkipAssessmentEnabled, row.skip);
    EXPECT_EQ(s.SkipAssessmentThreshold, row.threshold);
    EXPECT_EQ(s.DeployTillCurrent, row.tillCurrent);
    EXPECT_EQ(schTime(m, "InstallTillCurrent"), row.tillCurrent);
    const Records records = m.logRecords();
    EXPECT_TRUE(anyRecord(records, std::string("Patch Policy - Force Gateway : ") + row.gateway));
    EXPECT_TRUE(anyRecord(
        records,
        std::string("Patch Policy - Opt for Deployment till current : ") + row.tillCurrent));
  }
}

// Position 21 is parsed as a Boolean: "True" and "-1" give true, "false" and "0" give false, and
// an empty text gives false without an error.
TEST(subReadXMLForSchedule, HideNoticeIsABooleanAndOffWithoutAValue) {
  struct Row {
    const char* name;
    const char* text;
    bool flag;
  };
  const Row rows[] = {
      {"True", "True", true}, {"false in lower case", "false", false}, {"-1", "-1", true},
      {"0", "0", false},      {"no value at all", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m(kMondayNight);
    // Starting from the opposite value proves the read actually set the flag.
    m.run().state.ActionCenterFlag = !row.flag;
    install(m, Policy::weekly().set(21, row.text).xml(), Policy::weekly().xml());
    subReadXMLForSchedule(m.run());
    EXPECT_EQ(m.run().state.ActionCenterFlag, row.flag);
    for (const auto& r : m.logRecords()) EXPECT_NE(r.at(2), "ERROR") << r.at(3);
  }
}

// The read stops at its first failure and logs that failure as its final record. The SchTime keys
// written before the failure stay, and the ones after it are never written.
TEST(subReadXMLForSchedule, AFailureEndsTheReadWithOneErrorRecord) {
  struct Row {
    const char* name;
    std::string policy;
    int number;
    const char* description;
    const char* verdict;     // what the read left in ScheduleVerdict
    const char* lastKey;     // the last key the read wrote
    const char* missingKey;  // and the next one, which it did not
  };
  const Row rows[] = {
      {"fewer than ten children", fixtureText("policy-short.xml"), 91,
       "Object variable or With block variable not set", "earlier", "", "FTIME"},
      {"window end missing", Policy::weekly().keepFirst(11).xml(), 91,
       "Object variable or With block variable not set", "earlier", "FTIME", "ToTime"},
      {"daily limit not a number", Policy::weekly().set(22, "three").xml(), 13, "Type mismatch",
       "Y", "LRDate", "SchDepCounter"},
      {"daily limit empty", Policy::weekly().set(22, "").xml(), 13, "Type mismatch", "Y", "LRDate",
       "SchDepCounter"},
      {"hide notice not a Boolean", Policy::weekly().set(21, "maybe").xml(), 13, "Type mismatch",
       "Y", "LRDate", "SchDepCounter"},
      {"retry days beyond 16 bits", Policy::weekly().set(24, "40000").xml(), 6, "Overflow", "Y",
       "LRDate", "SchDepCounter"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m(kMondayNight);
    install(m, row.policy, row.policy);
    m.run().state.ScheduleVerdict = "earlier";
    subReadXMLForSchedule(m.run());

    const Records records = m.logRecords();
    ASSERT_FALSE(records.empty());
    const std::vector<std::string>& last = records.back();
    EXPECT_EQ(last.at(0), "ModXML");
    EXPECT_EQ(last.at(1), "subReadXMLForScheDule");
    EXPECT_EQ(last.at(2), "ERROR");
    // The error number is logged as text in the message field, with its description in the next
    // field.
    EXPECT_EQ(last.at(3), std::to_string(row.number));
    EXPECT_EQ(last.at(4), row.description);
    int errors = 0;
    for (const auto& r : records) errors += r.at(2) == "ERROR";
    EXPECT_EQ(errors, 1);

    const RunState& s = m.run().state;
    EXPECT_EQ(s.ScheduleVerdict, row.verdict);
    if (*row.lastKey) {
      EXPECT_NE(schTime(m, row.lastKey), "") << row.lastKey;
    }
    EXPECT_EQ(schTime(m, row.missingKey), "") << row.missingKey;
    // The read stops before the optional items are published, so ForceGateway stays empty.
    EXPECT_EQ(s.ForceGateway, "");
  }
}

// Whether the document is missing or fails to load, the only record is the found or not-found
// line, and no state or SchTime key is written.
TEST(subReadXMLForSchedule, ADocumentThatDoesNotLoadPublishesNothing) {
  struct Row {
    const char* name;
    std::optional<std::string> policy;
    const char* message;
  };
  const std::string good = fixtureText("policy-weekly-past-midnight.xml");
  const Row rows[] = {
      {"no document", std::nullopt, "\\MSUpd.xml not found"},
      {"an error page", fixtureText("policy-not-xml.xml"), "\\MSUpd.xml found"},
      {"empty file", std::string(), "\\MSUpd.xml found"},
      {"cut off in the middle", good.substr(0, good.size() / 2), "\\MSUpd.xml found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m(kMondayNight);
    // A good previous document is present in every row, so any missing output comes from the
    // current document alone.
    m.writeFile(policyPath(m, "MSUpd_OLD.xml"), good);
    if (row.policy) m.writeFile(policyPath(m, "MSUpd.xml"), *row.policy);
    subReadXMLForSchedule(m.run());

    const Records expected = {
        {"ModXML", "subReadXMLForSchedule", "INFO", m.programFolder() + row.message, "", "", ""}};
    EXPECT_EQ(m.logRecords(), expected);
    const RunState& s = m.run().state;
    EXPECT_EQ(s.ScheduleVerdict, "");
    EXPECT_EQ(s.PolicyMismatch, "");
    EXPECT_EQ(schTime(m, "FTIME"), "");
    EXPECT_EQ(schTime(m, "DT"), "");
  }
}

TEST(subReadXMLForSchedule, ALineBreakInAValueCannotAddKeysToTheBookkeeping) {
  TempMachine m(kMondayNight);
  // The CRLF and the key=value text are placed straight into the month-date value of position 7.
  const Policy policy = Policy::weekly().set(7, "1,15\r\nPatchMode=Deploy");
  install(m, policy.xml(), policy.xml());
  subReadXMLForSchedule(m.run());
  // XML parsing turns the CRLF into a single LF, so the state holds "\n".
  EXPECT_EQ(m.run().state.MonthDateValue, "1,15\nPatchMode=Deploy");
  // Before the ini write, the line break becomes a blank, so the value stays on one line and
  // cannot start a new PatchMode key.
  EXPECT_EQ(schTime(m, "MonthDateValue"), "1,15 PatchMode=Deploy");
  EXPECT_EQ(schTime(m, "PatchMode"), "");
  EXPECT_EQ(m.run().state.ScheduleVerdict, "Y");
}

}  // namespace
}  // namespace zv
