/*
 * Finds the failure files the engine wrote during this run, pulls failure codes out of their
 * WARNING and FATAL lines, and hands each new code to the fix-tool step. GetHexCode picks the
 * files and calls subRetrieveHexCode on each one. That function reads the lines, runs the generic
 * fix tool once per pass through PatchDoctorRan, and checks each code against PatchHexcode.txt,
 * which is fetched the first time it is needed. It collects hexcodedata elements in
 * RunState::HexcodeData and writes them, with GenericFailureEntry, to one status file per failure
 * file, but only when at least one element was collected.
 */
#include "remediation/failure_codes.h"

#include <string>
#include <vector>

#include "blacklist/blacklist_archive.h"
#include "blacklist/blacklist_download.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "posting/endpoints.h"
#include "remediation/fix_tools.h"
#include "run/activity_log.h"
#include "run/working_folders.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

constexpr char kModule[] = "modFailure";
constexpr size_t kCodeLength = 8;

// A plain file whose name ends in .txt and contains _patchfailure_, both in any case; the length
// check keeps substr from starting before the start of the name.
bool isFailureFile(const FileInfo& file) {
  return !file.isFolder && file.name.size() >= 4 &&
         toUpper(file.name.substr(file.name.size() - 4)) == ".TXT" &&
         containsNoCase(file.name, "_patchfailure_");
}

// Found after the line's first character (InStr > 1).
bool foundAfterFirst(const std::string& line, const std::string& what) {
  const size_t at = line.find(what);
  return at != std::string::npos && at > 0;
}

// Fetches PatchHexcode.txt from the gateway, else the archive from the data center. False when
// neither worked: the failure file cannot be handled.
bool fetchHexcodeList(Run& run, const std::string& code) {
  // The gateway is tried first. Only if that fails is the fetch logged and sent to the data
  // center, where the list has to come out of the blacklist archive extracted into the program
  // folder.
  if (Download_BlackList(run, "PatchHexcode.txt")) return true;
  WriteLog(run, kModule, "subRetrieveHexCode", "INFO",
           "Hexcode cannot be downloaded or exists at Gateway", code);
  return DCDownload(run) &&
         ExtractBlacklistArchive(run, endpoints::kBlacklistArchive, run.os.programFolder());
}

}  // namespace

std::string failureLineCode(const std::string& line, const std::string& previous) {
  std::string code;
  // Example: "... HR=0X80244019 ..." gives "0X80244019 ...", then "80244019 ..." once 0X is
  // dropped, then "80244019" after the cut to eight characters.
  const size_t hr = line.find("HR=");
  if (hr != std::string::npos) {
    code = line.substr(hr + 3);
  } else if (foundAfterFirst(line, "WARNING:") && line.find("FATAL:") == std::string::npos &&
             foundAfterFirst(line, "= 0X")) {
    // Reached only when the line has no HR= and no FATAL:, and its WARNING: and "= 0X" are not at
    // position 0. The text after the last "= 0X" is taken.
    code = replaceAll(line.substr(line.rfind("= 0X") + 4), "= 0X", "");
  } else {
    // A line naming no code repeats the previous one. Because seen only grows, rejectFailureCode
    // turns that code away again, either as already seen or for the same reason as before.
    return previous;
  }
  code = replaceAll(code, "0X", "");
  return code.substr(0, kCodeLength);
}

bool rejectFailureCode(const std::string& code, const std::string& seen) {
  // Seen is matched as a substring: once ",80244019" is in seen, "8024" or "4019" is rejected too.
  return code.empty() || !isAsciiAlnumOnly(code) || containsNoCase(code, "AND") ||
         containsNoCase(seen, code) || code == "00000000";
}

void GetHexCode(Run& run) {
  RunState& s = run.state;
  Files& files = run.os.files();
  // Reset before the pass, so the generic fix tool runs at most once across all the failure files
  // below.
  s.PatchDoctorRan = false;
  const std::string dataPost = run.settings.InstallationPath + "NDataPost";
  if (!files.folderExists(dataPost)) return;
  // Minutes only: a file the engine wrote in the run's first minute, even before the start
  // second, belongs to this run.
  for (const FileInfo& file : files.listFolder(dataPost)) {
    if (!isFailureFile(file)) continue;
    // Empty files are skipped as well.
    if (DateDiffMinutes(s.RunStartTime, file.modified) < 0 || file.size == 0) continue;
    WriteLog(run, kModule, "GetHexCode", "INFO", "Check Hexcode from Failure");
    subRetrieveHexCode(run, GetShortPath(run, dataPost + "\\" + file.name));
  }
}

