#pragma once
// INI keys, and the SchTime bookkeeping of SchPatch.ini.
#include <string>

#include "run/run_state.h"

namespace zv {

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

}  // namespace zv
