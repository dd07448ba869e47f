#pragma once
// The two ways the patch engine is run: an assessment, and a deployment driven by the job file.
#include <cstdint>
#include <string>

#include "run/run_state.h"

namespace zv {

enum class DeploymentLaunch {
  Ended,           // the engine ran, or could not be started; the deployment goes on to its end
  AlreadyRunning,  // another instance's deployment engine is running: nothing was started
};

// The tail of a deployment: the job file, the skip-assessment choice, the bookkeeping and the
// engine run. `includeList` ends in ",0"; `assessmentTimeTaken` is "SchTime"/
// "AssessmentTimeTaken" as the deployment read it. Raises what it does not handle itself.
DeploymentLaunch LaunchDeployment(Run& run, const std::string& includeList,
                                  const std::string& assessmentTimeTaken);

// One assessment run of the engine, the prerequisite KB fixes first on the first call of the
// run. A failure logs and ends the run.
void Scan_Assess(Run& run);

// The wait limit of an assessment: minutes × 60000, -1 for none; raises 6 beyond 32 bits.
int32_t AssessmentWaitLimitMs(int32_t minutes);

}  // namespace zv
