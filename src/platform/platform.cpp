#include "platform/platform.h"

namespace zv {

ProgramVersion buildVersion() {
  return ProgramVersion{ZOVODAV_VERSION_MAJOR, ZOVODAV_VERSION_MINOR, ZOVODAV_VERSION_PATCH,
                        ZOVODAV_VERSION_TWEAK};
}

}  // namespace zv
