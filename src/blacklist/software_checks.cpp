/*
 * Tells whether an application is installed by walking the local machine's Uninstall registry key
 * and matching each subkey's DisplayName against the wanted name, ignoring case. ChkSoftApp first
 * compares the text with a browser name built from a version read from the registry. It then
 * searches the default registry view. In a WOW64 process it falls back to ChkSoftApp64, which
 * searches the 64-bit view.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "blacklist/blacklist_conditions.h"
#include "blacklist/blacklist_index.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kModule[] = "modSoftwares";
constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr uint32_t kKeyRead = 0x20019;
// RegEnumKeyA's buffer.
constexpr uint32_t kSubkeyNameBuffer = 255;

// A text value up to its first NUL; "" when the key or the value cannot be read.
std::string readText(Run& run, const std::string& keyPath, uint32_t sam,
                     const std::string& valueName) {
  Registry& registry = run.os.registry();
  RegKey key;
  if (registry.openKey(Hive::LocalMachine, keyPath, sam, key) != reg::kSuccess) return "";
  RegValue value;
  if (registry.queryValue(key, valueName, value) != reg::kSuccess) return "";
  // Registry text data can carry its terminating NUL, and the cut drops it along with anything
  // after it.
  return value.data.substr(0, value.data.find('\0'));
}

// The "DisplayName" of the first Uninstall subkey, in enumeration order, that contains `name`.
std::optional<std::string> installedApplication(Run& run, uint32_t sam, const std::string& name) {
  Registry& registry = run.os.registry();
  RegKey uninstall;
  if (registry.openKey(Hive::LocalMachine, kUninstallKey, sam, uninstall) != reg::kSuccess) {
    return std::nullopt;
  }
  std::string subkey;
  // Enumeration stops at the first index for which enumKey does not report success, including the
  // end of the subkeys.
  for (uint32_t i = 0; registry.enumKey(uninstall, i, kSubkeyNameBuffer, subkey) == reg::kSuccess;
       ++i) {
    const std::string displayName =
        readText(run, std::string(kUninstallKey) + "\\" + subkey, sam, "DisplayName");
    // An unreadable DisplayName comes back empty, and inStrNoCase never matches empty text, so
    // such subkeys are passed over.
    if (inStrNoCase(displayName, name)) return displayName;
  }
  return std::nullopt;
}

}  // namespace

bool ChkSoftApp(Run& run, const std::string& text) {
  try {
    const std::string version =
        readText(run, "SOFTWARE\\Microsoft\\Internet Explorer", kKeyRead, "Version");
    // Only the major version is kept, so "11.0.9600" makes the name end in " 11". The text must
    // equal that name exactly, case included.
    const std::string browser = "Windows Internet Explorer " + version.substr(0, version.find('.'));
    if (text == browser) {
      WriteLog(run, kModule, "ChkSoftApp", "INFO", "Application Name : " + browser);
      return true;
    }

    const size_t suffix = text.find("#@#");
    // Only the part before "#@#" is searched for, so "Foo#@#x" looks for "Foo".
    const std::string application = suffix == std::string::npos ? text : text.substr(0, suffix);
    if (const auto found = installedApplication(run, kKeyRead, application)) {
      WriteLog(run, kModule, "ChkSoftApp", "INFO", "Application Name : " + *found);
      return true;
    }
    // The 64-bit view is tried only when this process runs under WOW64.
    return run.os.system().isWow64() && ChkSoftApp64(run, text);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "ChkSoftApp", e.number(), e.description());
    return false;
  }
}

bool ChkSoftApp64(Run& run, const std::string& text) {
  try {
    if (const auto found = installedApplication(run, kKeyRead | reg::kWow64_64Key, text)) {
      WriteLog(run, kModule, "ChkSoftApp64", "INFO", "Application Name : " + *found);
      return true;
    }
    return false;
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "ChkSoftApp64", e.number(), e.description());
    return false;
  }
}

}  // namespace zv
