/*
 * Reads the policy document from the program folder and spreads its values over the run state and
 * the SchTime bookkeeping. subReadXMLForSchedule runs FncComparePatchPolicy first, so
 * PolicyMismatch and PolicyId are set before publishPolicy consults them. It then publishes every
 * policy element in document order, so with several elements the last one's values are what
 * remain. publishPolicy hands the window texts to the calendar, which rewrites them in place, and
 * re-reads the weekday selection before working out the last scheduled window. Children are found
 * by fixed position, not by name.
 */
#include "schedule/policy_document.h"

#include "platform/platform.h"
#include "platform/xml_dom.h"
#include "run/activity_log.h"
#include "run/readers.h"
#include "run/working_folders.h"
#include "schedule/deployment_window.h"
#include "schedule/window_calendar.h"
#include "util/date_time.h"
#include "util/errors.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

constexpr const char* kModXML = "ModXML";
constexpr const char* kModMain = "ModMain";
// Every read-time log line carries this procedure name, whichever module it is logged under.
constexpr const char* kRead = "subReadXMLForSchedule";
constexpr const char* kCompare = "FncComparePatchPolicy";
constexpr const char* kPolicyElement = "autopatchdeploy";

// Children of a policy element, by position: the console writes them in this order.
enum Child {
  kScheduleType = 6,
  kMonthDates = 7,
  kMonthWeek = 8,
  kWeekdays = 9,
  kWindowStart = 10,
  kWindowEnd = 11,
  kHideActionCenter = 21,
  kDailyLimit = 22,
  kPreKBFailAttempts = 23,
  kPreKBRetryDays = 24,
  kForceGateway = 28,
  kSkipAssessment = 29,
  kSkipThreshold = 30,
  kTillCurrent = 31,
  kPolicyId = 32,
};

// Program folder passed through GetShortPath; both document paths and the not-found messages are
// built from it.
std::string programFolder(Run& run) { return GetShortPath(run, run.os.programFolder()); }

// Every message is logged as INFO under kRead, whichever module is named; the three values default
// to empty.
void logRead(Run& run, const std::string& module, const std::string& message,
             const std::string& v1 = "", const std::string& v2 = "", const std::string& v3 = "") {
  WriteLog(run, module, kRead, "INFO", message, v1, v2, v3);
}

// "2026-3-7": the day of the read as the bookkeeping has always kept it.
std::string unpaddedDate(const DateTime& t) {
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day);
}

// The optional items are looked for anywhere in the document but read from this element.
std::string optionalItem(const XmlDocument& doc, const XmlNode& policy, const char* name,
                         int position) {
  // When no element carries the item, it reads as the text "0" rather than as empty.
  if (doc.selectSingleNode(std::string("//") + kPolicyElement + "/" + name).isNothing()) return "0";
  return policy.child(position).text();
}

// What FncComparePatchPolicy compares between the new and old documents.
struct ComparedPolicy {
  std::string installValues;  // "," before each value
  std::string policyId;
};

ComparedPolicy comparedPolicy(const XmlDocument& doc) {
  ComparedPolicy result;
  XmlNode last;
  // The Install values of every policy element are joined in document order, so a change in any
  // element, or in the number of elements, changes the string. For example, Install values 1 and 0
  // give ",1,0".
  for (const XmlNode& policy : doc.getElementsByTagName(kPolicyElement)) {
    for (const XmlNode& child : policy.childNodes())
      if (startsWith(child.nodeName(), "Install")) result.installValues += "," + child.text();
    last = policy;
  }
  // With several policy elements the last one names the policy, as it does for the schedule.
  if (!doc.selectSingleNode(std::string("//") + kPolicyElement + "/PolicyId").isNothing())
    result.policyId = last.child(kPolicyId).text();
  return result;
}

