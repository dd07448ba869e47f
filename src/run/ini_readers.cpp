#include "platform/errors.h"
#include "platform/platform.h"
#include "run/readers.h"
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
  run.os.profiles().writeString(section, key, value, file);
}

}  // namespace zv
