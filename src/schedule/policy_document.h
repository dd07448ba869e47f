#pragma once
// The deployment policy document MSUpd.xml: its schedule and policy values go to the run state
// and to the "SchTime" bookkeeping of SchPatch.ini, and a change against MSUpd_OLD.xml is noticed.
#include <optional>
#include <string>

#include "platform/xml_dom.h"
#include "run/run_state.h"

namespace zv {

// The schedule texts of a policy element, as read before the calendar rewrites them.
struct PolicySchedule {
  std::string scheduleType;
  std::string monthDates;
  std::string monthWeek;
  std::string weekdays;
  std::string windowStart;
  std::string windowEnd;
};

// The schedule a read of the document leaves in force: that of its last policy element;
// nullopt when it has none.
std::optional<PolicySchedule> lastPolicySchedule(const XmlDocument& doc);

// Reads <program folder>\MSUpd.xml, evaluates the deployment window and publishes the policy.
// Run-time errors are logged (ModXML, subReadXMLForScheDule); what was published stays.
void subReadXMLForSchedule(Run& run);

// Sets PolicyMismatch ("1", "0", or "" when a document is missing) and PolicyId from the two
// documents; on a change writes "PolicyMisMatchOn". Run-time errors end it silently.
void FncComparePatchPolicy(Run& run, const std::string& newPath, const std::string& oldPath);

}  // namespace zv
