#include "schedule/prerequisite_kb.h"

#include <string>
#include <vector>

#include "engine/process_launch.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/xml_dom.h"
#include "run/activity_log.h"
#include "run/readers.h"
#include "run/working_folders.h"
#include "util/date_time.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModMain";
constexpr char kProcedure[] = "SubPreKBScriptInstallation";
constexpr char kPolicyElement[] = "autopatchdeploy";
constexpr char kFixTool[] = "ZIRUze.exe";
constexpr char kFixToolParameters[] = " PREKB";
constexpr char kInstallSection[] = "KBINStall";
constexpr char kInvokeSection[] = "KBInvoke";

// Children of the policy element, by position.
enum Child {
  kFailAttemptLimit = 23,
  kRetryDays = 24,
  kKbList = 25,
  kAssessmentTimeLimit = 26,
  kReassessLimit = 27,
};

// The fix tool writes its dates as it likes; these are the forms this check writes back.
constexpr char kStampFormat[] = "mm/dd/yyyy hh:nn:ss AM/PM";
constexpr char kDateFormat[] = "mm/dd/yyyy";

void logInfo(Run& run, const std::string& message, const std::string& value = "") {
  WriteLog(run, kModule, kProcedure, "INFO", message, value);
}

// The list and limits of the last policy element; an empty list when there is none.
std::string readPolicy(Run& run, const std::string& path) {
  RunState& s = run.state;
  std::string list;
  XmlDocument doc;
  doc.load(run.os.files(), path);
  if (doc.childCount() == 0) return list;
  const bool hasReassessLimit =
      !doc.selectSingleNode(std::string("//") + kPolicyElement + "/AssAftrFailureThreshold")
           .isNothing();
  for (const XmlNode& policy : doc.getElementsByTagName(kPolicyElement)) {
    s.PreKBFailAttemptLimit = CInt(policy.child(kFailAttemptLimit).text());
    s.PreKBRetryDays = CInt(policy.child(kRetryDays).text());
    list = policy.child(kKbList).text();
    s.AssessmentTimeLimitMinutes = CLng(policy.child(kAssessmentTimeLimit).text());
    s.ReassessLimit = hasReassessLimit ? CInt(policy.child(kReassessLimit).text()) : int16_t{0};
    logInfo(run, "Prerequisite KB list : " + list);
  }
  return list;
}

// Walks the list to the first KB not reported installed; true when a fix run is wanted.
bool fixNeeded(Run& run, const std::string& list, const std::string& lastFlag, const DateTime& now,
               std::string& lastFixDate) {
  const std::string& ini = run.state.SchPatchIniPath;
  for (const std::string& kb : split(list, ",")) {
    lastFixDate = ReadIni(run, kb, "LstFixRDate", ini);
    const std::string status = ReadIni(run, kb, "InstallStatus", ini);
    logInfo(run, "Patch need to check " + kb);
    if (status == "Success") {
      logInfo(run, "Patch already installed/not applicable : " + kb, "Description : " + status);
      continue;
    }
    if (!IsDate(lastFixDate, now.year)) lastFixDate = FormatDate(now, kStampFormat);
    // The empty item after the trailing comma is reached once every real KB passed: the tool
    // runs once more only when that differs from the item that last got here.
    if (kb.size() > 1) return true;
    const std::string flag = replaceAll(kb, " ", "");
    if (flag == lastFlag) return false;
    WriteIni(run, kInvokeSection, "LastFlag", flag, ini);
    return true;
  }
  return false;
}

int64_t minutesSince1900(const DateTime& t) { return DateDiffMinutes(makeDate(1900, 1, 1), t); }

void checkPrerequisites(Run& run) {
  RunState& s = run.state;
  const std::string& ini = s.SchPatchIniPath;
  const std::string folder = run.os.programFolder();
  const std::string policyPath = GetShortPath(run, folder) + "\\MSUpd.xml";
  if (!run.os.files().fileExists(policyPath)) return;

  const std::string list = readPolicy(run, policyPath);
  // A list of one KB has to end in a comma to be checked at all.
  if (list.find(',') == std::string::npos || list.front() == ',') return;

  std::string nextAttempt = ReadIni(run, kInstallSection, "NextAttemptDate", ini);
  const double failAttempts = Val(ReadIni(run, kInstallSection, "FailAttempt", ini));
  // Read for the record only: no decision here depends on it.
  (void)Val(ReadIni(run, kInstallSection, "EXclusion", ini));
  const std::string lastFlag = ReadIni(run, kInvokeSection, "LastFlag", ini);

  const DateTime now = run.os.clock().now();
  std::string lastFixDate;
  if (!fixNeeded(run, list, lastFlag, now, lastFixDate)) {
    DeleteIniSection(run, kInstallSection, ini);
    return;
  }
  // Without a date on record the next attempt is due now.
  const bool backOffOnRecord = IsDate(nextAttempt, now.year);
  nextAttempt = backOffOnRecord ? FormatDate(CDate(nextAttempt, now.year), kDateFormat)
                                : FormatDate(now, kStampFormat);

  const DateTime nextAttemptTime = CDate(nextAttempt, now.year);
  const bool roundOver = minutesSince1900(s.RunStartTime) > minutesSince1900(nextAttemptTime);
  if (roundOver || failAttempts < s.PreKBFailAttemptLimit) {
    logInfo(run, std::string("Calling ") + kFixTool + " ");
    const std::string tool = folder + "\\" + kFixTool;
    if (!run.os.files().fileExists(tool)) {
      logInfo(run, "Exe not found on application path " + tool);
      return;
    }
    if (roundOver) DeleteIniSection(run, kInstallSection, ini);
    s.WindowRemainingMs = -1;
    ShellAndWait(run, tool, kFixToolParameters);
    WriteIni(run, kInstallSection, "NextAttemptDate", "", ini);
    return;
  }

  // Attempts used up: back off from the last fix run, once per round. A round whose last
  // attempt was on an earlier day gets its date too; it would otherwise wait for ever.
  const DateTime lastFix = CDate(lastFixDate, now.year);
  if (backOffOnRecord && dateOnly(lastFix) != dateOnly(nextAttemptTime)) return;
  const std::string retryOn = FormatDate(addDays(lastFix, s.PreKBRetryDays), kDateFormat);
  WriteIni(run, kInstallSection, "NextAttemptDate", retryOn, ini);
  logInfo(run, "After failure attempt, next EXE attempt on  : " + retryOn);
}

}  // namespace

void SubPreKBScriptInstallation(Run& run) {
  const std::string stars(31, '*');
  try {
    logInfo(run, stars);
    logInfo(run, "Check Prerequisite KB.");
    checkPrerequisites(run);
    logInfo(run, "Prerequisite KB check completed.");
    logInfo(run, stars);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, kProcedure, e.number(), e.description());
  }
}

}  // namespace zv
