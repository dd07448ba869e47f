/*
 * Starts a program and blocks on it for at most the run state's WindowRemainingMs. Each outcome
 * becomes a log line. On a time-out it also sets run-state flags and hands the still-running
 * process to WaitToKillOperation. Only a wait that sees the process end returns true. Time-outs,
 * other wait results and raised errors return false, and the errors are logged rather than passed
 * on.
 */
#include "engine/process_launch.h"

#include <exception>

#include "platform/errors.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "util/date_time.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModReboot";
constexpr char kProcedure[] = "ShellAndWait";
constexpr char kFailedLevel[] = "EREOR";  // as the agent's log readers have always seen it

}  // namespace

bool ShellAndWait(Run& run, const std::string& path, const std::string& parameters) {
  Processes& processes = run.os.processes();
  // A default handle stays in place when the path is missing.
  ProcessHandle process;
  bool ended = false;
  try {
    // A missing program starts nothing, and the wait below fails at once.
    if (run.os.files().fileExists(path)) process = processes.start(path, parameters, false);
    const long result = processes.wait(process, run.state.WindowRemainingMs);
    if (result == wait::kObject0) {
      WriteLog(run, kModule, kProcedure, "INFO", "Ran SuccessFully");
      ended = true;
    } else if (result == wait::kTimeout) {
      // A deployment cut off by the limit is marked interrupted, with the time it happened.
      if (run.state.DeploymentStarted) {
        run.state.DeploymentInterrupted = true;
        run.state.InterruptStamp = formatRunStamp(run.os.clock().now());
      }
      if (run.state.AssessmentActive) {
        run.state.AssessmentTimedOut = true;
        WriteLog(run, kModule, kProcedure, kFailedLevel, "Assessment operation timed out", "258");
      }
      WriteLog(run, kModule, kProcedure, kFailedLevel, "Wait operation timed out", "258");
      // The watchdog runs inside this call, so ShellAndWait returns only once WaitToKillOperation
      // has returned.
      WaitToKillOperation(run, process);
    } else {
      WriteLog(run, kModule, kProcedure, kFailedLevel, "Unable to run SuccessFully",
               std::to_string(result));
    }
  } catch (const RuntimeError& e) {
    WriteLog(run, kModule, kProcedure, kFailedLevel, "Unable to run SuccessFully",
             std::to_string(e.number()));
  } catch (const std::exception&) {
    WriteLog(run, kModule, kProcedure, kFailedLevel, "Unable to run SuccessFully",
             std::to_string(err::kInvalidCall));
  }
  return ended;
}

}  // namespace zv
