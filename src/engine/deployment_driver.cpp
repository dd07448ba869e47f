/*
 * Runs a deployment. It checks the assessment data and policy files, loads the policy and both
 * blacklists, selects the missing updates and hands their identifiers to LaunchDeployment. The
 * selection walks every "upcls" node of the policy and rereads the whole assessment file for each
 * one. For each candidate line it fills the run state that ChkBlackList reads, then calls
 * ChkBlackList. The patch window is checked before and after the selection, and a pending reboot
 * can stop the deployment. The outcome is written with WriteSchTime and posted as status unless
 * ProceedTillCurrent is set.
 */
#include "engine/deployment_driver.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "blacklist/blacklist_evaluation.h"
#include "engine/engine_interface.h"
#include "engine/engine_runs.h"
#include "engine/job_file.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/xml_dom.h"
#include "posting/status_reports.h"
#include "prerequisites/auto_update_registry.h"
#include "prerequisites/service_control.h"
#include "run/activity_log.h"
#include "run/close_all.h"
#include "run/readers.h"
#include "run/stamp_date.h"
#include "run/working_folders.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

// One "upcls" node of the policy, as the selection reads it.
struct ClassificationNode {
  std::string classification;  // "Application Packs" already read as "Service Packs"
  std::string listMode;
  std::string products;  // "#@#"-separated
  std::string productType;
};

constexpr char kStars[] = "**********************************************************";
constexpr char kRebootMessage[] =
    "Either System Required Reboot or latest patch assessment has not performed.";

void logXml(Run& run, const std::string& message) {
  WriteLog(run, "ModXML", "FncDeployPatch", "INFO", message);
}
void logDeploy(Run& run, const std::string& level, const std::string& message) {
  WriteLog(run, "ModComman", "FncDeployPatch", level, message);
}

// At most one assessment a calendar day is started by the deployment.
void dailyAssessmentCheck(Run& run) {
  // Only the date parts of the stamps are compared, so a later run on the same day starts no
  // assessment. The stamp is written before the assessment starts.
  if (StampDatePart(ReadSchTime(run, "LastAssessDt")) == StampDatePart(run.state.RunStartStamp))
    return;
  WriteSchTime(run, "LastAssessDt", run.state.RunStartStamp);
  logDeploy(run, "INFO ", "Performing patch assesment to get latest assessment data for the day.");
  Scan_Assess(run);
}

// ProceedTillCurrent keeps the deployment going after the window has closed.
bool windowClosed(Run& run) { return !IsWindowStillOpen(run) && !run.state.ProceedTillCurrent; }

