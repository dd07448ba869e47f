// The closing loop: re-assessments after fix tools ran, bounded by the policy.
#include "run/closing_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;

// Shared with fakeFailureCodePass; each table row resets both before running the loop.
int passes = 0;
std::vector<bool> fixToolRuns;  // per pass; the last entry holds for the passes after it

void fakeFailureCodePass(Run& run) {
  // The index is clamped to the last entry: with {true, false}, pass 0 sees true and every later
  // pass sees false.
  run.state.PatchDoctorRan = fixToolRuns.at(std::min<size_t>(passes, fixToolRuns.size() - 1));
  ++passes;
}

TEST(RunClosingLoop, ReassessesAfterFixToolsUpToTheLimit) {
  struct Row {
    const char* name;
    int16_t limit;
    std::vector<bool> fixToolRuns;
    bool timedOut;
    int passes;
    std::vector<std::string> attempts;
  };
  const std::string prefix = "Perform assessment after patch doctor execution, Attempt: ";
  // Each re-assessment follows a pass that ran a fix tool, and the loop stops at the limit. Limit
  // 2 gives pass, attempt 1, pass, attempt 2, then the end, with no third pass.
  const Row rows[] = {
      {"no limit in the policy", 0, {true}, false, 1, {}},
      {"no fix tool ran", 2, {false}, false, 1, {}},
      {"the assessment timed out", 2, {true}, true, 1, {}},
      {"limit 2, a fix tool in every pass", 2, {true}, false, 2, {prefix + "1", prefix + "2"}},
      {"limit 1", 1, {true}, false, 1, {prefix + "1"}},
      {"limit 3, no fix tool in the second pass", 3, {true, false}, false, 2, {prefix + "1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    RunState& s = m.run().state;
    s.ReassessLimit = row.limit;
    s.AssessmentTimedOut = row.timedOut;
    s.PreKBChecked = true;  // the first assessment of the run is behind us
    passes = 0;
    fixToolRuns = row.fixToolRuns;
    // The loop always ends the run by throwing RunEnded, after logging Application stopped.
    EXPECT_THROW(RunClosingLoop(m.run(), fakeFailureCodePass), RunEnded);
    EXPECT_EQ(passes, row.passes);
    std::vector<std::string> attempts;
    int assessments = 0;
    for (const auto& r : m.logRecords()) {
      // An rfind at position 0 tests whether the message starts with the prefix.
      if (r.at(3).rfind(prefix, 0) == 0) {
        attempts.push_back(r.at(3));
        EXPECT_EQ(r.at(2), "INFO ");
      }
      // The temporary machine has no DIRUzi.exe, so each attempted assessment logs this message
      // once, and the count must equal the number of attempts.
      assessments += r.at(3) == "Unable to perform assessment activity, DIRUzi.exe file not exist";
    }
    EXPECT_EQ(attempts, row.attempts);
    EXPECT_EQ(assessments, static_cast<int>(row.attempts.size()));
    EXPECT_EQ(m.logRecords().back().at(3), "Application stopped.");
  }
}

}  // namespace
}  // namespace zv
