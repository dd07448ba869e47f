/*
 * Decides whether one condition of the conditional blacklist holds on this machine. CheckCondition
 * matches the condition name and passes the value to an OS-name, service-pack, application,
 * service or architecture test. These tests read RunState, the registry and the platform's system
 * info. Each test catches RuntimeError and logs it with LogErrorNumber. A failed test then yields
 * false, except in ChkSrvAvail, which yields true.
 */
#include "blacklist/blacklist_conditions.h"

#include <string>

#include "blacklist/blacklist_index.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/readers.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

bool CheckCondition(Run& run, const std::string& name, const std::string& value) {
  const RunState& s = run.state;
  try {
    const std::string wanted = trimBlanks(value);
    if (name == "os") {
      // The running OS name comes first; the assessed name is used only when OSName is empty.
      const std::string os = s.OSName.empty() ? s.AssessmentOSName : s.OSName;
      WriteLog(run, "ModComman", "CheckCondition", "INFO", "Operaring System : " + os);
      // A case-insensitive substring match of the trimmed value within the OS name, so "server"
      // holds on any name containing it.
      return inStrNoCase(os, wanted);
    }
    if (name == "servicepack") {
      std::string sp = s.ServicePack;
      if (sp.empty()) {
        const std::string assessed = trimBlanks(s.AssessmentServicePack);
        // Falls back to the last character of the trimmed assessed pack: "Service Pack 3" gives
        // "3", and the test below then searches "Service Pack 3".
        sp = assessed.empty() ? "" : assessed.substr(assessed.size() - 1);
      }
      WriteLog(run, "ModComman", "CheckCondition", "INFO", "Service Pack : " + sp);
      return inStrNoCase("Service Pack " + sp, wanted);
    }
    // Exactly eight characters beginning "appname", such as "appname1". The untrimmed value goes
    // on, since ChkSoftApp parses its own "#@#" suffix.
    if (name.size() == 8 && startsWith(name, "appname")) return ChkSoftApp(run, value);
    if (name == "svcname") {
      if (!ChkSrvAvail(run, value)) return false;
      WriteLog(run, "ModComman", "CheckCondition", "INFO", "Service Name : " + value);
      return true;
    }
    if (name == "ostype") {
      if (!ChkOSType(run, value)) return false;
      WriteLog(run, "ModComman", "CheckCondition", "INFO", "OS Type : " + value);
      return true;
    }
    // Names are matched case-sensitively; any other spelling falls through to here.
    return false;
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModComman", "CheckCondition", e.number(), e.description());
    return false;
  }
}

bool ChkSrvAvail(Run& run, const std::string& name) {
  try {
    const std::string start =
        GetString(run, Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\" + name, "Start");
    WriteLog(run, "ModAutoUpdService", "ChkSrvAvail", "INFO",
             "Service Start Type of Service Name " + name + " : ", start);
    // An empty Start value counts as not installed.
    return !start.empty();
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModAutoUpdService", "ChkSrvAvail", e.number(), e.description());
    // An error here makes the condition hold rather than fail.
    return true;
  }
}

bool ChkOSType(Run& run, const std::string& text) {
  try {
    std::string architecture;
    switch (run.os.system().architecture()) {
      case Architecture::X64:
        architecture = "x64";
        break;
      case Architecture::X86:
        architecture = "x86";
        break;
      case Architecture::Itanium:
        architecture = "Itanium";
        break;
      case Architecture::Unknown:
        break;
    }
    // An Unknown architecture leaves the string empty, so the test holds for any text.
    return architecture.empty() || equalsNoCase(architecture, trimBlanks(text));
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModComman", "ChkOSType", e.number(), e.description());
    return false;
  }
}

}  // namespace zv
