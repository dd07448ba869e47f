#pragma once
// The small readers every operation uses: INI keys, registry strings, the agent's encoded
// credentials and date numbers.
#include <cstdint>
#include <string>

#include "platform/registry.h"
#include "run/run_state.h"

namespace zv {

// The agent's registry key under HKEY_LOCAL_MACHINE.
inline constexpr char kAgentKey[] = "SOFTWARE\\VAZIDA";

std::string ReadIni(Run& run, const std::string& section, const std::string& key,
                    const std::string& file);
// Line breaks in the value are written as blanks, so a value can never add lines of its own.
void WriteIni(Run& run, const std::string& section, const std::string& key,
              const std::string& value, const std::string& file);
// WriteIni without a key name: the whole section goes.
void DeleteIniSection(Run& run, const std::string& section, const std::string& file);

// Section "SchTime" of SchPatch.ini: the bookkeeping that survives between runs.
std::string ReadSchTime(Run& run, const std::string& key);
void WriteSchTime(Run& run, const std::string& key, const std::string& value);

std::string GetString(Run& run, Hive root, const std::string& keyPath,
                      const std::string& valueName);
std::string RegQueryStringValue(Run& run, const RegKey& key, const std::string& valueName);

std::string DecryptString(Run& run, const std::string& text);
int32_t ConvertDateToNumberFormat(Run& run, const std::string& dateText);
bool IsWindowStillOpen(Run& run);

}  // namespace zv
