/*
 * Launches the patch engine in its two modes: a deployment, which first writes the engine's job
 * file and decides whether the engine may skip its own assessment, and a standalone assessment
 * with a wait limit. Both wrap the engine run in withPatchMode, so the shared "PatchMode" entry is
 * set while the engine runs and cleared after it. Both then block in ShellAndWait. Process probes
 * on the engine image and this program's image decide whether another engine is in the way.
 * RunState carries the thresholds, counters and flags that the later wait and watchdog read.
 */
#include "engine/engine_runs.h"

#include <limits>

#include "engine/engine_interface.h"
#include "engine/job_file.h"
#include "engine/patch_mode.h"
#include "engine/process_launch.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/close_all.h"
#include "run/probes.h"
#include "run/readers.h"
#include "schedule/prerequisite_kb.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

// This program's image name, probed together with the engine image to tell whether a run of this
// program still drives an engine.
constexpr char kThisProgramImage[] = "ZOVOdav.exe";

std::string enginePath(Run& run) {
  return run.settings.InstallationPath + engine::kEngineRelativePath;
}

void logDeploy(Run& run, const char* level, const std::string& message,
               const std::string& value = "") {
  WriteLog(run, "ModComman", "FncDeployPatch", level, message, value);
}

// Text that is not a number counts as 0.
double numberOrZero(const std::string& text) { return IsNumeric(text) ? CDbl(text) : 0; }

// Whether the engine may skip its own assessment before deploying; a running assessment is in
// the way of such a deployment and is ended.
void chooseSkipAssessment(Run& run, const std::string& assessmentTimeTaken,
                          const std::string& patchMode) {
  const RunState& s = run.state;
  if (s.SkipAssessmentEnabled == "0") {
    WriteJobSkipAssessment(run, "0");
    return;
  }
  // A non-numeric text counts as 0. With threshold "30" and time taken "12", 30 > 12, so "0" is
  // written and the engine assesses first. With time taken "45", the enabled value is written
  // instead. A non-numeric threshold reads as 0, so any non-negative time taken falls through to
  // the skip.
  if (numberOrZero(s.SkipAssessmentThreshold) > numberOrZero(assessmentTimeTaken)) {
    WriteJobSkipAssessment(run, "0");
    logDeploy(run, "INFO", "Last successful assessment time within threshold value.");
    return;
  }
  WriteJobSkipAssessment(run, s.SkipAssessmentEnabled);
  logDeploy(run, "INFO",
            "Last successful assessment time exceed threshold value, Skip Assessment Prior "
            "Deployment.");
  // The engine is ended only when the skip was chosen, the mode read earlier says assessment, and
  // both images are running.
  if (toUpper(patchMode) == "ASSESSMENT" && blnPthAgtRunning(run, engine::kEngineImage) &&
      blnPthAgtRunning(run, kThisProgramImage)) {
    logDeploy(run, "INFO ", "Assessment already running, initiate Assessment termination.");
    TerminateEXE(run, engine::kEngineImage);
  }
}

}  // namespace

int32_t AssessmentWaitLimitMs(int32_t minutes) {
  // With 0 minutes the limit is -1, which the wait treats as having no limit.
  if (minutes == 0) return -1;
  // The product is formed in 64 bits so it cannot wrap before the range check. For example, 30
  // minutes gives 1,800,000 ms. 35,791 minutes still fits, but 35,792 minutes gives 2,147,520,000,
  // which is above 2,147,483,647 and raises the overflow error.
  const int64_t ms = static_cast<int64_t>(minutes) * 60000;
  if (ms > std::numeric_limits<int32_t>::max() || ms < std::numeric_limits<int32_t>::min()) {
    throw RuntimeError(err::kOverflow);
  }
  return static_cast<int32_t>(ms);
}

