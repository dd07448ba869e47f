/*
 * Prepares and tidies the engine's working files around a run. Create_Data_Log_Files makes the
 * working folders, records how many lines the engine log already holds, clears leftover result
 * files, and then decrypts wpConfig.xml into the run state. CheckErrorInFile later reads that log
 * from the recorded mark. When the log reports a failed assessment file, it deletes the scan
 * results written since the run began. CleanLeftoverDataFiles touches nothing while the engine
 * process runs.
 */
#include "run/working_folders.h"

#include "engine/engine_interface.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/config_decryption.h"
#include "run/process_probes.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

std::string agentPatchLogPath(const Run& run) {
  return engine::engineLogPath(run.settings.InstallationPath, run.settings.RegID);
}

bool isResult(const std::string& name, const char* tag) {
  return containsNoCase(name, tag) && endsWithNoCase(name, engine::kResultExtension);
}

// Rounds toward negative infinity, so -61 seconds gives -2 minutes and 119 gives 1; later
// comparisons then ignore the seconds.
int64_t wholeMinutes(const DateTime& t) {
  const int64_t s = toSeconds(t);
  return s >= 0 ? s / 60 : -((-s + 59) / 60);
}

}  // namespace

void Create_Data_Log_Files(Run& run) {
  try {
    Files& files = run.os.files();
    for (const char* folder : {engine::kDataPostFolder, "BaseComponents\\PatchManagement\\ScanFld",
                               engine::kComponentsFolder}) {
      const std::string path = run.settings.InstallationPath + folder;
      if (!files.folderExists(path)) files.createFolder(path);
    }
    run.state.AgentPatchLogPath = agentPatchLogPath(run);
    if (files.fileExists(run.state.AgentPatchLogPath)) {
      int32_t lines = 0;
      files.forEachLine(run.state.AgentPatchLogPath, [&lines](const std::string&) {
        ++lines;
        return true;
      });
      // The mark is the old line count. CheckErrorInFile checks from that line on, so the last old
      // line is checked again; an empty or missing log leaves the mark at 0.
      if (lines > 0) run.state.AgentPatchLogMark = lines;
    }
    CleanLeftoverDataFiles(run);
  } catch (const RuntimeError& e) {
    LogError(run, "ModMain", "Create_Data_Log_Files", "Creating Data Files", e.number(),
             e.description());
    // After a failure here, the configuration is not decrypted and WpConfigXml keeps its previous
    // value.
    return;
  }
  // This call is outside the try: a decryption failure ends the run inside EncDecXML instead of
  // being logged here.
  run.state.WpConfigXml =
      EncDecXML(run, false, run.settings.InstallationPath + "Configuration\\wpConfig.xml");
}

void CleanLeftoverDataFiles(Run& run) {
  try {
    // While the engine image runs, no file is touched.
    if (blnPthAgtRunning(run, engine::kEngineImage)) return;
    Files& files = run.os.files();
    const std::string folder = run.os.programFolder() + "\\";
    for (const FileInfo& file : files.listFolder(folder)) {
      // Folders and empty files are left as they are.
      if (file.isFolder || file.size == 0) continue;
      const std::string path = folder + file.name;
      if (isResult(file.name, engine::kAssessmentResultTag)) {
        files.deleteFile(path);
      } else if (isResult(file.name, engine::kFailureResultTag)) {
        // A short one says nothing worth keeping; a long one goes to the agent first, and
        // stays here for a later run when it cannot be handed over.
        const bool keep = trimBlanks(files.readAll(path)).size() >= 100 &&
                          CopyFileOver(run, path,
                                       run.settings.InstallationPath + engine::kDataPostFolder +
                                           "\\" + file.name) != 0;
        if (!keep) files.deleteFile(path);
      }
    }
  } catch (const RuntimeError&) {
    // Leftovers wait for the next run.
  }
}

void CheckErrorInFile(Run& run) {
  try {
    Files& files = run.os.files();
    const std::string log = agentPatchLogPath(run);
    if (!files.fileExists(log)) return;
    const int32_t mark = run.state.AgentPatchLogMark;
    int64_t number = 0;
    bool failed = false;
    const NoCaseSearcher error(engine::kMarkerError);
    const NoCaseSearcher generating(engine::kMarkerAssessmentFileFailed);
    files.forEachLine(log, [&](const std::string& line) {
      ++number;
      // Lines before the mark are skipped, and a line must hold both markers.
      if (number >= mark && generating.foundIn(line) && error.foundIn(line)) {
        failed = true;
        return false;  // one withdrawal covers every such line
      }
      return true;
    });
    if (!failed) return;
    const std::string dataPost = run.settings.InstallationPath + "NDataPost";
    if (!files.folderExists(dataPost)) return;
    const int64_t runStart = wholeMinutes(run.state.RunStartTime);
    for (const FileInfo& file : files.listFolder(dataPost)) {
      if (file.isFolder || !isResult(file.name, engine::kScanResultTag)) continue;
      // The comparison uses whole minutes, so a result modified in the run's starting minute
      // counts as this run's, even a few seconds earlier.
      if (wholeMinutes(file.modified) >= runStart) files.deleteFile(dataPost + "\\" + file.name);
    }
  } catch (const RuntimeError& e) {
    LogError(run, "ModComman", "CheckErrorInFile", "Error While Reading Assessment file",
             e.number(), e.description());
  }
}

}  // namespace zv
