#pragma once
// Registry strings as the agent reads them.
#include <string>

#include "platform/registry.h"
#include "run/run_state.h"

namespace zv {

// The agent's registry key under HKEY_LOCAL_MACHINE.
inline constexpr char kAgentKey[] = "SOFTWARE\\VAZIDA";

std::string GetString(Run& run, Hive root, const std::string& keyPath,
                      const std::string& valueName);
std::string RegQueryStringValue(Run& run, const RegKey& key, const std::string& valueName);

}  // namespace zv
