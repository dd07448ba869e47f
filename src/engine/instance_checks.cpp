/*
 * Three checks for other processes, each logging first and then ending what it finds. The first
 * ends a running engine and cleans up its leftover data files. The second ends a running download
 * helper. The third ends this run when the stored patch mode says a deployment is still in
 * progress. The first two use fncDwnRunning as their probe, and the last uses blnPthAgtRunning.
 */
#include "engine/instance_checks.h"

#include "engine/engine_interface.h"
#include "run/activity_log.h"
#include "run/close_all.h"
#include "run/probes.h"
#include "run/readers.h"
#include "run/working_folders.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModComman";
constexpr char kProgramImage[] = "ZOVOdav.exe";

}  // namespace

void subCheckInstance(Run& run) {
  WriteLog(run, kModule, "subCheckInstance", "INFO", "Checking Instance");
  if (fncDwnRunning(run, engine::kEngineImage)) {
    TerminateEXE(run, engine::kEngineImage);
    CleanLeftoverDataFiles(run);
  }
}

void subCheckQPMDwnInstance(Run& run) {
  WriteLog(run, kModule, "subCheckQPMDwnInstance", "INFO", "Checking QPMDwld Instance");
  if (fncDwnRunning(run, engine::kDownloadHelperImage)) {
    TerminateEXE(run, engine::kDownloadHelperImage);
  }
}

void subCheckDIRUziInstance(Run& run) {
  WriteLog(run, kModule, "subCheckDIRUziInstance", "INFO", "Checking for any instance running");
  // The mode comparison ignores case.
  const bool deploying = equalsNoCase(ReadSchTime(run, engine::kPatchModeKey), "Deployment");
  // Every probe is asked, as the log has always shown them.
  const bool engineRuns = blnPthAgtRunning(run, engine::kEngineImage);
  const bool programRuns = blnPthAgtRunning(run, kProgramImage);
  // All three must hold. A "Deployment" mode left behind with no engine running does not end the
  // run.
  if (deploying && engineRuns && programRuns) {
    WriteLog(run, kModule, "subCheckDIRUziInstance", "INFO ", "Previous instance running");
    CloseAll(run);
  }
}

}  // namespace zv
