#include "run/ini_readers.h"

#include <optional>

#include "platform/platform.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

std::string ReadIni(Run& run, const std::string& section, const std::string& key,
                    const std::string& file) {
  try {
    const std::string value = run.os.profiles().getString(section, key, "", 5000, file);
    if (value.find_first_not_of(std::string(" \0", 2)) == std::string::npos) return "";
    return trimBlanks(value);
  } catch (const RuntimeError&) {
    return "";
  }
}

void WriteIni(Run& run, const std::string& section, const std::string& key,
              const std::string& value, const std::string& file) {
  // A line break would start a new line of the file and so forge keys there; the reader cannot
  // give it back anyway, and it trims the blanks.
  std::string flat = value;
  for (char& c : flat) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  run.os.profiles().writeString(section, key, flat, file);
}

void DeleteIniSection(Run& run, const std::string& section, const std::string& file) {
  run.os.profiles().writeString(section, std::nullopt, std::nullopt, file);
}

std::string ReadSchTime(Run& run, const std::string& key) {
  return ReadIni(run, "SchTime", key, run.state.SchPatchIniPath);
}

void WriteSchTime(Run& run, const std::string& key, const std::string& value) {
  WriteIni(run, "SchTime", key, value, run.state.SchPatchIniPath);
}

}  // namespace zv
