/*
 * Makes sure each COM component the run creates can be created. Each entry in kNeeded is tried in
 * order. One that fails with a "not registered" error is registered silently with regsvr32, given
 * a one-second pause, and tried again. The DLL path comes from either the Windows system folder or
 * the installation path. If the Windows folder cannot be found, or a component still fails after
 * registration, CloseAll is called.
 */
#include "prerequisites/component_registration.h"

#include "platform/errors.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/close_all.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModRegister";
constexpr char kProcedure[] = "RegisteDLL";
// GetSystemDirectory's buffer; a longer directory does not fit and leaves nothing usable.
constexpr size_t kSystemDirectoryBuffer = 200;

// The systemFolder flag picks the directory of `dll`: the Windows system folder when it is set,
// otherwise InstallationPath, which is expected to end in a separator.
struct Needed {
  const char* progId;
  const char* dll;
  bool systemFolder;
};

// These are checked in this order, and the first one that cannot be registered stops the run.
const Needed kNeeded[] = {
    {"Scripting.FileSystemObject", "scrrun.dll", true},
    {"Microsoft.Update.Session", "wuapi.dll", true},
    {"qWbPost.WebPost", "qWbPost.dll", false},
    {"qDwnJob.JobDownload", "qDwnJob.dll", false},
    {"ChilkatZip2.Chilkatzip2", "Chilkatzip2.dll", false},
};

// Only these two errors lead to registration. Success, and any other creation error, skips the
// entry.
bool isNotRegistered(int number) {
  return number == err::kCannotCreateObject || number == err::kModuleNotFound;
}

// The creation error, 0 when the object could be created (and was released).
int tryCreate(Run& run, const std::string& progId) {
  try {
    run.os.components().createAndRelease(progId);
    return 0;
  } catch (const RuntimeError& e) {
    return e.number();
  }
}

void pause(Run& run, long ms) {
  try {
    run.os.clock().sleepMs(ms);
  } catch (const RuntimeError&) {
  }
}

}  // namespace

// Trailing separators are stripped before the search. For example, "C:\Windows\system32\" becomes
// "C:\Windows\system32" and gives "C:\Windows". A bare drive parent "C:" gets its backslash back,
// giving "C:\".
std::string ParentFolderName(const std::string& path) {
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  const size_t sep = p.find_last_of("\\/");
  if (sep == std::string::npos) return "";
  std::string parent = p.substr(0, sep);
  if (parent.size() == 2 && parent[1] == ':') parent += '\\';
  return parent;
}

void RegisteDLL(Run& run) {
  std::string systemDirectory;
  try {
    systemDirectory = run.os.system().systemDirectory();
  } catch (const RuntimeError&) {
  }
  // Clearing the directory makes `windows` empty, so this case is logged and ends in CloseAll like
  // a missing folder.
  if (systemDirectory.size() >= kSystemDirectoryBuffer) systemDirectory.clear();
  const std::string windows = ParentFolderName(systemDirectory);
  bool windowsExists = false;
  try {
    windowsExists = !windows.empty() && run.os.files().folderExists(windows);
  } catch (const RuntimeError&) {
  }
  if (!windowsExists) {
    WriteLog(run, kModule, kProcedure, "ERROR", "Could not retrieve Windows path.");
    CloseAll(run);
  }
  const std::string systemFolder = windows.back() == '\\' ? windows : windows + "\\System32\\";

  for (const Needed& c : kNeeded) {
    if (!isNotRegistered(tryCreate(run, c.progId))) continue;
    const std::string dll = (c.systemFolder ? systemFolder : run.settings.InstallationPath) + c.dll;
    try {
      // Not waited for: the pause below is its time.
      run.os.processes().start("regsvr32.exe", "-s \"" + dll + "\"", true);
    } catch (const RuntimeError&) {
    }
    pause(run, 1000);
    // After registration, any creation error at all, not just the two "not registered" ones, ends
    // the run.
    if (tryCreate(run, c.progId) != 0) {
      WriteLog(run, kModule, kProcedure, "ERROR", "Could Not Register.", dll);
      CloseAll(run);
    }
  }
  pause(run, 1000);
  WriteLog(run, kModule, kProcedure, "INFO", "DLL check completed Successfully.");
}

}  // namespace zv
