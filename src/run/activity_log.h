#pragma once
#include <string>

#include "run/run_state.h"

namespace zv {

// Chooses and prepares the log file; ends the process silently when the agent is not installed.
void OpenActivityLog(Run& run);

// One tab-separated record appended to the run's log; a record that cannot be written is dropped.
void WriteLog(Run& run, const std::string& module, const std::string& procedure,
              const std::string& level, const std::string& message, const std::string& value1 = "",
              const std::string& value2 = "", const std::string& value3 = "");

// The first error form: message naming the activity, then number, description, last OS error.
void LogError(Run& run, const std::string& module, const std::string& procedure,
              const std::string& message, int number, const std::string& description);
// The second error form: the number as message, then description and last OS error.
void LogErrorNumber(Run& run, const std::string& module, const std::string& procedure, int number,
                    const std::string& description);

}  // namespace zv