DeploymentLaunch LaunchDeployment(Run& run, const std::string& includeList,
                                  const std::string& assessmentTimeTaken) {
  RunState& s = run.state;
  // The head is written before the skip choice because WriteJobSkipAssessment adds its key to the
  // same file afterwards.
  WriteJobFileHead(run, includeList);
  logDeploy(run, "INFO", "Last successful assessment time taken : ", assessmentTimeTaken);
  logDeploy(run, "INFO", "Skip assessment threshold : ", s.SkipAssessmentThreshold);
  // The mode is read once, before chooseSkipAssessment may end the engine. The skip decision and
  // the already-running test below both use this value.
  const std::string patchMode = ReadSchTime(run, engine::kPatchModeKey);
  chooseSkipAssessment(run, assessmentTimeTaken, patchMode);

  const bool engineRunning = blnPthAgtRunning(run, engine::kEngineImage);
  // An engine whose stored mode is an assessment does not block the deployment. Any other running
  // engine returns AlreadyRunning without touching the job status.
  if (engineRunning && toUpper(patchMode) != "ASSESSMENT") {
    logDeploy(run, "INFO ", "Deployment already running");
    return DeploymentLaunch::AlreadyRunning;
  }
  // A mode left behind by an engine that no longer runs.
  if (!engineRunning && blnPthAgtRunning(run, kThisProgramImage)) {
    WriteSchTime(run, engine::kPatchModeKey, "");
  }

  logDeploy(run, "INFO", "**********Initialising File***************");
  const std::string engine = enginePath(run);
  // A missing engine or job file ends with PatchStatus "NOT CURRENT" and the same Ended result as
  // a finished run.
  if (!run.os.files().fileExists(engine)) {
    logDeploy(run, "INFO ", "Unable to perform deployment activity");
    WriteSchTime(run, "PatchStatus", "NOT CURRENT");
    return DeploymentLaunch::Ended;
  }
  const std::string jobFile = EngineJobFile(run);
  if (!run.os.files().fileExists(jobFile)) {
    logDeploy(run, "INFO ", "Unable to perform deployment activity, updates not found");
    WriteSchTime(run, "PatchStatus", "NOT CURRENT");
    return DeploymentLaunch::Ended;
  }

  logDeploy(run, "INFO ", "Running deployment");
  // The counter goes up before the engine starts, whatever the engine's outcome.
  WriteSchTime(run, "DepCounter", std::to_string(s.GateDeployCount + 1));
  WriteSchTime(run, "PatchStatus", "NOT CURRENT");
  // ShellAndWait's result is not used. The wait limit is whatever WindowRemainingMs already holds
  // for this deployment.
  withPatchMode(run, kPatchModeDeployment,
                [&] { ShellAndWait(run, engine, engine::kDeploymentParameterPrefix + jobFile); });
  return DeploymentLaunch::Ended;
}

void Scan_Assess(Run& run) {
  RunState& s = run.state;
  try {
    s.CurrentActivity = "Assessment";
    // The flag makes the prerequisite KB installation happen once per run, even if assessments
    // repeat.
    if (!s.PreKBChecked) {
      s.PreKBChecked = true;
      SubPreKBScriptInstallation(run);
    }
    const std::string engine = enginePath(run);
    // A missing engine returns before the mode is set, so nothing needs clearing.
    if (!run.os.files().fileExists(engine)) {
      WriteLog(run, "ModMain", "Scan_Assess", "INFO ",
               "Unable to perform assessment activity, DIRUzi.exe file not exist");
      return;
    }
    WriteLog(run, "ModMain", "Scan_Assess", "INFO ", "Perform Assessment");
    withPatchMode(run, kPatchModeAssessment, [&] {
      // The limit is computed inside the body, so an overflow raised here still clears the mode
      // through withPatchMode before reaching the catch.
      s.WindowRemainingMs = AssessmentWaitLimitMs(s.AssessmentTimeLimitMinutes);
      // Set before the wait so that a time-out in ShellAndWait and the watchdog are handled as an
      // assessment's.
      s.AssessmentActive = true;
      ShellAndWait(run, engine, engine::kAssessmentParameters);
    });
  } catch (const RuntimeError& e) {
    // The mode is cleared here as well, which covers failures raised before withPatchMode set it,
    // such as during the KB installation.
    WriteSchTime(run, engine::kPatchModeKey, "");
    LogError(run, "ModMain", "Scan_Assess", "Preparing to assess.", e.number(), e.description());
    CloseAll(run);
  }
}

}  // namespace zv
