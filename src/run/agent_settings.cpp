/*
 * Starts a run. It stamps the start time in three formats, reads the agent's registration from the
 * registry, and loads proxy and download-site settings from VORNMobile.ini into run.settings.
 * InitializeEXE calls fncReadVORNMobileINI only after the registration checks pass and the
 * installation path ends in a backslash. A RuntimeError is logged rather than passed on, and an
 * incomplete registration throws RunEnded.
 */
#include "run/agent_settings.h"

#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/registry_readers.h"
#include "run/text_decoders.h"
#include "util/date_time.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModMain";
constexpr char kProc[] = "InitializeEXE";
// The buffer size passed for every INI read.
constexpr std::size_t kIniBuffer = 500;

std::string readProfile(Run& run, const char* section, const char* key, const std::string& path) {
  return run.os.profiles().getString(std::string(section), std::string(key), "", kIniBuffer, path);
}

}  // namespace

void InitializeEXE(Run& run) {
  try {
    const DateTime start = run.os.clock().now();
    // One clock reading feeds all three stamps, so they agree with each other.
    run.state.RunStartTime = start;
    run.state.RunStartDigits = formatDigits14(start);
    run.state.RunStartStamp = formatRunStamp(start);

    WriteLog(run, kModule, kProc, "INFO", "Application started");
    WriteLog(run, kModule, kProc, "INFO", "Registry reading start.");

    AgentSettings& s = run.settings;
    s.InstallationPath =
        trimBlanks(GetString(run, Hive::LocalMachine, kAgentKey, "InstallationPath"));
    s.RegID = trimBlanks(GetString(run, Hive::LocalMachine, kAgentKey, "regID"));
    s.SiteID = trimBlanks(GetString(run, Hive::LocalMachine, kAgentKey, "SiteID"));
    s.MemberID = trimBlanks(GetString(run, Hive::LocalMachine, kAgentKey, "MemberID"));
    s.Type = trimBlanks(GetString(run, Hive::LocalMachine, kAgentKey, "Type"));
    WriteLog(run, kModule, kProc, "INFO", "VornMobile installation path ", s.InstallationPath);

    // An incomplete registration is not ours to report: end without a word.
    if (s.Type.empty() || s.MemberID.empty() || s.SiteID.empty() || s.RegID.empty() ||
        !run.os.files().folderExists(s.InstallationPath)) {
      throw RunEnded{};
    }
    if (s.InstallationPath.back() != '\\') s.InstallationPath += "\\";

    WriteLog(run, kModule, kProc, "INFO", "Registry reading complete");
    WriteLog(run, kModule, kProc, "INFO", "Reading VORNMobile.INI start.");
    // A failed read leaves the proxy and site settings as they were, and the run goes on with only
    // a log record.
    if (!fncReadVORNMobileINI(run, s.InstallationPath + "VORNMobile.ini")) {
      // The reader's own handler has cleared the error by now, as VB's Err was on its return.
      WriteLog(run, kModule, kProc, "ERROR", "Reading VornMobile.ini", "0", "",
               std::to_string(run.os.lastError()));
    }
    WriteLog(run, kModule, kProc, "INFO", "Reading VORNMobile.INI complete.");
  } catch (const RuntimeError& e) {
    LogError(run, kModule, kProc, "Initializing and Checking Registry.", e.number(),
             e.description());
  }
}

bool fncReadVORNMobileINI(Run& run, const std::string& path) {
  try {
    // A missing file returns false without logging; only a thrown error is logged.
    if (!run.os.files().fileExists(path)) return false;
    AgentSettings& s = run.settings;
    s.ProxyIP = readProfile(run, "ProxySettings", "ProxyIP", path);
    s.ProxyPort = readProfile(run, "ProxySettings", "ProxyPort", path);
    // User name and password are decrypted as they are read.
    s.ProxyUserName = DecryptString(run, readProfile(run, "ProxySettings", "ProxyUserName", path));
    s.ProxyPassword = DecryptString(run, readProfile(run, "ProxySettings", "ProxyPassword", path));
    std::string site = readProfile(run, "VornUpdates", "DownLoadSite", path);
    if (site.empty() || site.back() != '/') site += "/";
    s.BlacklistBaseUrl = site + "wblist";
    return true;
  } catch (const RuntimeError& e) {
    LogError(run, "ModINI", "fncReadVORNMobileINI", "Reading VornMobile.ini.", e.number(),
             e.description());
    return false;
  }
}

}  // namespace zv
