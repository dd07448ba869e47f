/*
 * Drives one whole run: it cleans the command line, opens the activity log and picks a branch by
 * the command word, either the scheduled deployment or the once-a-day assessment. Each branch ends
 * the run early through CloseAll when a step fails or a gate says no. Otherwise control falls into
 * RunClosingLoop, which never returns. An exception escaping the sequence is logged with its
 * number, its description and the platform's last error code.
 */
#include "run/main_sequence.h"

#include <new>
#include <string>

#include "blacklist/blacklist_archive.h"
#include "blacklist/blacklist_download.h"
#include "engine/deployment_driver.h"
#include "engine/engine_runs.h"
#include "engine/instance_checks.h"
#include "platform/platform.h"
#include "posting/endpoints.h"
#include "posting/status_reports.h"
#include "posting/web_post.h"
#include "prerequisites/component_registration.h"
#include "remediation/failure_codes.h"
#include "run/activity_log.h"
#include "run/agent_settings.h"
#include "run/close_all.h"
#include "run/closing_loop.h"
#include "run/os_detection.h"
#include "run/readers.h"
#include "run/stamp_date.h"
#include "run/working_folders.h"
#include "schedule/run_gate.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kAcceptedWords[] = "AUTODEPLOY,DIRUZI";

void runAutoDeploy(Run& run) {
  if (!fncCheckTime(run)) CloseAll(run);
  subCheckDIRUziInstance(run);
  Create_Data_Log_Files(run);
  Chk_Set_Prerequisites(run);
  RegisteDLL(run);
  const std::string policy = GetShortPath(run, run.os.programFolder()) + "\\MSUpd.xml";
  // The web post fetches the policy again unless it was already read today and MSUpd.xml still
  // exists in the program folder.
  if (!run.state.PolicyReadToday || !run.os.files().fileExists(policy)) {
    WebPostMain(run);
  } else {
    ReadXMLforInstallSchedule(run);
  }
  subChkForDeploymentMissedWindows(run);
  // When the blacklist download fails, the archive is fetched through DCDownload and unpacked into
  // the program folder; a failure at either step ends the run.
  if (!Download_BlackList(run, endpoints::kBlacklistFile)) {
    if (!DCDownload(run)) CloseAll(run);
    if (!ExtractBlacklistArchive(run, endpoints::kBlacklistArchive, run.os.programFolder())) {
      CloseAll(run);
    }
  }
  subCheckQPMDwnInstance(run);
  if (fncWebPostKB(run)) Scan_Deploy(run);
}

void runDailyAssessment(Run& run) {
  const std::string lastAssess = ReadSchTime(run, "LastAssessDt");
  // Only the date parts are compared, so a second run on the same day stops here before the stamp
  // is rewritten.
  if (StampDatePart(lastAssess) == StampDatePart(run.state.RunStartStamp)) {
    WriteLog(run, "ModMain", "Main", "INFO ", "Assessment has been perform for the day",
             lastAssess);
    CloseAll(run);
  }
  // The stamp is written before the assessment starts, so a failing assessment still counts for
  // the day.
  WriteSchTime(run, "LastAssessDt", run.state.RunStartStamp);
  Create_Data_Log_Files(run);
  Scan_Assess(run);
}

void runSequence(Run& run) {
  run.state.RunCommand = trimBlanks(replaceAll(run.os.commandLine(), "\"", ""));
  OpenActivityLog(run);
  WriteLog(run, "ModMain", "InitializeEXE", "INFO", std::string(53, '*'));
  WriteLog(run, "modMain", "Main", "INFO", versionText(run.os.version()));
  InitializeEXE(run);

  // A substring test, as it always was: "DEPLOY" or an empty word pass too.
  const std::string word = toUpper(trimBlanks(run.state.RunCommand));
  if (std::string(kAcceptedWords).find(word) == std::string::npos) {
    WriteLog(run, "modMain", "Main", "INFO", "Invalid Parameter");
    CloseAll(run);
  }
  WriteLog(run, "ModMain", "Main", "INFO", "Command-Line Parameter : " + run.state.RunCommand);

  // An empty word is found in both texts and takes the deployment branch. A word that matches only
  // across the comma, such as "Y,D", takes neither branch and goes straight to the closing loop.
  if (std::string("AUTODEPLOY").find(word) != std::string::npos) {
    runAutoDeploy(run);
  } else if (std::string("DIRUZI").find(word) != std::string::npos) {
    runDailyAssessment(run);
  }
  RunClosingLoop(run, GetHexCode);
}

}  // namespace

void Main(Run& run) {
  try {
    runSequence(run);
  } catch (const std::exception& e) {
    const RuntimeError vb = asRuntimeError(e);
    WriteLog(run, "ModMain", "Main", "ERROR", "In Main.", std::to_string(vb.number()),
             vb.description(), std::to_string(run.os.lastError()));
  }
  CloseAll(run);
}

}  // namespace zv