// trimBlanks without the copy.
std::string_view trimmed(std::string_view text) {
  // Only spaces are removed, not tabs, and an all-blank text gives an empty view.
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

// A field of an assessment line, trimmed; a line too short for it is the error it always was.
std::string_view field(const std::vector<std::string_view>& fields, size_t index) {
  if (index >= fields.size()) throw RuntimeError(err::kSubscript);
  return trimmed(fields[index]);
}

// The fields of `line` as views into it: every node reads every line again, so nothing is
// copied or trimmed for the many fields the selection never looks at.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  const std::string_view separator = engine::kAssessmentFieldSeparator;
  fields.clear();
  size_t start = 0;
  for (;;) {
    const size_t at = line.find(separator, start);
    // Empty fields are kept: "a#@@##@@#b" splits into "a", "" and "b", and a trailing separator
    // leaves an empty last field.
    fields.push_back(line.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return;
    start = at + separator.size();
  }
}

ClassificationNode readNode(const XmlNode& upcls) {
  ClassificationNode node;
  // The first three attributes are read by position, whatever their names; "ptype" is looked up by
  // name and may be absent.
  node.classification = upcls.attribute(0).text();
  if (node.classification == "Application Packs") node.classification = "Service Packs";
  node.listMode = upcls.attribute(1).text();
  node.products = upcls.attribute(2).text();
  const XmlNode type = upcls.attribute("ptype");
  if (!type.isNothing()) node.productType = type.text();
  return node;
}

// Release dates already converted, by their text: every node reads every line again, and a
// date that converts has no record to repeat.
using ReleaseNumbers = std::unordered_map<std::string, int32_t>;

int32_t releaseNumber(Run& run, std::string_view text, ReleaseNumbers& known) {
  std::string date(text);
  const auto found = known.find(date);
  if (found != known.end()) return found->second;
  const int32_t number = ConvertDateToNumberFormat(run, date);
  // Zero results are not stored, so the same text is converted again each time it returns.
  if (number != 0) known.emplace(std::move(date), number);
  return number;
}

// Appends the identifiers of the lines `node` selects to `selected`, in selection order.
void selectForNode(Run& run, const ClassificationNode& node, int repeatCounter,
                   const std::string& assessmentData, std::vector<std::string>& selected,
                   ReleaseNumbers& releaseNumbers) {
  RunState& s = run.state;
  std::vector<std::string> products;
  // Products are compared trimmed and ignoring case, and a product listed twice selects a matching
  // line twice.
  for (const std::string& product : split(node.products, "#@#")) {
    products.push_back(trimBlanks(product));
  }
  // The flag is cleared for every node, but each pass reads the same lines, so it ends as the last
  // pass found it.
  s.RebootRequiredFlag = false;
  int lineNumber = 0;
  std::vector<std::string_view> fields;
  run.os.files().forEachLine(assessmentData, [&](const std::string& raw) {
    // The first two lines are headers, and later lines without a separator are skipped.
    if (++lineNumber <= engine::kAssessmentHeaderLines) return true;
    const std::string_view line = trimmed(raw);
    if (line.find(engine::kAssessmentFieldSeparator) == std::string_view::npos) return true;
    splitFields(line, fields);
    // Both reboot indicators are read whatever the first holds, so a short line always fails.
    if (fields.size() < static_cast<size_t>(engine::kAssessmentMinFields))
      throw RuntimeError(err::kSubscript);

    if (field(fields, 19) == "1" && field(fields, 26) == "1") s.RebootRequiredFlag = true;
    const std::string_view installed = field(fields, 7);
    // Only lines whose field 7 is "0" or has a Val of 0 go on; any other value passes the line
    // over.
    if (installed != "0" && Val(std::string(installed)) != 0) return true;
    // These are set before the filters because ChkBlackList reads the release number and article
    // id from the run state, not from the line.
    s.PatchReleaseNumber = releaseNumber(run, field(fields, 17), releaseNumbers);
    // Driver lines leave PatchArticleId as the previous line set it, but ChkBlackList accepts
    // drivers before reading it.
    if (field(fields, 9) != "Drivers") s.PatchArticleId = std::string(field(fields, 15));

    for (const std::string& product : products) {
      if (!equalsNoCase(field(fields, 10), product)) continue;
      if (field(fields, 9) != s.CurrentClassification) continue;
      // ChkBlackList also reads CurrentClassification and ListMode, which selectUpdates set for
      // this node.
      if (!ChkBlackList(run)) continue;
      // An operating-system patch without a product is collected by the first "Windows" node
      // of its classification only.
      if (node.productType == "Windows" && field(fields, 10).empty() && repeatCounter > 1) {
        continue;
      }
      // Field 6 is the identifier that ends up in the include list.
      selected.emplace_back(field(fields, 6));
    }
    return true;
  });
}

// The include list without its closing "0": the identifiers newest first, each with its ",".
std::string selectUpdates(Run& run, const XmlDocument& policy, const std::string& assessmentData) {
  RunState& s = run.state;
  std::vector<std::string> selected;
  ReleaseNumbers releaseNumbers;
  std::string seenClassifications;
  int repeatCounter = 0;
  if (policy.childCount() == 0) return "";
  for (const XmlNode& upcls : policy.getElementsByTagName("upcls")) {
    const ClassificationNode node = readNode(upcls);
    s.CurrentClassification = node.classification;
    // Repeats are found by containment in a comma-joined text, so after "Service Packs," a node
    // named "Service" also counts as a repeat. The first node of a classification gets
    // repeatCounter 1.
    if (containsNoCase(seenClassifications, s.CurrentClassification)) {
      ++repeatCounter;
    } else {
      repeatCounter = 1;
      seenClassifications = s.CurrentClassification + "," + seenClassifications;
    }
    s.ListMode = node.listMode;
    // A node without products is logged and skipped, but it has already been counted toward its
    // classification's repeats.
    if (node.products.empty()) {
      logDeploy(run, "INFO", node.products + " Intended Product not found");
      continue;
    }
    selectForNode(run, node, repeatCounter, assessmentData, selected, releaseNumbers);
  }
  std::string includeList;
  // The list is reversed, so selections A then B give "B,A,", to which deploy appends "0".
  for (auto id = selected.rbegin(); id != selected.rend(); ++id) {
    includeList += *id;
    includeList += ',';
  }
  return includeList;
}

void finalStatusPost(Run& run) {
  if (run.state.ProceedTillCurrent) return;
  bool started = false;
  // A local false is passed as the started argument, unlike the post made when the deployment
  // starts.
  fncPatchStatusWebPost(run, started, run.state.DeploymentInterrupted);
}

bool deploy(Run& run) {
  RunState& s = run.state;
  Files& files = run.os.files();
  const std::string assessmentData =
      run.settings.InstallationPath + engine::kScanFolder + engine::kAssessmentData;
  if (!files.fileExists(assessmentData)) {
    logXml(run, "Data for missing file does not exists.");
    return false;
  }
  logXml(run, "Data for missing file exists.");
  XmlDocument policy;
  s.ConditionalBlacklist = XmlDocument();
  const std::string jobFile = EngineJobFile(run);
  // A job file left from an earlier deployment is deleted before the new list is collected.
  if (files.fileExists(jobFile)) files.deleteFile(jobFile);

  const std::string folder = GetShortPath(run, run.os.programFolder());
  if (!files.fileExists(folder + "\\MSUpd.xml")) {
    logXml(run, folder + "\\MSUpd.xml does not exists.");
    CloseAll(run);
  }
  if (!files.fileExists(folder + "\\ConBlacklist.xml")) {
    logXml(run, folder + "\\ConBlacklist.xml does not exists.");
    CloseAll(run);
  }
  policy.load(files, folder + "\\MSUpd.xml");
  // ReadBlackLis drops the lookups, so the cob index is built again from the document loaded next.
  ReadBlackLis(run);
  if (!s.ConditionalBlacklist.load(files, folder + "\\ConBlacklist.xml")) {
    logDeploy(run, "ERROR", "Invalid file Format Conditional BlackList or file not found");
    CloseAll(run);
  }
  const std::string assessmentTimeTaken = trimBlanks(ReadSchTime(run, "AssessmentTimeTaken"));
  logDeploy(run, "INFO", "Deploying Patch");
  logDeploy(run, "INFO", "Going for Deployment of missing patches");

  if (windowClosed(run)) {
    logDeploy(run, "INFO", kStars);
    logDeploy(run, "INFO", "Installation skipped due to patch window has been expired.");
    logDeploy(run, "INFO", kStars);
    finalStatusPost(run);
    return true;
  }

  std::string includeList = selectUpdates(run, policy, assessmentData);

  // A deployment stopped for a pending reboot returns false without any status post.
  if (s.GatePatchStatus == "Reboot Required" && s.GateDeployCount > 0 && s.RebootRequiredFlag) {
    logDeploy(run, "INFO ", kRebootMessage);
    WriteSchTime(run, "PatchStatus", "Reboot Required");
    return false;
  }
  // The window is checked again after the selection, which reads the whole assessment file once
  // per policy node.
  if (windowClosed(run)) {
    logDeploy(run, "INFO", kStars);
    logDeploy(run, "INFO", "Installation skipped.");
    logDeploy(run, "INFO", kStars);
    finalStatusPost(run);
    return true;
  }

  logDeploy(run, "INFO", "*************----------------****************");
  // With nothing selected the list is just "0", which is how the empty case below is recognised.
  includeList += "0";
  logDeploy(run, "INFO", "**********Updates Collected***************");
  s.DeploymentStarted = true;
  s.DeploymentInterrupted = false;
  if (!s.ProceedTillCurrent)
    fncPatchStatusWebPost(run, s.DeploymentStarted, s.DeploymentInterrupted);

  if (trimBlanks(includeList) == "0") {
    logDeploy(
        run, "INFO ",
        "Unable to perform deployment activity, updates not missing as per last assessment data");
    // CURRENT is written only when no reboot is pending; otherwise the block below records Reboot
    // Required.
    if (!s.RebootRequiredFlag) {
      WriteSchTime(run, "LCurrDate", s.RunStartStamp);
      const std::string lastCurrent =
          s.GateLastCurrentDate.empty() ? s.RunStartStamp : s.GateLastCurrentDate;
      logDeploy(run, "INFO ",
                "System found CURRENT as per Patch policy. Last CurrentDate : " + lastCurrent);
      WriteSchTime(run, "PatchStatus", "CURRENT");
      dailyAssessmentCheck(run);
    }
  } else if (LaunchDeployment(run, includeList, assessmentTimeTaken) ==
             DeploymentLaunch::AlreadyRunning) {
    finalStatusPost(run);
    return true;
  }

  if (s.RebootRequiredFlag) {
    logDeploy(run, "INFO ", kRebootMessage);
    WriteSchTime(run, "PatchStatus", "Reboot Required");
    dailyAssessmentCheck(run);
  }
  finalStatusPost(run);
  return true;
}

}  // namespace

bool FncDeployPatch(Run& run) {
  try {
    return deploy(run);
  } catch (const RuntimeError& e) {
    LogError(run, "ModComman", "FncDeployPatch", "Deploying Patch.", e.number(), e.description());
    // Any error raised during the deployment leaves PatchMode empty and the status NOT CURRENT,
    // and the result is false.
    WriteSchTime(run, engine::kPatchModeKey, "");
    WriteSchTime(run, "PatchStatus", "NOT CURRENT");
    return false;
  }
}

void Scan_Deploy(Run& run) {
  try {
    run.state.CurrentActivity = "Deployment";
    AutoUpdateReg(run);
    if (!chkAutomaticUpdateService(run)) CloseAll(run);
    WriteLog(run, "ModMain", "Scan_Deploy", "INFO", "Service found Running");
    FncDeployPatch(run);
  } catch (const RuntimeError& e) {
    LogError(run, "ModMain", "Scan_Deploy", "Preparing to deploy.", e.number(), e.description());
    CloseAll(run);
  }
}

}  // namespace zv
