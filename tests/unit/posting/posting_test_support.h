#pragma once
// Log lookups and the end of a run, for the posting tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/temp_machine.h"
#include "support/web_config.h"

namespace zv::test {

// Runs `step` and tells whether it ended the run.
inline bool endsRun(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunEnded&) {
    return true;
  }
  return false;
}

inline std::vector<std::string> messages(TempMachine& m) {
  std::vector<std::string> out;
  for (const auto& r : m.logRecords()) out.push_back(r.at(3));
  return out;
}

// The first record with this message; an empty record when there is none.
inline std::vector<std::string> record(TempMachine& m, const std::string& message) {
  for (const auto& r : m.logRecords()) {
    if (r.at(3) == message) {
      std::vector<std::string> padded = r;
      padded.resize(7);
      return padded;
    }
  }
  ADD_FAILURE() << "no record \"" << message << "\"";
  return std::vector<std::string>(7);
}

}  // namespace zv::test