// Publishes one policy element. State fields come first, each mirrored into SchTime, then the
// calendar verdict, the last scheduled window and the limits. PolicyMismatch and PolicyId must
// already have been set by FncComparePatchPolicy.
void publishPolicy(Run& run, const XmlDocument& doc, const XmlNode& policy,
                   const std::string& referenceDate, const DateTime& now) {
  RunState& s = run.state;

  s.WeekdaySelection = policy.child(kWeekdays).text();
  s.WindowStart = policy.child(kWindowStart).text();
  // FTIME and ToTime are the keys fncCheckTime reads back on later runs to rebuild the window.
  WriteSchTime(run, "FTIME", s.WindowStart);
  s.WindowEnd = policy.child(kWindowEnd).text();
  WriteSchTime(run, "ToTime", s.WindowEnd);
  s.ScheduleType = policy.child(kScheduleType).text();
  WriteSchTime(run, "ScheduleType", s.ScheduleType);
  s.MonthDateValue = policy.child(kMonthDates).text();
  WriteSchTime(run, "MonthDateValue", s.MonthDateValue);
  s.MonthWeekValue = policy.child(kMonthWeek).text();
  WriteSchTime(run, "MonthWeekValue", s.MonthWeekValue);
  // DT records the day of this read; fncCheckTime compares it with the current day before trusting
  // the stored window.
  WriteSchTime(run, "DT", unpaddedDate(now));

  // The calendar rewrites the texts it is given: the times lose their colons.
  s.ScheduleVerdict = GetDepPatchTimeFrame(run, s.WindowStart, s.WindowEnd, s.WeekdaySelection,
                                           s.ScheduleType, s.MonthDateValue, s.MonthWeekValue, now);
  // Re-read because the calendar leaves this text wrapped in commas or replaced by a marker. The
  // start time stays colon-free, e.g. "2230", which LastScheduledWindowCalc prints as "22:30".
  s.WeekdaySelection = policy.child(kWeekdays).text();
  s.LastScheduledWindow =
      LastScheduledWindowCalc(referenceDate, s.ScheduleType, s.MonthDateValue, s.MonthWeekValue,
                              s.WeekdaySelection, s.WindowStart);

  // Clearing LastDeployDate sends subChkForDeploymentMissedWindows into its empty-date case, which
  // does not proceed till current.
  if (s.PolicyMismatch == "1") {
    // A new policy waits for one of its own windows to pass before deploying "till current".
    WriteSchTime(run, "LastDeploymentSchDate", "");
    WriteSchTime(run, "LastDeployDate", "");
  } else if (!s.LastScheduledWindow.empty()) {
    logRead(run, kModXML, "Last Configured Deployment Schedule on : " + s.LastScheduledWindow);
    WriteSchTime(run, "LastDeploymentSchDate", s.LastScheduledWindow);
  }

  logRead(run, kModXML, "Auto Deployment Schedule", s.ScheduleVerdict, s.ScheduleVerdict,
          s.ScheduleVerdict);
  // LRDate records that this run started inside an open window.
  if (s.ScheduleVerdict == "Y") WriteSchTime(run, "LRDate", s.RunStartStamp);

  // Hiding the notice is opt-in: an item without any value leaves it shown.
  const XmlNode hide = policy.child(kHideActionCenter);
  s.ActionCenterFlag = hide.isNullValue() ? false : CBool(hide.text());

  const std::string dailyLimit = policy.child(kDailyLimit).text();
  // The raw text goes to SchTime and the converted number to the state; fncCheckTime reads
  // SchDepCounter back as the day's run limit.
  s.DailyDeployLimit = CLng(dailyLimit);
  s.PreKBFailAttemptLimit = CInt(policy.child(kPreKBFailAttempts).text());
  s.PreKBRetryDays = CInt(policy.child(kPreKBRetryDays).text());
  WriteSchTime(run, "SchDepCounter", dailyLimit);

  s.ForceGateway = optionalItem(doc, policy, "AlwaysDwnldGateway", kForceGateway);
  logRead(run, kModMain, "Patch Policy - Force Gateway : " + s.ForceGateway);
  s.SkipAssessmentEnabled = optionalItem(doc, policy, "IsEnabledSkipAssmnt", kSkipAssessment);
  logRead(run, kModMain, "Patch Policy - Enable Skip Assessment : " + s.SkipAssessmentEnabled);
  s.SkipAssessmentThreshold = optionalItem(doc, policy, "SkipAssmntThreshold", kSkipThreshold);
  s.DeployTillCurrent = optionalItem(doc, policy, "OptDeploymentTillCurrent", kTillCurrent);
  WriteSchTime(run, "InstallTillCurrent", s.DeployTillCurrent);

  const std::string stars(43, '*');
  logRead(run, kModMain, "Patch Policy - Skip Assessment Threshold : " + s.SkipAssessmentThreshold);
  logRead(run, kModMain, stars);
  logRead(run, kModMain, "Patch Policy - Opt for Deployment till current : " + s.DeployTillCurrent);
  logRead(run, kModMain, stars);

  // PolicyId is set only by FncComparePatchPolicy, and only when both documents exist and load.
  if (!s.PolicyId.empty()) {
    logRead(run, kModMain, "Patch Policy ID : " + s.PolicyId);
    WriteSchTime(run, "PolicyID", s.PolicyId);
  }
}

}  // namespace