void subRetrieveHexCode(Run& run, const std::string& failureFilePath) {
  RunState& s = run.state;
  Files& files = run.os.files();
  try {
    const std::string text = files.readAll(GetShortPath(run, failureFilePath));
    // While re-assessments remain the next engine run writes the file again; the last one's
    // copy stays for the data post.
    if (s.ReassessAttempts < s.ReassessLimit && !s.AssessmentTimedOut) {
      DeleteFileQuiet(run, failureFilePath);
    }
    // The text is upper-cased before it is split, so every later search for WARNING:, FATAL:, HR=
    // or 0X also matches lower-case text in the file.
    const std::vector<std::string> lines = split(toUpper(text), "\r\n");
    s.HexcodeData.clear();
    std::string status = "<wppatchhexcodestatus><scandtime>" + s.RunStartStamp + "</scandtime>";
    std::string seen;
    std::string code;
    const std::string hexcodeList = run.os.programFolder() + "\\PatchHexcode.txt";

    // The first two lines are never examined, and a file of two lines or fewer never starts the
    // generic fix tool.
    for (size_t i = 2; i < lines.size(); ++i) {
      if (!s.PatchDoctorRan) {
        GenericHexcode(run);
        s.PatchDoctorRan = true;
      }
      const std::string& line = lines[i];
      if (line.find("WARNING:") == std::string::npos && line.find("FATAL:") == std::string::npos) {
        continue;
      }
      // code carries over from line to line. After subDownloadHexCodeFile it ends in .exe, so if
      // it is carried again the letters-and-digits rule rejects it.
      code = failureLineCode(line, code);
      if (rejectFailureCode(code, seen)) continue;

      seen += "," + code;
      WriteLog(run, kModule, "subRetrieveHexCode", "INFO", "HexCode retrieved from", line, code);
      WriteLog(run, kModule, "subRetrieveHexCode", "INFO", "Trying to download from Gateway", code);
      // The list is fetched only when it is first needed. If neither source works, the rest of the
      // file is abandoned and no status file is written.
      if (!files.fileExists(hexcodeList) && !fetchHexcodeList(run, code)) return;

      // Checked again because the data-center path can succeed without leaving PatchHexcode.txt
      // behind.
      if (files.fileExists(hexcodeList)) {
        // A substring match against the whole list, so a code found anywhere in the file counts as
        // automated.
        if (containsNoCase(files.readAll(hexcodeList), code)) {
          subDownloadHexCodeFile(run, code);
        } else {
          s.HexcodeStatus = "Failure";
          s.HexcodeDesc = "Hexcode not automated and cannot be downloaded";
          s.HexcodeData += "<hexcodedata><hexcode>" + code + "</hexcode><status>" +
                           s.HexcodeStatus + "</status><desc>" + s.HexcodeDesc +
                           "</desc></hexcodedata>";
          WriteLog(run, kModule, "subRetrieveHexCode", "INFO",
                   "Hexcode not automated and cannot be downloaded", code);
        }
      } else {
        WriteLog(run, kModule, "subRetrieveHexCode", "INFO", "Hexcode does not exists at Agent",
                 code);
      }
    }

    status += "<ftype>" + s.CurrentActivity + "</ftype>" + s.HexcodeData + s.GenericFailureEntry +
              "</wppatchhexcodestatus>";
    // No status file is written when nothing was collected, even if GenericFailureEntry holds a
    // failure.
    if (s.HexcodeData.empty()) return;
    const std::string statusFile = run.settings.InstallationPath +
                                   "NDatapost\\wppatchhexcodestatus_N_" + run.settings.RegID +
                                   "_patchhexcode_" + s.RunStartDigits + ".txt";
    files.writeText(statusFile, status + "\r\n");
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "subRetrieveHexCode", e.number(), e.description());
  }
}

}  // namespace zv
