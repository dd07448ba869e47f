/*
 * Fetches blacklist files into the program folder in two ways. Download_BlackList takes a named
 * file from a configured gateway, and the conditional list with it. DCDownload takes the archive
 * from the data-center base URL: one DownloadFile call, then Download_BlackList_FromDC's three
 * tries, so up to four requests. The retry paths go through fncDownloadFile, while the first
 * data-center try sets the agent proxy and calls URLDownloadToFileA directly. Each path returns
 * only success or failure; the logs carry the detail.
 */
#include "blacklist/blacklist_download.h"

#include <string>

#include "platform/platform.h"
#include "posting/endpoints.h"
#include "remediation/download_transports.h"
#include "run/activity_log.h"
#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr const char* kArchive = endpoints::kBlacklistArchive;
constexpr char kFailedThreeTimes[] = "Download Failed 3 times , Aborting download now";

// Three job downloads one right after the other; `attemptMessage` announces each.
bool threeAttempts(Run& run, const char* module, const char* procedure,
                   const std::string& attemptMessage, const std::string& address,
                   const std::string& localPath) {
  // Attempts run with no pause between them. The first success returns at once, so a file fetched
  // on attempt 2 logs two "Attempt" lines and one "Download Complete".
  for (int attempt = 1; attempt <= 3; ++attempt) {
    WriteLog(run, module, procedure, "INFO", attemptMessage, std::to_string(attempt));
    if (fncDownloadFile(run, address, localPath)) {
      WriteLog(run, module, procedure, "INFO", "Download Complete..File copied to", localPath);
      return true;
    }
  }
  // Logged once, only after all three attempts have failed.
  WriteLog(run, module, procedure, "ERROR", kFailedThreeTimes);
  return false;
}

bool fromGateway(Run& run, const std::string& base, const std::string& name) {
  const std::string address = base + name;
  // The local copy keeps the remote file name, so a new download lands on the same path as an
  // older copy.
  const std::string localPath = run.os.programFolder() + "\\" + name;
  WriteLog(run, "ModMain", "Download_BlackList", "INFO", "URL", address);
  WriteLog(run, "ModMain", "Download_BlackList", "INFO", "File name", name);
  return threeAttempts(run, "ModMain", "Download_BlackList", "Attempt", address, localPath);
}

// The archive always comes from the settings' base URL, joined with a single "/"; a gateway
// address is never used for it.
std::string archiveAddress(Run& run) { return run.settings.BlacklistBaseUrl + "/" + kArchive; }

std::string archivePath(Run& run) { return run.os.programFolder() + "\\" + kArchive; }

}  // namespace

bool Download_BlackList(Run& run, const std::string& name) {
  WriteLog(run, "ModMain", "Download_BlackList", "INFO", "Downloading From GateWay.");
  std::string base = ReadDownloadBase(run, endpoints::kGatewayBlacklistKey);
  // A trailing slash lets the base join directly with a file name. An empty base becomes "/", and
  // a blank one such as "  " becomes "  /". Both trim to "/" and are rejected as not configured.
  if (base.empty() || base.back() != '/') base += '/';
  if (trimBlanks(base) == "/") {
    WriteLog(run, "ModMain", "Download_BlackList", "INFO", "Gateway is not configured");
    return false;
  }
  // Only the requested file decides the result.
  if (!fromGateway(run, base, name)) return false;
  // The conditional list rides along; without it the copy already here is used.
  if (name == endpoints::kBlacklistFile) {
    // This result is ignored, so a failed conditional list still returns true.
    fromGateway(run, base, endpoints::kConditionalBlacklistFile);
  }
  return true;
}

bool DCDownload(Run& run) {
  const std::string& site = run.settings.BlacklistBaseUrl;
  // A single try, with no retry inside DownloadFile.
  if (DownloadFile(run, archiveAddress(run), archivePath(run))) {
    WriteLog(run, "ModBlackListDownload", "DCDownload", "INFO",
             "Downloaded Successfully from the DataCenter", site, kArchive);
    return true;
  }
  WriteLog(run, "ModBlackListDownload", "DCDownload", "ERROR",
           "Could Not Be Downloaded from the DataCenter ", site, kArchive);
  WriteLog(run, "ModBlackListDownload", "DCDownload", "INFO", "Attempt 2nd Downloading again", site,
           kArchive);
  // The second route repeats the same address and path, up to three more times.
  if (Download_BlackList_FromDC(run)) {
    WriteLog(run, "ModBlackListDownload", "DCDownload", "INFO",
             "Downloaded Successfully from the DataCenter", site, kArchive);
    return true;
  }
  WriteLog(run, "ModBlackListDownload", "DCDownload", "ERROR",
           "Could Not Be Downloaded from the DataCenter ", site, kArchive);
  return false;
}

bool Download_BlackList_FromDC(Run& run) {
  constexpr char kModule[] = "ModBlackListDownload";
  constexpr char kProc[] = "Download_BlackList_FromDC";
  WriteLog(run, kModule, kProc, "INFO", "Downloading Black List From DC",
           run.settings.BlacklistBaseUrl, kArchive);
  const std::string address = archiveAddress(run);
  WriteLog(run, kModule, kProc, "INFO", "URL", address);
  WriteLog(run, kModule, kProc, "INFO", "File name", kArchive);
  return threeAttempts(run, kModule, kProc, "Attempt: ", address, archivePath(run));
}

bool DownloadFile(Run& run, const std::string& address, const std::string& localPath) {
  try {
    Components& components = run.os.components();
    // The proxy is set again before every download, so a change made between calls is picked up.
    components.setProxy(AgentProxy(run));
    // A return of zero is success; any other code is failure with no log here. Only a raised
    // RuntimeError is logged.
    return components.URLDownloadToFileA(address, localPath) == 0;
  } catch (const RuntimeError& e) {
    LogError(run, "ModDownload", "DownloadFile", "DownloadFile.", e.number(), e.description());
    return false;
  }
}

}  // namespace zv