// Scans every element and keeps the last one, matching what subReadXMLForSchedule leaves
// published. The texts are taken before any calendar rewrite.
std::optional<PolicySchedule> lastPolicySchedule(const XmlDocument& doc) {
  std::optional<PolicySchedule> last;
  for (const XmlNode& policy : doc.getElementsByTagName(kPolicyElement)) {
    last = PolicySchedule{policy.child(kScheduleType).text(), policy.child(kMonthDates).text(),
                          policy.child(kMonthWeek).text(),    policy.child(kWeekdays).text(),
                          policy.child(kWindowStart).text(),  policy.child(kWindowEnd).text()};
  }
  return last;
}

void subReadXMLForSchedule(Run& run) {
  try {
    const std::string folder = programFolder(run);
    const std::string path = folder + "\\MSUpd.xml";
    const DateTime now = run.os.clock().now();
    // The date LastScheduledWindowCalc looks back from; it must parse as Y-M-D there, or a type
    // mismatch is raised.
    const std::string referenceDate = formatIsoDate(now);

    if (!run.os.files().fileExists(path)) {
      logRead(run, kModXML, path + " not found");
      return;
    }
    // Runs before the document is loaded, so PolicyMismatch and PolicyId are ready for
    // publishPolicy. It logs a missing old document itself.
    FncComparePatchPolicy(run, path, folder + "\\MSUpd_OLD.xml");
    logRead(run, kModXML, path + " found");

    // A document that does not load has no children and publishes nothing.
    XmlDocument doc;
    doc.load(run.os.files(), path);
    if (doc.childCount() == 0) return;
    // Each element is published in turn; later ones overwrite the state fields and SchTime keys
    // written by earlier ones.
    for (const XmlNode& policy : doc.getElementsByTagName(kPolicyElement))
      publishPolicy(run, doc, policy, referenceDate, now);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModXML, "subReadXMLForScheDule", e.number(), e.description());
  }
}

// Needs both documents. When one is missing, PolicyMismatch becomes empty and the message names
// the new document if it is the one missing, otherwise the old one.
void FncComparePatchPolicy(Run& run, const std::string& newPath, const std::string& oldPath) {
  RunState& s = run.state;
  try {
    const bool haveNew = run.os.files().fileExists(newPath);
    const bool haveOld = run.os.files().fileExists(oldPath);
    if (!haveNew || !haveOld) {
      s.PolicyMismatch.clear();
      logRead(
          run, kModXML,
          programFolder(run) + (haveNew ? "\\MSUpd_OLD.xml not found" : "\\MSUpd.xml not found"));
      return;
    }

    XmlDocument newDoc;
    XmlDocument oldDoc;
    newDoc.load(run.os.files(), newPath);
    oldDoc.load(run.os.files(), oldPath);
    // If either document fails to load, PolicyMismatch and PolicyId keep the values they had.
    if (newDoc.childCount() == 0 || oldDoc.childCount() == 0) return;

    const ComparedPolicy current = comparedPolicy(newDoc);
    // Only the new document's id is published; the old one is used just for the comparison.
    s.PolicyId = current.policyId;
    const ComparedPolicy previous = comparedPolicy(oldDoc);

    auto logCompare = [&](const std::string& message) {
      WriteLog(run, kModXML, kCompare, "INFO", message);
    };
    // Install values are compared first. An id change counts only when the old document had an id,
    // so a policy gaining an id where it had none is no mismatch.
    if (current.installValues != previous.installValues) {
      s.PolicyMismatch = "1";
      WriteSchTime(run, "PolicyMisMatchOn", s.RunStartStamp);
      logCompare("Policy Mis-Match Found : " + s.RunStartStamp);
      logCompare("Policy new value : " + current.installValues);
      logCompare("Policy old value : " + previous.installValues);
    } else if (!previous.policyId.empty() && previous.policyId != s.PolicyId) {
      logCompare("Policy new policyid : " + s.PolicyId);
      logCompare("Policy old policyid : " + previous.policyId);
      s.PolicyMismatch = "1";
      WriteSchTime(run, "PolicyMisMatchOn", s.RunStartStamp);
      logCompare("Policy Mis-Match Found : " + s.RunStartStamp);
    } else {
      s.PolicyMismatch = "0";
    }
  } catch (const RuntimeError&) {
    // The schedule is read all the same; the comparison keeps what it had found.
  }
}

}  // namespace zv
