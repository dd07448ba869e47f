/*
 * Downloads patch files with two transports. The downloader library is polled through
 * DownloadURL_File, and the download-job component is used through fncDownloadFile. Both pass the
 * agent's proxy. DLoadPchFromMicrosoft takes a full URL and makes one library try.
 * DloadPthOnGateWay builds its URL from the gateway base in VORNMobile.INI and makes two library
 * tries. Both fall back to a single job-component try. The file name from the URL picks the
 * destination: the PatchManagement folder for the agent's own DLLs, the Components folder for
 * everything else.
 */
#include "remediation/download_transports.h"

#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "posting/endpoints.h"
#include "run/activity_log.h"
#include "util/errors.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

// The largest number of characters read for the gateway base from the INI file.
constexpr std::size_t kIniBuffer = 500;
constexpr char kPatchManagement[] = "BaseComponents\\PatchManagement\\";
constexpr char kComponents[] = "BaseComponents\\PatchManagement\\Components\\";
constexpr int kPollMs = 5000;
constexpr char kBaseProc[] = "DownloadURL_File";

void Pause(Run& run, int ms) {
  try {
    run.os.clock().sleepMs(ms);
  } catch (const RuntimeError&) {
  }
}

// The part after the last "/"; a name that would leave the destination folder is no file name.
bool fileNameOf(const std::string& address, std::string& name) {
  const std::size_t slash = address.rfind('/');
  if (slash == std::string::npos) return false;
  name = address.substr(slash + 1);
  const std::string bare = trimBlanks(name);
  return !bare.empty() && bare != "." && bare != ".." &&
         name.find_first_of("\\:") == std::string::npos;
}

// One try through the downloader library, with its records under `procedure`.
bool viaDownloadURLFile(Run& run, const char* procedure, const std::string& attempt,
                        const std::string& address, const std::string& destination) {
  WriteLog(run, "ModComman", procedure, "INFO", "Attempt", attempt);
  WriteLog(run, "ModComman", procedure, "INFO", "Trying to Download through DownloadURL_FIle",
           address);
  const std::string r = DownloadURL_File(run, address, destination);
  // The result is trimmed and upper-cased, so "Success" from DownloadURL_File counts; "Failed" and
  // "" do not.
  if (toUpper(trimBlanks(r)) == "SUCCESS") {
    WriteLog(run, "ModComman", procedure, "INFO", "Download Complete..File copied", destination);
    return true;
  }
  WriteLog(run, "ModComman", procedure, "ERROR", "Download Failed through DownloadURL_FIle",
           address, r);
  WriteLog(run, "ModComman", procedure, "INFO", "Trying to Download Again", address, r);
  return false;
}

// The last try, through the download-job component.
bool viaJobDownload(Run& run, const char* procedure, const std::string& address,
                    const std::string& destination) {
  WriteLog(run, "ModComman", procedure, "INFO", "Attempt", "Last");
  if (fncDownloadFile(run, address, destination)) {
    WriteLog(run, "ModComman", procedure, "INFO", "Download Complete..File copied", destination);
    return true;
  }
  WriteLog(run, "ModComman", procedure, "ERROR",
           "Download Failed 3 times , Aborting download now.");
  return false;
}

}  // namespace

std::string ReadDownloadBase(Run& run, const std::string& key) {
  return run.os.profiles().getString(std::string(endpoints::kGatewaySection), key, "", kIniBuffer,
                                     run.settings.InstallationPath + "VORNMobile.INI");
}

ProxySettings AgentProxy(const Run& run) {
  return ProxySettings{run.settings.ProxyIP, run.settings.ProxyPort, run.settings.ProxyUserName,
                       run.settings.ProxyPassword};
}

// Returns "Success", "Failed", or "" when a RuntimeError was raised.
std::string DownloadURL_File(Run& run, const std::string& address, const std::string& destination) {
  try {
    // The library's Variants: A, B and C start empty for every download.
    AsyncDownloadStatus status;
    const double number = 1000;
    Components& library = run.os.components();
    const ProxySettings proxy = AgentProxy(run);
    // The library ends every download within its own time-outs, so this loop ends too.
    do {
      // Each pass restarts the download and reads the final status with 1000 as the number, then
      // waits 5 s. Passes repeat until B is non-empty.
      library.AsyncDownloadFile(address, destination, proxy, status);
      library.GetDownloadFinalStatus(number, status);
      Pause(run, kPollMs);
    } while (status.b.empty());
    // Both sides are converted, as the old comparison did: a status that is no number fails.
    const bool started = CDbl(status.a) >= 0;
    const bool stored = CDbl(status.b) == 183;
    if (started && stored) {
      WriteLog(run, "ModComman", kBaseProc, "INFO", "Download Complete..File copied", destination);
      return "Success";
    }
    return "Failed";
  } catch (const RuntimeError& e) {
    LogError(run, "ModDownloadSP", kBaseProc, "At DownloadURL_File.", e.number(), e.description());
    return "";
  }
}

