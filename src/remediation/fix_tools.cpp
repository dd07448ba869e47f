/*
 * Fetches and runs the fix tool for each failure code and the generic fix tool, and records each
 * outcome as XML fragments in RunState::HexcodeData or GenericFailureEntry. Each fetch tries, in
 * order, a copy already in the tool folder, the gateway, and then the download site taken from
 * BlacklistBaseUrl. subDownloadHexCodeFile first places any prerequisite tool the code needs, then
 * fetches the code's own tool and runs it through ShellWait if it is large enough. Afterwards it
 * deletes that tool and both prerequisites. Fixed sleeps of 5 or 10 seconds follow fetches and
 * deletions.
 */
#include "remediation/fix_tools.h"

#include <string>

#include "engine/process_launch.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "remediation/download_transports.h"
#include "run/activity_log.h"
#include "run/working_folders.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kModule[] = "modFailure";
// 400000 ms is 400 s, the longest ShellWait waits for one tool.
constexpr long kToolWaitMs = 400000;
// A smaller file is an error page or a cut download, not a fix tool.
constexpr uint64_t kToolMinimumSize = 100000;

// Codes in this list need KB836941.exe beside their tool, and codes in the next list need
// KB896226.exe. A code in neither list has no prerequisite.
constexpr const char* kNeedsKB836941[] = {
    "C80003FA", "80072EFD", "80072EE7", "80090305", "80072EEF", "8024400D", "8024400E", "8024400A",
    "80071A90", "80244008", "8009033F", "80244016", "800705B4", "80070008", "C800042D", "80072F78",
    "80244022", "80072EFE", "8007000E", "80072F76", "80072EE2", "8024402F"};
constexpr const char* kNeedsKB896226[] = {"80244019", "80244021", "80244018"};

// The prerequisite tool a code's fix tool needs, or "".
std::string prerequisiteOf(const std::string& code) {
  // Compared after upper-casing, so "8024400a" finds its entry in the upper-case tables.
  const std::string upper = toUpper(code);
  for (const char* c : kNeedsKB836941) {
    if (upper == c) return "KB836941";
  }
  for (const char* c : kNeedsKB896226) {
    if (upper == c) return "KB896226";
  }
  return "";
}

std::string toolFolder(const Run& run) {
  return run.settings.InstallationPath + "BaseComponents\\PatchManagement\\Components\\";
}

void pause(Run& run, int64_t ms) { run.os.clock().sleepMs(ms); }

std::string hexcodeEntry(const std::string& code, const RunState& s) {
  return "<hexcode>" + code + "</hexcode><status>" + s.HexcodeStatus + "</status><desc>" +
         s.HexcodeDesc + "</desc>";
}

// The prerequisite tool placed beside the code's tool; false, with its failure entry, when it
// could be fetched from nowhere.
bool placePrerequisite(Run& run, const std::string& prerequisite, const std::string& code) {
  RunState& s = run.state;
  const std::string base = run.settings.BlacklistBaseUrl;
  const std::string local = toolFolder(run) + prerequisite + ".exe";
  // An existing copy is used as it is, with no size check and no pause.
  if (run.os.files().fileExists(local)) {
    WriteLog(run, kModule, "subDownloadHexCodeFile", "INFO", "File already exists ", local);
  } else if (DloadPthOnGateWay(run, "/" + prerequisite + ".exe")) {
    pause(run, 10000);
  } else if (base.empty()) {
    WriteLog(run, kModule, "subDownloadHexCodeFile", "INFO", "Download url not found", base);
  } else if (DLoadPchFromMicrosoft(run, base + "/EXE/" + prerequisite + ".exe")) {
    pause(run, 10000);
  } else {
    s.HexcodeStatus = "Failure";
    s.HexcodeDesc = "Failed to download from Internet" + base + "/EXE/" + prerequisite + ".exe";
    // The entry carries the prerequisite's name, not the code, and lands inside the hexcodedata
    // element the caller has already opened.
    s.HexcodeData += hexcodeEntry(prerequisite, s);
    WriteLog(run, kModule, "subDownloadHexCodeFile", "INFO", "Failure still Persist, try again",
             code);
    return false;
  }
  return true;
}

void deleteAndPause(Run& run, const std::string& path) {
  if (!run.os.files().fileExists(path)) return;
  run.os.files().deleteFile(path);
  pause(run, 5000);
}

}  // namespace

