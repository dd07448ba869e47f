/*
 * Brings the Automatic Updates registry values to the states the agent needs. AutoUpdateReg first
 * stores the three key paths in the run state, then sets the values, and AutoUpdateActionCenter
 * sets the Action Center notice. Every write goes through setDword, in one of two registry views
 * described by a Writer. setDword reads the current value first, so a value that already matches
 * is left alone. A failed write is logged there and never reaches the caller.
 */
#include "prerequisites/auto_update_registry.h"

#include <algorithm>
#include <initializer_list>

#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/probes.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

// The first three paths are copied into the run state by AutoUpdateReg, so later code reads the
// same keys; the Explorer policies path is used only by AutoUpdateActionCenter.
constexpr char kAutoUpdateKeyPath[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update";
constexpr char kSecurityCenterKeyPath[] = "SOFTWARE\\Microsoft\\Security Center";
constexpr char kWuServiceKeyPath[] = "SYSTEM\\CurrentControlSet\\Services\\wuauserv";
constexpr char kExplorerPoliciesKeyPath[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

// Failures are logged under kModule, while progress records go under kWriterModule.
constexpr char kModule[] = "ModAutoUpdService";
constexpr char kWriterModule[] = "ModMain";
constexpr uint32_t kAllAccess = 983103;    // KEY_ALL_ACCESS
constexpr uint32_t kAllAccess64 = 983359;  // KEY_ALL_ACCESS | KEY_WOW64_64KEY

// Describes one registry view. procedure names the log records and errors, samDesired is the
// access passed to openKey, and sixtyFourBit adds the rule lines and the lresult record to the
// log.
struct Writer {
  const char* procedure;
  uint32_t samDesired;
  bool sixtyFourBit;
};

constexpr Writer kNativeWriter{"SetRegDwordValue", kAllAccess, false};
constexpr Writer kWriter64{"SetRegDwordValue64", kAllAccess64, true};

// Whether the upper-cased OS name mentions any of `names`.
bool isListed(const std::string& osName, std::initializer_list<const char*> names) {
  // Only the OS name is upper-cased, so every entry in `names` must already be upper case.
  // Matching is by substring: "Windows Server 2008 R2 Standard" matches "2008 R2", while a plain
  // 2008 name does not.
  const std::string upper = toUpper(osName);
  return std::any_of(names.begin(), names.end(),
                     [&upper](const char* name) { return upper.find(name) != std::string::npos; });
}

// For example, this gives "SetRegDwordValue64: Key Not Found, <keyPath> : AUOptions" with the
// source "lResult".
RuntimeError writerError(const Writer& w, const std::string& what, const std::string& valueName,
                         const std::string& keyPath) {
  return RuntimeError(err::kApplication,
                      std::string(w.procedure) + ": " + what + ", " + keyPath + " : " + valueName,
                      "lResult");
}

// The signed value is stored as its unsigned bit pattern, so -1 would be written as 4294967295.
void writeDword(Run& run, const Writer& w, const std::string& valueName, int32_t value,
                const std::string& keyPath, const RegKey& key) {
  const long status =
      run.os.registry().setValue(key, valueName, RegValue::dword(static_cast<uint32_t>(value)));
  // A write the registry refused must not be logged as done.
  if (status != reg::kSuccess) {
    throw writerError(w, "Value Not Written (" + std::to_string(status) + ")", valueName, keyPath);
  }
}

// There are three outcomes. A missing or non-DWORD value is written, an equal value is left alone,
// and a different value is overwritten. Any RuntimeError is caught here and logged together with
// the OS last error, so callers go on to their next value.
void setDword(Run& run, const Writer& w, const std::string& valueName, int32_t value,
              const std::string& keyPath) {
  const std::string rule(59, '=');
  const std::string decimal = std::to_string(value);
  auto info = [&](const std::string& message, const std::string& v1 = "",
                  const std::string& v2 = "", const std::string& v3 = "") {
    WriteLog(run, kWriterModule, w.procedure, "INFO", message, v1, v2, v3);
  };
  try {
    if (w.sixtyFourBit) info(rule);
    info("Modifying Registry Values", valueName, keyPath, decimal);

    Registry& registry = run.os.registry();
    RegKey key;
    // The key is only opened and never created, so a missing key ends this write with "Key Not
    // Found".
    if (registry.openKey(Hive::LocalMachine, keyPath, w.samDesired, key) != reg::kSuccess) {
      throw writerError(w, "Key Not Found", valueName, keyPath);
    }
    RegValue current;
    const long queried = registry.queryValue(key, valueName, current);
    // A value that cannot be read and one of the wrong type are both treated as corrupted and
    // replaced by a DWORD.
    if (queried != reg::kSuccess || current.type != reg::kDword) {
      if (w.sixtyFourBit) {
        info("lresult", std::to_string(queried), "ErrLastError",
             std::to_string(run.os.lastError()));
      }
      info("REGISTRY VALUE IS CORRUPTED", keyPath);
      writeDword(run, w, valueName, value, keyPath, key);
      info("REGISTRY VALUE TURNED OFF ", valueName, keyPath);
    } else if (current.data == RegValue::dword(static_cast<uint32_t>(value)).data) {
      info("REGISTRY VALUE ALREADY UPDATED ", valueName, keyPath);
    } else {
      writeDword(run, w, valueName, value, keyPath, key);
      info("UPDATED REGISTRY VALUE", valueName, keyPath);
    }

    if (!w.sixtyFourBit) info("Successfully modified Registry Values", valueName, keyPath, decimal);
    if (w.sixtyFourBit) info(rule);
  } catch (const RuntimeError& e) {
    WriteLog(run, kModule, w.procedure, "ERROR", "Modifying Registry - " + valueName, e.source(),
             e.description(), std::to_string(run.os.lastError()));
  }
}

}  // namespace

void SetRegDwordValue(Run& run, const std::string& valueName, int32_t value,
                      const std::string& keyPath) {
  setDword(run, kNativeWriter, valueName, value, keyPath);
}

void SetRegDwordValue64(Run& run, const std::string& valueName, int32_t value,
                        const std::string& keyPath) {
  setDword(run, kWriter64, valueName, value, keyPath);
}

// The key paths are set before the editability check, so they are filled in even when the function
// returns early. chkAutomaticUpdateService later reads WuServiceKey.
void AutoUpdateReg(Run& run) {
  RunState& s = run.state;
  try {
    s.AutoUpdateKey = kAutoUpdateKeyPath;
    s.SecurityCenterKey = kSecurityCenterKeyPath;
    s.WuServiceKey = kWuServiceKeyPath;
    if (!IsRegistryEditable(run)) {
      WriteLog(run, kModule, "AutoUpdateReg", "ERROR", "REGISTRY NOT EDITABLE.");
      return;
    }
    // Of these values, only AUOptions goes through the 64-bit view.
    SetRegDwordValue64(run, "AUOptions", 1, s.AutoUpdateKey);
    // Only these releases nag about Automatic Updates being off.
    if (isListed(s.OSName, {"XP", "VISTA"})) {
      SetRegDwordValue(run, "UpdatesDisableNotify", 1, s.SecurityCenterKey);
    }
    SetRegDwordValue(run, "Start", 2, s.WuServiceKey);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "AutoUpdateReg", e.number(), e.description());
  }
}

// Values are written only when the registry is editable and the OS name matches none of the
// excluded releases.
void AutoUpdateActionCenter(Run& run) {
  try {
    if (!IsRegistryEditable(run)) {
      WriteLog(run, kModule, "AutoUpdateActionCenter", "ERROR", "REGISTRY NOT EDITABLE.");
      return;
    }
    // These releases have no Action Center health notice to hide.
    if (isListed(run.state.OSName, {"XP", "VISTA", "2003", "2012", "2008 R2"})) return;
    // With the flag off the notice is shown again, undoing an earlier policy's hiding.
    SetRegDwordValue64(run, "HideSCAHealth", run.state.ActionCenterFlag ? 1 : 0,
                       kExplorerPoliciesKeyPath);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "AutoUpdateActionCenter", e.number(), e.description());
  }
}

}  // namespace zv
