#pragma once
// Whether a missing patch may be deployed. Four rules can exclude it, in this order: the
// partner's own KB list, the partner blacklist's release date, the conditional blacklist
// (ConBlacklist.xml) and the plain blacklist (PatchBlackList.txt). Drivers are never excluded;
// a classification approved as a whole ("AL") only answers to the partner's list.
#include "run/run_state.h"

namespace zv {

// Reads PatchBlackList.txt in the program folder into BlacklistEntries and
// BlacklistReleaseNumber. Ends the run when the file cannot be read; never returns false.
bool ReadBlackLis(Run& run);

// True when the patch of the assessment line being examined (CurrentClassification, ListMode,
// PatchArticleId, PatchReleaseNumber) may be deployed.
bool ChkBlackList(Run& run);

}  // namespace zv
