#include "platform/platform.h"

namespace zv {

ProgramVersion buildVersion() {
  return ProgramVersion{ZOVODAV_VERSION_MAJOR, ZOVODAV_VERSION_MINOR, ZOVODAV_VERSION_PATCH,
                        ZOVODAV_VERSION_TWEAK};
}

std::string versionText(const ProgramVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

}  // namespace zv
