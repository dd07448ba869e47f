/*
 * Decides whether one assessment line's patch may be deployed, by reading PatchBlackList.txt into
 * the run state and checking the conditional blacklist document through the run's BlacklistIndex.
 * ReadBlackLis must run before ChkBlackList, because the date rule and the plain entries come from
 * what it stores. It also drops the index, so the next check builds it again from the new entries.
 * ChkBlackList applies its rules in a fixed order, stops at the first one that decides, and logs
 * the reason for each exclusion.
 */
#include "blacklist/blacklist_evaluation.h"

#include <memory>
#include <string>
#include <vector>

#include "blacklist/blacklist_conditions.h"
#include "blacklist/blacklist_index.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/close_all.h"
#include "run/readers.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModComman";

// One check from a child element: the text held by a "regvalue" attribute, and the text of the
// child's attribute with that name, both handed to CheckCondition.
struct Condition {
  std::string name;
  std::string value;
};

// The conditions of one child of a "cob" element, by attribute position. They were always kept
// in an array of six, so a condition attribute past the sixth raises "Subscript out of range"
// before any condition of that child is checked.
std::vector<Condition> conditionsOf(const XmlNode& child) {
  constexpr int kConditionSlots = 6;
  std::vector<Condition> conditions;
  const int count = child.attributeCount();
  for (int i = 0; i < count; ++i) {
    const XmlNode attribute = child.attribute(i);
    const std::string attributeName = attribute.nodeName();
    // Only names made of "regvalue" plus exactly one more character count, such as "regvalue1";
    // "regvalue" alone and "regvalue12" are both passed over.
    if (attributeName.empty() || attributeName.substr(0, attributeName.size() - 1) != "regvalue") {
      continue;
    }
    if (i >= kConditionSlots) throw RuntimeError(err::kSubscript);
    const std::string name = attribute.text();
    // For example, regvalue1="Build" together with Build="7601" on the same child gives the
    // condition ("Build", "7601").
    conditions.push_back({name, child.attribute(name).text()});
  }
  return conditions;
}

// The index is created on first use and kept in the run state until ReadBlackLis drops it.
BlacklistIndex& lookups(Run& run) {
  if (!run.state.BlacklistLookup) run.state.BlacklistLookup = std::make_shared<BlacklistIndex>();
  return *run.state.BlacklistLookup;
}

// The first condition that holds, in any child of any "cob" element that applies to `kb`.
bool excludedByCondition(Run& run, const std::string& kb) {
  for (const XmlNode& cob : lookups(run).cobsFor(run.state.ConditionalBlacklist, kb)) {
    // cobsFor also returns elements that have no attributes, and reading attribute 0 of those
    // raises here, just as a plain scan would.
    if (!inStrNoCase(cob.attribute(0).text(), kb)) continue;
    for (const XmlNode& child : cob.childNodes()) {
      for (const Condition& condition : conditionsOf(child)) {
        if (CheckCondition(run, condition.name, condition.value)) return true;
      }
    }
  }
  return false;
}

}  // namespace

bool ReadBlackLis(Run& run) {
  RunState& s = run.state;
  try {
    // The lookups are built again from what is read now.
    s.BlacklistLookup.reset();
    const std::string path = run.os.programFolder() + "\\PatchBlackList.txt";
    run.os.files().forEachLine(path, [&](const std::string& line) {
      if (trimBlanks(line).empty()) return true;
      if (line.find(',') != std::string::npos) {
        s.BlacklistEntries.push_back(trimBlanks(line));
      } else if (containsNoCase(line, "release date=")) {
        // The date is the text after the first "=". A line that holds a comma counts as an entry
        // even if it also names a release date.
        s.BlacklistReleaseNumber = ConvertDateToNumberFormat(run, line.substr(line.find('=') + 1));
      }
      return true;
    });
    return true;
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "ReadBlackLis", e.number(), e.description());
    CloseAll(run);
  }
}

bool ChkBlackList(Run& run) {
  const RunState& s = run.state;
  try {
    const std::string kb = trimBlanks(s.PatchArticleId);
    // Drivers return before any rule, so PatchArticleId, which the selection leaves unchanged for
    // driver lines, is never judged for them.
    if (s.CurrentClassification == "Drivers") return true;

    if (inStrNoCase(s.PartnerKbList, kb)) {
      WriteLog(run, kModule, "ChkBlackList", "INFO", "This Patch is Black listed by Partner", kb);
      return false;
    }
    if (s.ListMode == "AL") return true;

    const std::string patchDate = std::to_string(s.PatchReleaseNumber);
    const std::string listDate = std::to_string(s.BlacklistReleaseNumber);
    WriteLog(run, kModule, "ChkBlackList", "INFO", "KB", patchDate, "BL", listDate);
    // A patch released on or after the blacklist's release date is excluded, and equal numbers
    // exclude it too.
    if (s.PatchReleaseNumber >= s.BlacklistReleaseNumber) {
      WriteLog(run, kModule, "ChkBlackList", "INFO",
               "Microsoft has released " + kb +
                   " patch after we released the black list so skipping this patch : " + patchDate +
                   " Patch Black List Date",
               listDate);
      return false;
    }

    if (excludedByCondition(run, kb)) {
      WriteLog(run, kModule, "ChkBlackList", "INFO", "This Patch is Black listed", kb, "Blacklist");
      return false;
    }

    // Entries match by containment of "OS,SP,KB". With OS "A", SP "B" and kb "KB12", an entry
    // "A,B,KB123" excludes the patch as well.
    const std::string prefix =
        trimBlanks(s.AssessmentOSName) + "," + trimBlanks(s.AssessmentServicePack) + ",";
    if (lookups(run).entriesContain(s.BlacklistEntries, prefix, kb)) {
      WriteLog(run, kModule, "ChkBlackList", "INFO",
               "This patch is Black listed by MSP@VORN " + kb);
      return false;
    }
    return true;
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "ChkBlackList", e.number(), e.description());
    return false;
  }
}

}  // namespace zv
