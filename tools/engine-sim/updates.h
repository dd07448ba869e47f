#pragma once
// The updates the simulated machine is missing ([updates]) and the PatchScan.txt they make.
#include <map>
#include <string>
#include <vector>

#include "scenario.h"
#include "sim_state.h"

namespace sim {

struct Update {
  std::string id;
  bool needsReboot = false;
  int fieldCount = 27;
  std::map<int, std::string> fields;  // by field number
  int line = 0;
};

struct UpdateCatalog {
  std::vector<std::string> headers;  // at most two; the rest are defaults
  std::vector<Update> updates;       // in scenario order
  std::vector<std::string> records;  // raw lines, written as given after the updates
  const Update* find(const std::string& id) const;
};

// Reads and checks the [updates] section; a fault throws ScenarioError.
UpdateCatalog readCatalog(const Scenario& scenario);

// The data lines of an assessment: installed updates are gone, or flagged while a reboot is
// awaited.
std::vector<std::string> assessmentRecords(const UpdateCatalog& catalog, const SimState& state);

}  // namespace sim
