#include "run/os_detection.h"

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "run/activity_log.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// Read and write rights in the 64-bit view: a 32-bit program's own view of this key is a copy.
constexpr uint32_t kReadWrite64 = 0x13F;
constexpr size_t kValueBuffer = 255;

// GetVersionEx's numbers for the releases whose registry lacks the product name or the
// service pack. Newer releases keep what the registry says.
void applyVersionTable(const VersionInfo& v, std::string& name, std::string& servicePack) {
  const std::string spMajor = std::to_string(v.servicePackMajor);
  if (v.platformId == 2 && v.major == 5) {
    if (v.minor == 1) {
      name = "Windows XP";
    } else if (v.minor == 2) {
      name = v.productType == 1 ? "Windows XP Version 2003" : "Windows Server 2003";
    } else {
      name = "Windows 2000";
    }
    servicePack = spMajor;
  } else if (v.platformId == 1) {
    if (v.major == 4 && v.minor == 90) {
      name = "Windows Millenium";
    } else if (v.major == 4 && v.minor == 10) {
      name = "Windows 98";
    } else if (v.minor == 0) {
      name = "Windows 95";
    }
  } else if (v.platformId == 2 && v.major <= 4) {
    name = "Windows NT ";
    servicePack = spMajor;
  }
}

}  // namespace

void Chk_Set_Prerequisites(Run& run) {
  RunState& s = run.state;
  try {
    s.OSName = fOSName(run);
    Get_OS_SP_For_Assessment(run);
    WriteLog(run, "ModMain", "Chk_Set_Prerequisites", "INFO", "OS Found.", s.OSName);
    WriteLog(run, "ModMain", "Chk_Set_Prerequisites", "INFO", "Service Pack.", s.ServicePack);
    if (trimBlanks(s.AssessmentOSName).empty()) s.AssessmentOSName = s.OSName;
    if (trimBlanks(s.AssessmentServicePack).empty()) {
      s.AssessmentServicePack = "Service Pack " + s.ServicePack;
    }
  } catch (const RuntimeError& e) {
    LogError(run, "ModMain", "Chk_Set_Prerequisites", "Checking and setting prerequisites",
             e.number(), e.description());
  }
}

std::string fOSName(Run& run) {
  std::string& servicePack = run.state.ServicePack;
  try {
    std::string name = ReadOSInfo(run, "ProductName");
    servicePack = ReadOSInfo(run, "CSDVersion");
    if (trimBlanks(servicePack).empty() || trimBlanks(name).empty()) {
      VersionInfo version;
      if (run.os.system().versionInfo(version)) applyVersionTable(version, name, servicePack);
      return name;
    }
    // Mid$(text, InStrRev(text, " ")): without a blank that is Mid$(text, 0), which VB refuses.
    const size_t blank = servicePack.rfind(' ');
    if (blank == std::string::npos) throw RuntimeError(err::kInvalidCall);
    servicePack = trimBlanks(servicePack.substr(blank));
    return name;
  } catch (const RuntimeError& e) {
    LogError(run, "ModRegistry", "fOSName", "Retrieving OS", e.number(), e.description());
    return "";
  }
}

std::string ReadOSInfo(Run& run, const std::string& valueName) {
  try {
    Registry& registry = run.os.registry();
    RegKey key;
    if (registry.openKey(Hive::LocalMachine, kCurrentVersionKey, kReadWrite64, key) !=
        reg::kSuccess) {
      return "";
    }
    RegValue value;
    // A value that is missing or does not fit leaves the buffer as it was: all NULs.
    if (registry.queryValue(key, valueName, value) != reg::kSuccess ||
        value.data.size() > kValueBuffer) {
      return "";
    }
    const size_t nul = value.data.find('\0');
    if (nul != std::string::npos) return value.data.substr(0, nul);
    // Left$(buffer, InStr(buffer, Chr$(0)) - 1): a value that fills the buffer leaves no NUL.
    if (value.data.size() == kValueBuffer) throw RuntimeError(err::kInvalidCall);
    return value.data;
  } catch (const RuntimeError& e) {
    LogError(run, "ModRegistry", "ReadOSInfo", valueName, e.number(), e.description());
    return "";
  }
}

void Get_OS_SP_For_Assessment(Run& run) {
  RunState& s = run.state;
  try {
    for (const WmiOperatingSystem& os : run.os.system().wmiOperatingSystems()) {
      s.AssessmentOSName = os.caption;
      s.AssessmentServicePack = os.csdVersion && !os.csdVersion->empty()
                                    ? *os.csdVersion
                                    : "Service Pack " + os.servicePackMajorVersion;
    }
  } catch (const RuntimeError& e) {
    LogError(run, "ModComman", "Get_OS_SP_For_Assessment", "Retrieving OS and Service Pack",
             e.number(), e.description());
  }
}

}  // namespace zv
