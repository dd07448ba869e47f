#pragma once
// The steps a scenario section may hold, and what each does to the machine.
#include <string>
#include <vector>

#include "run/run_state.h"
#include "scenario.h"
#include "sim_state.h"
#include "updates.h"

namespace sim {

// One start of the simulated program.
struct Context {
  zv::Run& run;
  const Scenario& scenario;
  const UpdateCatalog& catalog;
  SimState& state;
  std::string kind;        // "assessment", "deployment", "restart", "prekb", "fixtool"
  std::string image;       // the name it was started as
  std::string parameters;  // the Windows parameter text, trimmed
  zv::DateTime started;
  std::string engineLog;      // Windows path
  std::string failureFolder;  // where the next failure file goes
  std::string failureFile;    // the failure file of this start; "" until a failure line
  int failureFiles = 0;
};

// Thrown by the exit step; main ends the process with this code.
struct ExitRequest {
  int code = 0;
};

struct StepKind {
  const char* name;
  const char* usage;  // for --help
  const char* help;
  // Rejects a value the step cannot use; throws ScenarioError.
  void (*check)(const Scenario& scenario, const Step& step);
  void (*perform)(Context& context, const Step& step);
};

const std::vector<StepKind>& stepKinds();
const StepKind* findStep(const std::string& name);

// Every step of every section other than [updates] names a known step with a usable value.
void checkSteps(const Scenario& scenario, const std::vector<std::string>& kinds);

}  // namespace sim
