#pragma once
// Base addresses of post pages from the agent's DNS INI (Configuration\qScriptDNS.ini). These
// readers write no log records.
#include <string>

#include "platform/registry.h"
#include "run/run_state.h"

namespace zv {

// The base address for a post name, ending with "/", or "" when none is configured.
std::string GetDnsPostUrl(Run& run, const std::string& postName);
std::string ReadDnsIni(Run& run, const std::string& section, const std::string& key,
                       const std::string& file);
// A string value from the 64-bit view, else the 32-bit view, else the default one; "" when the
// key or value is not there.
std::string ReadAgentRegistryValue(Run& run, Hive root, const std::string& key,
                                   const std::string& valueName);

}  // namespace zv
