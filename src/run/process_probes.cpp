#include "run/process_probes.h"

#include "platform/platform.h"
#include "run/activity_log.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModComman";

// Logs and answers true when a process whose caption, trimmed, is `imageName` runs.
bool checkRunning(Run& run, const std::string& procedure, const std::string& imageName) {
  const std::string wanted = toUpper(imageName);
  for (const std::string& caption : run.os.processes().wmiProcessCaptions()) {
    const std::string upper = toUpper(trimBlanks(caption));
    if (upper != wanted) continue;
    WriteLog(run, kModule, procedure, "INFO", upper + " found running");
    return true;
  }
  return false;
}

}  // namespace

bool fncDwnRunning(Run& run, const std::string& imageName) {
  return withRuntimeError(
      [&] {
        if (checkRunning(run, "fncDwnRunning", imageName)) return true;
        WriteLog(run, kModule, "fncDwnRunning", "INFO", "Instance not running.");
        return false;
      },
      [&](const RuntimeError& e) {
        // A process that cannot be checked counts as running, so nothing starts beside it.
        LogError(run, kModule, "fncDwnRunning", "At fncDwnRunning.", e.number(), e.description());
        return true;
      });
}

bool blnPthAgtRunning(Run& run, const std::string& imageName) {
  return withRuntimeError([&] { return checkRunning(run, "blnPthAgtRunning", imageName); },
                          [&](const RuntimeError& e) {
                            LogError(run, kModule, "blnPthAgtRunning", "While Check Instance",
                                     e.number(), e.description());
                            return false;
                          });
}

bool TerminateEXE(Run& run, const std::string& imageName) {
  withRuntimeError(
      [&] {
        Processes& processes = run.os.processes();
        // Without a snapshot there is nothing to walk, as when the toolhelp calls fail.
        const std::vector<ProcessEntry> entries =
            processes.snapshot().value_or(std::vector<ProcessEntry>{});
        // Containment, not equality: the first name holding `imageName` is the one ended.
        const std::string wanted = toLower(imageName);
        for (size_t i = 1; i < entries.size(); ++i) {  // entry 0 is the idle process
          if (toLower(entries[i].imageName).find(wanted) == std::string::npos) continue;
          processes.terminate(entries[i].pid, 0);
          break;
        }
      },
      [&](const RuntimeError& e) {
        LogError(run, kModule, "TerminateEXE", "", e.number(), e.description());
      });
  return true;
}

}  // namespace zv
