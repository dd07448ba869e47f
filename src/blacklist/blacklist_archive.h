#pragma once
#include <string>

#include "run/run_state.h"

namespace zv {

// Unpacks `archive` from `folder` into `folder` after removing every file an older archive
// left there. False, without a record, when anything fails or the archive is refused.
bool ExtractBlacklistArchive(Run& run, const std::string& archive, const std::string& folder);

}  // namespace zv
