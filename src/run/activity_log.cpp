/*
 * Keeps the run's tab-separated activity log. OpenActivityLog finds the agent through the
 * registry, picks the log file by run command, and starts the file over when it grows past the
 * size limit. It writes a header to a new file and only then sets LogFilePath. WriteLog appends
 * one record per call and does nothing while LogFilePath is empty, so anything logged before
 * OpenActivityLog is dropped. The two error forms differ only in which columns hold the number.
 */
#include "run/activity_log.h"

#include "platform/platform.h"
#include "run/file_helpers.h"
#include "run/registry_readers.h"
#include "util/date_time.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr uint64_t kLogSizeLimit = 5000000;  // bytes; a larger log starts over

std::string baseName(const std::string& image) {
  // Drops only the last extension: "agent.exe" gives "agent", and "a.b.exe" gives "a.b".
  const size_t dot = image.find_last_of('.');
  return dot == std::string::npos ? image : image.substr(0, dot);
}

}  // namespace

void OpenActivityLog(Run& run) {
  Files& files = run.os.files();
  const std::string regId = trimBlanks(GetString(run, Hive::LocalMachine, kAgentKey, "RegID"));
  std::string installation =
      trimBlanks(GetString(run, Hive::LocalMachine, kAgentKey, "InstallationPath"));
  // The trailing backslash lets folder names be appended directly.
  if (installation.empty() || installation.back() != '\\') installation += "\\";
  run.settings.InstallationPath = installation;

  // The agent is not installed: nothing to log to, nobody to report to.
  if (!files.folderExists(installation) || regId.empty()) throw RunEnded{};

  const std::string folder = installation + "BaseComponents\\PatchManagement\\ApplicationLog\\";
  files.createFolderTree(folder);

  // The command is compared case-insensitively. Any command other than AUTODEPLOY, including an
  // empty one, logs to the assessment file.
  const std::string name = toUpper(run.state.RunCommand) == "AUTODEPLOY"
                               ? "wppatchmanagementAutoDeployment_" + regId + "_patchlog.log"
                               : "wppatchmanagementAutoAssessment_" + regId + "_patchlog.log";
  const std::string path = folder + name;

  run.state.SchPatchIniPath = GetShortPath(run, run.os.programFolder()) + "\\SchPatch.ini";

  // A log over 5,000,000 bytes is deleted, so the header block below is written again.
  if (files.fileExists(path) && files.fileInfo(path).size > kLogSizeLimit) files.deleteFile(path);

  if (!files.fileExists(path)) {
    const DateTime now = run.os.clock().now();
    files.appendText(path, joinCrLf({
                               "#Software: VORN.AgentMonitoring." + baseName(run.os.imageName()),
                               "#Version: " + versionText(run.os.version()),
                               "#Date: " + formatGeneralDate(now),
                               "#Fields: dtime\tform\tmodule\ttype\tval1\tval2\tval3",
                           }));
  }
  // Set last: records written before this point are dropped by WriteLog.
  run.state.LogFilePath = path;
}

void WriteLog(Run& run, const std::string& module, const std::string& procedure,
              const std::string& level, const std::string& message, const std::string& value1,
              const std::string& value2, const std::string& value3) {
  if (run.state.LogFilePath.empty()) return;
  try {
    // Eight tab-separated fields ending in CRLF; values that are not passed stay as empty fields.
    const std::string record = formatGeneralDate(run.os.clock().now()) + "\t" + module + "\t" +
                               procedure + "\t" + level + "\t" + message + "\t" + value1 + "\t" +
                               value2 + "\t" + value3 + "\r\n";
    run.os.files().appendText(run.state.LogFilePath, record);
  } catch (const RuntimeError&) {
    // A record that cannot be written is dropped; the run goes on.
  } catch (const std::exception&) {
  }
}

void LogError(Run& run, const std::string& module, const std::string& procedure,
              const std::string& message, int number, const std::string& description) {
  // The last OS error is read when this record is built, so it reflects whatever ran between the
  // failure and this call.
  WriteLog(run, module, procedure, "ERROR", message, std::to_string(number), description,
           std::to_string(run.os.lastError()));
}

void LogErrorNumber(Run& run, const std::string& module, const std::string& procedure, int number,
                    const std::string& description) {
  WriteLog(run, module, procedure, "ERROR", std::to_string(number), description,
           std::to_string(run.os.lastError()));
}

}  // namespace zv
