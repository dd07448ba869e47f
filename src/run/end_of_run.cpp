#include "run/activity_log.h"
#include "run/probes.h"
#include "run/working_folders.h"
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
