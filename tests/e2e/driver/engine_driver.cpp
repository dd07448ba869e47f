// Drives one engine run through the launcher and the watchdog, as the assessment and the
// deployment runs do, so the end-to-end tests can watch them against engine-sim under
// libfaketime. Copied into a machine's program folder as ZOVOdav.exe.
//
//   ZOVOdav.exe WORD assessment LIMIT_MS
//   ZOVOdav.exe WORD deployment LIMIT_MS UPDATE_IDS
//   ZOVOdav.exe WORD instances
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/engine_interface.h"
#include "engine/instance_checks.h"
#include "engine/process_launch.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/agent_settings.h"
#include "run/readers.h"
#include "run/working_folders.h"
#include "util/errors.h"

int main(int argc, char** argv) {
  // Fewer than two arguments leaves neither a word nor a mode. Exit code 2 marks misuse here, as
  // it does for a failed platform and for an unknown mode below.
  if (argc < 3) {
    std::fputs("usage: ZOVOdav.exe WORD assessment|deployment|instances [LIMIT_MS [IDS]]\n",
               stderr);
    return 2;
  }
  std::string problem;
  zv::PlatformOptions options;
  options.commandLine = argv[1];
  // makePlatform reports its reason through `problem`. A null platform means nothing else can run,
  // so the reason is printed and the driver stops.
  const std::unique_ptr<zv::Platform> platform = zv::makePlatform(std::move(options), problem);
  if (!platform) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  zv::Run run(*platform);
  const std::string mode = argv[2];
  try {
    // The word goes into the run state before the log is opened. The tests find a DIRUZI run in
    // the assessment log and an AUTODEPLOY run in the deployment log, so the word selects which
    // log is written.
    run.state.RunCommand = argv[1];
    zv::OpenActivityLog(run);
    zv::InitializeEXE(run);
    zv::Create_Data_Log_Files(run);
    const std::string engine = run.settings.InstallationPath + zv::engine::kEngineRelativePath;
    if (mode == "instances") {
      zv::subCheckQPMDwnInstance(run);
      zv::subCheckDIRUziInstance(run);
    } else if (mode == "assessment" && argc == 4) {
      run.state.AssessmentActive = true;
      // atoi turns text that is not a number into 0. The tests pass 3600000, which is one hour in
      // milliseconds.
      run.state.WindowRemainingMs = std::atoi(argv[3]);
      // PatchMode names the engine's job only while ShellAndWait runs. It is cleared only when
      // ShellAndWait returns normally, not when a RunEnded unwinds past it.
      zv::WriteSchTime(run, zv::engine::kPatchModeKey, "Assessment");
      zv::ShellAndWait(run, engine, zv::engine::kAssessmentParameters);
      zv::WriteSchTime(run, zv::engine::kPatchModeKey, "");
    } else if (mode == "deployment" && argc == 5) {
      // The update ids go into a job file in the installation folder, named after the RegID. The
      // engine receives that file's path after its deployment parameter prefix.
      const std::string job =
          run.settings.InstallationPath + run.settings.RegID + zv::engine::kJobFileSuffix;
      zv::WriteIni(run, zv::engine::kJobSection, zv::engine::kJobUpdateIdsKey, argv[4], job);
      run.state.DeploymentStarted = true;
      run.state.WindowRemainingMs = std::atoi(argv[3]);
      zv::WriteSchTime(run, zv::engine::kPatchModeKey, "Deployment");
      zv::ShellAndWait(run, engine, zv::engine::kDeploymentParameterPrefix + job);
      zv::WriteSchTime(run, zv::engine::kPatchModeKey, "");
    } else {
      std::fprintf(stderr, "unknown mode or arguments: %s\n", mode.c_str());
      return 2;
    }
    // The last two fields of this record carry the timeout and interrupt flags. The tests read
    // them as record fields 4 and 5.
    zv::WriteLog(run, "Driver", "main", "INFO", "Driver done",
                 run.state.AssessmentTimedOut ? "timed out" : "",
                 run.state.DeploymentInterrupted ? "interrupted" : "");
  } catch (const zv::RunEnded&) {
  }
  return 0;
}
