#include "run/closing_loop.h"

#include <string>

#include "engine/engine_runs.h"
#include "run/activity_log.h"
#include "run/close_all.h"

namespace zv {

void RunClosingLoop(Run& run, void (*failureCodePass)(Run&)) {
  RunState& s = run.state;
  for (;;) {
    failureCodePass(run);
    // A timed-out assessment is not repeated: it would most likely time out again.
    if (!s.PatchDoctorRan || s.ReassessLimit <= s.ReassessAttempts || s.AssessmentTimedOut) {
      CloseAll(run);
    }
    WriteLog(run, "ModMain", "Main", "INFO ",
             "Perform assessment after patch doctor execution, Attempt: " +
                 std::to_string(s.ReassessAttempts + 1));
    Scan_Assess(run);
    ++s.ReassessAttempts;
    if (s.ReassessLimit <= s.ReassessAttempts) CloseAll(run);
  }
}

}  // namespace zv
