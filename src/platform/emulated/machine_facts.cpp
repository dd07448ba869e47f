/*
 * Reads system and WMI facts from the [System] and [WMI] sections of the machine's ini file
 * through Profiles. Each raw string is turned into a trimmed value, an int or an enum, with a
 * default when the key is absent. Every getter asks Profiles again; nothing is cached here.
 */
#include "platform/emulated/machine_facts.h"

#include <cstdlib>
#include <utility>

#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {
// A marker no real value holds, to tell an absent key from an empty one.
const char kAbsent[] =
    "\x01"
    "absent\x01";
}  // namespace

MachineFacts::MachineFacts(Profiles& profiles, std::string machineIni)
    : profiles_(profiles), ini_(std::move(machineIni)) {}

std::optional<std::string> MachineFacts::read(const std::string& section, const std::string& key) {
  // Using the marker as the default lets an absent key be told apart from a key set to an empty
  // string.
  std::string v = profiles_.getString(section, key, kAbsent, 4096, ini_);
  if (v == kAbsent) return std::nullopt;
  // machine.ini may carry comments after a value ("x64   ; x64 | x86").
  const size_t semi = v.find(" ;");
  if (semi != std::string::npos) v = v.substr(0, semi);
  return trimBlanks(v);
}

std::string MachineFacts::readOr(const std::string& section, const std::string& key,
                                 const std::string& def) {
  return read(section, key).value_or(def);
}

int MachineFacts::readInt(const std::string& section, const std::string& key, int def) {
  const std::optional<std::string> v = read(section, key);
  // An empty value falls back to the default, but text that is not a number goes through atoi, so
  // "abc" reads as 0.
  if (!v || v->empty()) return def;
  return std::atoi(v->c_str());
}

Architecture MachineFacts::architecture() {
  const std::string a = readOr("System", "Architecture", "x64");
  if (equalsNoCase(a, "x64")) return Architecture::X64;
  if (equalsNoCase(a, "x86")) return Architecture::X86;
  if (equalsNoCase(a, "Itanium")) return Architecture::Itanium;
  // Names are compared with case ignored; any other text, an empty value included, maps to
  // Unknown, while an absent key reads as x64.
  return Architecture::Unknown;
}

bool MachineFacts::isWow64() {
  const Architecture a = architecture();
  return a == Architecture::X64 || a == Architecture::Itanium;
}

std::string MachineFacts::windowsDirectory() {
  return readOr("System", "WindowsDirectory", "C:\\Windows");
}

// The system directory always derives from the Windows directory: "D:\Win" gives
// "D:\Win\system32".
std::string MachineFacts::systemDirectory() { return windowsDirectory() + "\\system32"; }

bool MachineFacts::versionInfo(VersionInfo& out) {
  // VersionInfo=0 makes the call fail; otherwise each field has its own default, so an empty
  // [System] gives 2, 10, 0, 1 and 0.
  if (readInt("System", "VersionInfo", 1) == 0) return false;
  out.platformId = readInt("System", "PlatformId", 2);
  out.major = readInt("System", "MajorVersion", 10);
  out.minor = readInt("System", "MinorVersion", 0);
  out.productType = readInt("System", "ProductType", 1);
  out.servicePackMajor = readInt("System", "ServicePackMajor", 0);
  return true;
}

bool MachineFacts::wmiAvailable() { return readInt("WMI", "Available", 1) != 0; }

std::vector<WmiOperatingSystem> MachineFacts::wmiOperatingSystems() {
  if (!wmiAvailable()) {
    throw RuntimeError(hr::kWbemFailed, "Automation error", "SWbemLocator");
  }
  WmiOperatingSystem os;
  os.caption = readOr("WMI", "Caption", "");
  // CSDVersion stays optional, so an absent key is kept distinct from an empty one in the result.
  os.csdVersion = read("WMI", "CSDVersion");
  os.servicePackMajorVersion = readOr("WMI", "ServicePackMajorVersion", "0");
  return {os};
}

}  // namespace zv
