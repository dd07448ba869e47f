#pragma once
// What the program hands the patch engine (DIRUzi.exe) and what it reads back from it.
// Folders are relative to the agent's installation path unless said otherwise.

#include <string>

namespace zv::engine {

// The engine itself, and how running instances are recognised.
inline constexpr char kEngineRelativePath[] = "BaseComponents\\PatchManagement\\DIRUzi.exe";
inline constexpr char kEngineImage[] = "DIRUzi.exe";
// The download helper that may be left running.
inline constexpr char kDownloadHelperImage[] = "QPMDwld.exe";

// Start parameters: a deployment gets " " + the job file, an assessment one blank, and the
// restart after a stuck deployment none.
inline constexpr char kAssessmentParameters[] = " ";
inline constexpr char kDeploymentParameterPrefix[] = " ";
inline constexpr char kRestartParameters[] = "";
inline constexpr char kShellVerb[] = "Open";

// The job file: InstallationPath + RegID + this suffix.
inline constexpr char kJobFileSuffix[] = "==DE20150000000==1.ini";
inline constexpr char kJobPreProcessSection[] = "PreProcess";
inline constexpr char kJobSection[] = "PATCHMANAGEMENT";
inline constexpr char kJobUpdateIdsKey[] = "includeupdateids";

// Folders the engine works in.
inline constexpr char kPatchManagementFolder[] = "BaseComponents\\PatchManagement\\";
inline constexpr char kScanFolder[] = "BaseComponents\\PatchManagement\\ScanFld\\";
inline constexpr char kComponentsFolder[] = "BaseComponents\\PatchManagement\\Components";
inline constexpr char kApplicationLogFolder[] = "BaseComponents\\PatchManagement\\ApplicationLog\\";
inline constexpr char kDataPostFolder[] = "NDatapost";

// Assessment data: two header lines, then records of at least 27 fields.
inline constexpr char kAssessmentData[] = "PatchScan.txt";
inline constexpr char kAssessmentFieldSeparator[] = "#@@#";
inline constexpr int kAssessmentHeaderLines = 2;
inline constexpr int kAssessmentMinFields = 27;

// The engine's log: "wppatchmanagement_" + RegID + "_patchlog.log" in the log folder.
inline constexpr char kEngineLogPrefix[] = "wppatchmanagement_";
inline constexpr char kEngineLogSuffix[] = "_patchlog.log";
inline std::string engineLogPath(const std::string& installationPath, const std::string& regId) {
  return installationPath + kApplicationLogFolder + kEngineLogPrefix + regId + kEngineLogSuffix;
}
inline constexpr char kMarkerCachePushed[] = "Pushing Update to Cache Successful";
inline constexpr char kMarkerSearcher[] = "Searcher.";
inline constexpr char kMarkerError[] = "ERROR";
inline constexpr char kMarkerAssessmentFileFailed[] = "Generating Assessment File";

// SchPatch.ini keys the engine writes in section "SchTime".
inline constexpr char kSchTimeSection[] = "SchTime";
inline constexpr char kAssessmentTimeTakenKey[] = "AssessmentTimeTaken";
inline constexpr char kSearchStartKey[] = "SearchStart";
inline constexpr char kPatchModeKey[] = "PatchMode";

// Result files (".TXT"): leftovers in the program folder, failures and scans in the data-post
// folder.
inline constexpr char kResultExtension[] = ".TXT";
inline constexpr char kAssessmentResultTag[] = "_patchassessment_";
inline constexpr char kFailureResultTag[] = "_patchfailure_";
inline constexpr char kScanResultTag[] = "wppatchscandatetime";
inline constexpr char kFailureWarning[] = "WARNING:";
inline constexpr char kFailureFatal[] = "FATAL:";

}  // namespace zv::engine
