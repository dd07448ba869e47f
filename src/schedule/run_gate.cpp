/*
 * Three gates decide whether an AUTODEPLOY run continues. fncCheckTime works from the SchTime
 * bookkeeping left by earlier reads. ReadXMLforInstallSchedule works from a fresh read of the
 * policy document. subChkForDeploymentMissedWindows handles the till-current case outside a
 * window, relying on ScheduleVerdict and DeployTillCurrent from the policy read and on
 * GatePatchStatus and GateLastCurrentDate from fncCheckTime. A refusal goes through CloseAll,
 * except in fncCheckTime outside the window, which returns false.
 */
#include "schedule/run_gate.h"

#include "platform/platform.h"
#include "prerequisites/auto_update_registry.h"
#include "run/activity_log.h"
#include "run/close_all.h"
#include "run/readers.h"
#include "schedule/policy_document.h"
#include "schedule/window_calendar.h"
#include "util/date_time.h"
#include "util/errors.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

bool fncCheckTime(Run& run) {
  RunState& s = run.state;
  try {
    // Reset first, so an error or an early return leaves cleanup off unless a later step turns it
    // on.
    s.CleanupOnClose = false;
    s.GateLastCurrentDate = ReadSchTime(run, "LCurrDate");
    s.GatePatchStatus = ReadSchTime(run, "PatchStatus");
    s.GateLastDeployDate = ReadSchTime(run, "LastDeployDate");
    // Missing counters read as 0, as the bookkeeping of a first run has none yet.
    s.DailyDeployLimit = CLng(Val(ReadSchTime(run, "SchDepCounter")));
    // Passed through Val and CLng, so any text Val reads as 1 compares equal to "1" below.
    const std::string tillCurrent =
        std::to_string(CLng(Val(ReadSchTime(run, "InstallTillCurrent"))));

    // With no bookkeeping file at all, the day's counter is written as 0 and the run is allowed.
    if (!run.os.files().fileExists(s.SchPatchIniPath)) {
      s.CleanupOnClose = true;
      WriteSchTime(run, "DepCounter", "0");
      return true;
    }
    const std::string dt = ReadSchTime(run, "Dt");
    // No recorded policy day means there is no window to check; the run is allowed with cleanup
    // left off.
    if (dt.empty()) return true;

    const DateTime now = run.os.clock().now();
    const DateTime policyDay = dateOnly(CDate(dt, now.year));
    // The stored window belongs to another day, so the counter restarts at 0 and the run goes on.
    if (dateOnly(now) != policyDay) {
      s.CleanupOnClose = true;
      WriteSchTime(run, "DepCounter", "0");
      return true;
    }

    const int16_t runCount = CInt(Val(ReadSchTime(run, "DepCounter")));
    s.GateDeployCount = runCount;
    const std::string from = ReadSchTime(run, "FTIME");
    const std::string to = ReadSchTime(run, "ToTime");
    DateTime start;
    DateTime end;
    // The stored times are compared as texts; a start after the end means the window passes
    // midnight. For example, from "22:00" to "06:00" at 01:30 gives 130 <= 2200, so the window
    // runs from yesterday 22:00 to today 06:00. At 23:00, 2300 > 2200 gives today 22:00 to
    // tomorrow 06:00.
    if (from > to) {
      // Past midnight: before the start time the window began yesterday.
      const int nowHhmm = now.hour * 100 + now.minute;
      if (nowHhmm <= CLng(replaceAll(from, ":", ""))) {
        start = atTimeOf(addDays(policyDay, -1), from);
        end = atTimeOf(policyDay, to);
      } else {
        start = atTimeOf(policyDay, from);
        end = atTimeOf(addDays(policyDay, 1), to);
      }
    } else {
      start = atTimeOf(policyDay, from);
      end = atTimeOf(policyDay, to);
    }

    // A till-current policy skips the window test entirely, so only the daily limit below can stop
    // it. Both window ends count as outside.
    if (tillCurrent != "1" && !(start < now && now < end)) {
      WriteLog(run, "ModXML", "fncCheckTime", "INFO",
               "Agent time is not in patch deployment time or Deployment has been done for the day",
               ReadSchTime(run, "LRDate"));
      return false;
    }

    s.CleanupOnClose = true;
    s.PolicyReadToday = true;
    // A run passes while the recorded count is below the limit: with a limit of 3, counts 0 to 2
    // pass and 3 reaches CloseAll.
    if (runCount < s.DailyDeployLimit) {
      WriteSchTime(run, "LRDate", s.RunStartStamp);
      return true;
    }
    WriteLog(run, "ModXML", "fncCheckTime", "INFO", "Deploy threshold has been exceed more than ",
             std::to_string(runCount));
    CloseAll(run);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModXML", "fncCheckTime", e.number(), e.description());
    return false;
  }
}

