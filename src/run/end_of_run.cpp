/*
 * Logs a notice when the current user's policy keeps the registry from being edited; a runtime
 * error from the check is logged rather than raised.
 */
#include "run/end_of_run.h"

#include "run/activity_log.h"
#include "run/registry_probe.h"
#include "util/errors.h"

namespace zv {

void subRegisterAutoUpdateRegistry(Run& run) {
  try {
    if (!IsRegistryEditable(run)) {
      WriteLog(run, "ModAutoUpdService", "subRegisterAutoUpdateRegistry", "INFO",
               "REGISTRY NOT EDITABLE");
    }
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModMain", "subRegisterAutoUpdateRegistry", e.number(), e.description());
  }
}

}  // namespace zv
