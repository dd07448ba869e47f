/*
 * Answers whether the current user's DisableRegistryTools policy value leaves the registry
 * editable.
 */
#include "run/registry_probe.h"

#include "platform/platform.h"
#include "run/activity_log.h"
#include "util/errors.h"

namespace zv {

bool IsRegistryEditable(Run& run) {
  try {
    RegKey key;
    Registry& registry = run.os.registry();
    if (registry.openKey(Hive::CurrentUser,
                         "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 63,
                         key) != reg::kSuccess) {
      // A missing policy key, or a value that is not a readable DWORD, counts as editable; only a
      // raised failure answers false.
      return true;
    }
    RegValue value;
    if (registry.queryValue(key, "DisableRegistryTools", value) != reg::kSuccess ||
        value.type != reg::kDword || value.data.size() < 4) {
      return true;
    }
    // The four bytes are read little-endian, so bytes 01 00 00 00 give 1 and the answer false.
    const uint32_t v = static_cast<unsigned char>(value.data[0]) |
                       static_cast<unsigned char>(value.data[1]) << 8 |
                       static_cast<unsigned char>(value.data[2]) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(value.data[3])) << 24;
    return v == 0;
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModAutoUpdService", "IsRegistryEditable", e.number(), e.description());
    return false;
  }
}

}  // namespace zv
