#include "platform/platform.h"

namespace zv {

ProgramVersion buildVersion() {
  return ProgramVersion{ZOVODAV_VERSION_MAJOR, ZOVODAV_VERSION_MINOR, ZOVODAV_VERSION_PATCH,
                        ZOVODAV_VERSION_TWEAK};
}

std::string versionText(const ProgramVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

PlatformOptions PlatformOptions::fromArguments(int argc, const char* const* argv) {
  PlatformOptions options;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) options.commandLine += ' ';
    options.commandLine += argv[i];
  }
  return options;
}

}  // namespace zv