// The proxy is set on the components before the job is created. When the job fails, e1 to e3 carry
// the component's error text into the log.
bool fncDownloadFile(Run& run, const std::string& address, const std::string& destination) {
  const std::string failed = "Downloading file from " + address;
  try {
    Components& components = run.os.components();
    components.setProxy(AgentProxy(run));
    const std::unique_ptr<JobDownloadComponent> job = components.createJobDownload();
    std::string url = address;
    std::string unused1;
    std::string unused2;
    std::string target = destination;
    std::string e1;
    std::string e2;
    std::string e3;
    if (job->JobDownload(url, unused1, unused2, target, e1, e2, e3)) return true;
    WriteLog(run, "ModComman", "fncDownloadFile", "ERROR", failed, e1, e2, e3);
    return false;
  } catch (const RuntimeError& e) {
    LogError(run, "ModComman", "fncDownloadFile", failed, e.number(), e.description());
    return false;
  }
}

bool DLoadPchFromMicrosoft(Run& run, const std::string& address) {
  constexpr char kProc[] = "DLoadPchFromMicrosoft";
  try {
    std::string name;
    if (!fileNameOf(address, name)) {
      WriteLog(run, "ModComman", kProc, "ERROR", "Invalid URL", address);
      return false;
    }
    const std::string bare = trimBlanks(name);
    // Both agent DLLs go to the PatchManagement folder here, while the gateway path treats only
    // QDowFile.dll that way.
    const bool library = bare == "QDowFile.dll" || bare == "QGnMD5.dll";
    const std::string destination =
        run.settings.InstallationPath + (library ? kPatchManagement : kComponents) + name;
    WriteLog(run, "ModComman", kProc, "INFO", "Downloading Patch From Microsoft.");
    WriteLog(run, "ModComman", kProc, "INFO", "URL", address);
    WriteLog(run, "ModComman", kProc, "INFO", "File name", name);
    // There is one library try, labeled attempt "0", and then the job component is the only
    // fallback.
    if (viaDownloadURLFile(run, kProc, "0", address, destination)) return true;
    return viaJobDownload(run, kProc, address, destination);
  } catch (const RuntimeError& e) {
    LogError(run, "ModComman", kProc, "Downloading patch.", e.number(), e.description());
    return false;
  }
}

bool DloadPthOnGateWay(Run& run, const std::string& name) {
  constexpr char kProc[] = "DloadPthOnGateWay";
  try {
    std::string file;
    if (!fileNameOf(name, file)) {
      WriteLog(run, "ModComman", kProc, "INFO", "Invalid URL.", name);
      return false;
    }
    const bool library = trimBlanks(file) == "QDowFile.dll";
    const std::string destination =
        run.settings.InstallationPath + (library ? kPatchManagement : kComponents) + file;
    WriteLog(run, "ModComman", kProc, "INFO", "Downloading Patch From GateWay.");
    std::string base = ReadDownloadBase(run, endpoints::kGatewayFixToolKey);
    // A base made only of blanks counts as not configured.
    if (trimBlanks(base).empty()) {
      WriteLog(run, "ModComman", kProc, "INFO", "Gateway not configured for Patch Download");
      return false;
    }
    if (base.back() != '/') base += '/';
    const std::string address = base + file;
    WriteLog(run, "ModComman", kProc, "INFO", "URL", address);
    WriteLog(run, "ModComman", kProc, "INFO", "File name", file);
    // Two library tries, then the job component, for three attempts in all.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      if (viaDownloadURLFile(run, kProc, std::to_string(attempt), address, destination)) {
        return true;
      }
    }
    return viaJobDownload(run, kProc, address, destination);
  } catch (const RuntimeError& e) {
    LogError(run, "ModComman", kProc, "Downloading patch.", e.number(), e.description());
    return false;
  }
}

}  // namespace zv