void ReadXMLforInstallSchedule(Run& run) {
  try {
    subReadXMLForSchedule(run);
    AutoUpdateActionCenter(run);
    // Only the exact text "N" leads to the check below.
    if (run.state.ScheduleVerdict == "N") {
      WriteLog(run, "ModWebPost", "ReadXMLforInstallSchedule", "INFO",
               "Webposting for the RegID.Auto Deploy is not configured or the configuration time "
               "has not came.Return Value ",
               run.state.ScheduleVerdict);
      // Val reads "1" and "1.0" alike. An empty or missing value reads as 0, so the run is closed;
      // with 1, the decision is left to subChkForDeploymentMissedWindows.
      if (Val(run.state.DeployTillCurrent) != 1) CloseAll(run);
    }
  } catch (const RuntimeError& e) {
    LogError(run, "ModWebPost", "ReadXMLforInstallSchedule", "Webposting RegID", e.number(),
             e.description());
  }
}

void subChkForDeploymentMissedWindows(Run& run) {
  RunState& s = run.state;
  const char* const kModule = "ModMain";
  const char* const kProc = "subChkForDeploymentMissedWindows";
  try {
    // Reset so every early return leaves the run not proceeding till current.
    s.ProceedTillCurrent = false;
    WriteLog(run, kModule, kProc, "INFO", "Patch status  : " + s.GatePatchStatus);
    const std::string lastDeploy = ReadSchTime(run, "LastDeployDate");
    const std::string lastScheduled = ReadSchTime(run, "LastDeploymentSchDate");
    // Both SchTime reads above happen anyway, but only a closed window goes further.
    if (s.ScheduleVerdict != "N") return;

    // Only a till-current policy on a machine reported "not current", in any letter case, can
    // proceed; everything else reaches CloseAll.
    if (s.DeployTillCurrent == "1" && toUpper(s.GatePatchStatus) == "NOT CURRENT") {
      const std::string lastCurrent =
          s.GateLastCurrentDate.empty() ? "01/01/1900" : s.GateLastCurrentDate;
      // Compared as converted dates, not as texts. A machine never recorded as current counts as
      // current since 1900, so any recorded attempt date is later.
      if (!lastDeploy.empty() && CDate(lastDeploy) > CDate(lastCurrent)) {
        // Tried since the machine was last current, and it still is not.
        WriteLog(run, kModule, kProc, "INFO",
                 " Last deployment attempt date : " + lastDeploy +
                     " Last current date : " + s.GateLastCurrentDate);
        s.ProceedTillCurrent = true;
      } else if (!lastScheduled.empty() && !lastDeploy.empty() &&
                 CDate(lastScheduled) > CDate(lastDeploy)) {
        // A scheduled window has passed since the last attempt.
        WriteLog(run, kModule, kProc, "INFO",
                 " Last Deployment schedule date : " + lastScheduled +
                     " Last Deployment attempt date : " + lastDeploy);
        s.ProceedTillCurrent = true;
      } else if (lastDeploy.empty()) {
        // No attempt on record at all, as after a policy change clears LastDeployDate, is only
        // logged, and the run is closed below.
        WriteLog(run, kModule, kProc, "INFO",
                 "Atleast one deployment window should be missed after initial roll out / policy "
                 "change on machine to continue deployment.");
      }
    }
    // Only the first two cases set ProceedTillCurrent; every other path goes through CloseAll
    // here.
    if (!s.ProceedTillCurrent) CloseAll(run);

    WriteLog(run, kModule, kProc, "INFO", "Proceed for deployment till current ");
    const DateTime now = run.os.clock().now();
    // The till-current run gets a budget up to the end of today: at 21:00 that is 179 minutes, 10
    // 740 000 ms.
    s.WindowEndTime = atTimeOf(now, "11:59 PM");
    s.WindowRemainingMs = MillisecondsBetween(now, s.WindowEndTime);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModWebPost", kProc, e.number(), e.description());
  }
}

}  // namespace zv
