#pragma once
// The deployment policy document MSUpd.xml: its schedule and policy values go to the run state
// and to the "SchTime" bookkeeping of SchPatch.ini, and a change against MSUpd_OLD.xml is noticed.
#include <string>

#include "run/run_state.h"

namespace zv {

// Reads <program folder>\MSUpd.xml, evaluates the deployment window and publishes the policy.
// Run-time errors are logged (ModXML, subReadXMLForScheDule); what was published stays.
void subReadXMLForSchedule(Run& run);

// Sets PolicyMismatch ("1", "0", or "" when a document is missing) and PolicyId from the two
// documents; on a change writes "PolicyMisMatchOn". Run-time errors end it silently.
void FncComparePatchPolicy(Run& run, const std::string& newPath, const std::string& oldPath);

}  // namespace zv