void subDownloadHexCodeFile(Run& run, std::string& code) {
  RunState& s = run.state;
  Files& files = run.os.files();
  // An empty code adds nothing, not even an empty hexcodedata element.
  if (code.empty()) return;
  // Opened here and closed on every return path below, including the error handler.
  s.HexcodeData += "<hexcodedata>";
  try {
    const std::string prerequisite = prerequisiteOf(code);
    if (!prerequisite.empty() && !placePrerequisite(run, prerequisite, code)) {
      s.HexcodeData += "</hexcodedata>";
      return;
    }

    // The bare code is kept for the status entry, because code itself gains .exe for the file
    // names and for the caller.
    const std::string failureCode = code;
    const std::string gatewayName = "/" + code + ".exe";
    code += ".exe";
    const std::string local = toolFolder(run) + code;
    const std::string base = run.settings.BlacklistBaseUrl;
    bool fetched = true;
    if (files.fileExists(local)) {
      WriteLog(run, kModule, "subDownloadHexCodeFile", "INFO", "File already exists  ", local);
    } else if (!DloadPthOnGateWay(run, gatewayName)) {
      if (base.empty()) {
        WriteLog(run, kModule, "subDownloadHexCodeFile", "INFO", "Download url not found", base);
        // With no site, fetched stays false: nothing is run or recorded for the code, but the
        // clean-up below still runs.
        fetched = false;
      } else if (!DLoadPchFromMicrosoft(run, base + "/EXE/" + code)) {
        WriteLog(run, kModule, "subDownloadHexCodeFile", "INFO", "Failure still Persist, try again",
                 code);
        // A failed site download returns before the clean-up below, so any placed prerequisite
        // stays in the tool folder.
        s.HexcodeData += "</hexcodedata>";
        return;
      }
    }

    if (fetched) {
      // Only a file larger than 100000 bytes counts as a tool. Only then is Success recorded and
      // the tool run, and ShellWait deletes it once it returns normally.
      if (files.fileInfo(local).size > kToolMinimumSize) {
        s.HexcodeStatus = "Success";
        s.HexcodeDesc.clear();
        s.HexcodeData += hexcodeEntry(failureCode, s);
        ShellWait(run, local, 0);
      } else {
        WriteLog(run, kModule, "subDownloadHexCodeFileD", "INFO", "File  ", local);
        // This removes the copy under ComponentDownload. The tool that was too small is removed
        // from the tool folder by the clean-up below.
        DeleteFileQuiet(run, run.settings.InstallationPath +
                                 "BaseComponents\\PatchManagement\\ComponentDownload\\" + code);
      }
      pause(run, 10000);
    }

    // Both prerequisites are removed whether or not this code used one. Each delete that finds its
    // file is followed by a 5 s pause.
    deleteAndPause(run, local);
    deleteAndPause(run, toolFolder(run) + "KB836941.exe");
    deleteAndPause(run, toolFolder(run) + "KB896226.exe");
    pause(run, 5000);
    s.HexcodeData += "</hexcodedata>";
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "subDownloadHexCodeFile", e.number(), e.description());
    // The status file is XML: an element left open would make the whole report unreadable.
    s.HexcodeData += "</hexcodedata>";
  }
}

void GenericHexcode(Run& run) {
  RunState& s = run.state;
  Files& files = run.os.files();
  try {
    WriteLog(run, kModule, "GenericHexcode", "INFO", "Perform generic Hexcode");
    const std::string tool = toolFolder(run) + "HexGeneric.exe";
    const std::string base = run.settings.BlacklistBaseUrl;
    // Always a fresh copy: the gateway's tool may have changed since the last run.
    if (files.fileExists(tool)) DeleteFileQuiet(run, tool);

    // A gateway success pauses 10 s; a site success does not.
    if (DloadPthOnGateWay(run, "/HexGeneric.exe")) {
      pause(run, 10000);
      s.HexcodeStatus = "Success";
      s.HexcodeDesc.clear();
    } else if (trimBlanks(base).empty()) {
      WriteLog(run, kModule, "GenericHexcode", "INFO", "Generic Hexcode Download url not found",
               base);
      return;
    } else if (DLoadPchFromMicrosoft(run, base + "/EXE/HexGeneric.exe")) {
      s.HexcodeStatus = "Success";
      s.HexcodeDesc.clear();
    } else {
      s.HexcodeStatus = "Failure";
      s.HexcodeDesc = "Failed to download from Internet" + base + "/EXE/HexGeneric.exe";
      WriteLog(run, kModule, "GenericHexcode", "INFO", "Failure still Persist, try again");
      // The failure goes to GenericFailureEntry, which subRetrieveHexCode appends after
      // HexcodeData; it also copies whatever HexcodeData held at this point.
      s.GenericFailureEntry = s.HexcodeData + hexcodeEntry("HexGeneric", s);
      WriteLog(run, kModule, "GenericHexcode", "INFO", "Failed to execute Generic Hexcode steps ");
      return;
    }

    // Success was set above, but the entry is added only if the downloaded file is actually
    // present; otherwise a log line is the only trace.
    if (files.fileExists(tool)) {
      WriteLog(run, kModule, "GenericHexcode", "INFO",
               "Generic Hexcode steps executed successfully");
      s.HexcodeData += "<hexcodedata>" + hexcodeEntry("HexGeneric", s) + "</hexcodedata>";
      s.WindowRemainingMs = -1;
      ShellAndWait(run, tool, "");
      pause(run, 10000);
      files.deleteFile(tool);
    } else {
      WriteLog(run, kModule, "GenericHexcode", "INFO", "Download not found on application path ",
               tool);
    }
    WriteLog(run, kModule, "GenericHexcode", "INFO", "Generic Hexcode steps completed");
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "GenericHexcode", e.number(), e.description());
  }
}

void ShellWait(Run& run, const std::string& path, int windowStyle) {
  try {
    // The third argument is true only for window style 0, which subDownloadHexCodeFile passes; the
    // default of -1 gives false.
    ProcessHandle tool = run.os.processes().start(path, "", windowStyle == 0);
    // A tool still running after the wait is left to finish on its own.
    if (tool.valid()) run.os.processes().wait(tool, kToolWaitMs);
    tool.close();
    WriteLog(run, kModule, "subDownloadHexCodeFile", "INFO", path + " - executed successfully");
    // The tool is deleted after the wait whether or not it has finished. If anything above throws,
    // the file stays and only the error is logged.
    run.os.files().deleteFile(path);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "ShellWait", e.number(), e.description());
  }
}

}  // namespace zv
