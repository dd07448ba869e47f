#pragma once
// The conditions of the conditional blacklist: operating system, service pack, installed
// application, installed service, processor architecture.
#include <string>

#include "run/run_state.h"

namespace zv {

// True when the condition `name` ("os", "servicepack", "appname1".., "svcname", "ostype") holds
// with `value`; an unknown name never holds.
bool CheckCondition(Run& run, const std::string& name, const std::string& value);

// An application whose display name in the Uninstall key contains `text` (before any "#@#"
// version suffix), or the browser "Windows Internet Explorer <major>" named exactly; on 64-bit
// Windows the 64-bit view is searched next.
bool ChkSoftApp(Run& run, const std::string& text);
// The 64-bit view only, with the whole text, "#@#" suffix included.
bool ChkSoftApp64(Run& run, const std::string& text);

// True when the service has a start type (it is installed); also on an unexpected error.
bool ChkSrvAvail(Run& run, const std::string& name);

// True when the processor architecture ("x64", "x86", "Itanium") equals the text without
// regard to case, or is none of them.
bool ChkOSType(Run& run, const std::string& text);

}  // namespace zv
