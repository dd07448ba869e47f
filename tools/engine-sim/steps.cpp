/*
 * Implements each scenario step as a pair of functions: a check that rejects a value the step
 * cannot use, and a perform that acts on the simulated machine through one start's Context.
 * stepKinds ties every step name to its usage text, help text, check and perform in one static
 * table. findStep looks a name up in that table, and checkSteps walks every section except
 * [updates] and runs each step's check. The perform functions rely on their check having accepted
 * the value, so doAppend and doSchTime split at a separator without testing for it. Files are
 * written through the run's Files object, with folders made on demand and stamps taken from the
 * run's clock.
 */
#include "steps.h"

#include <cstdlib>

#include "engine/engine_interface.h"
#include "fix_tool_steps.h"
#include "platform/platform.h"
#include "run/readers.h"
#include "util/date_time.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace sim {

namespace {

namespace ei = zv::engine;

// Reads the simulated machine's clock, not the host's, so every stamp written here follows the
// time that clock reports.
zv::DateTime now(Context& c) { return c.run.os.clock().now(); }

std::string installationPath(Context& c) { return c.run.settings.InstallationPath; }

// Returns "" for a path without a backslash, and appendLine then creates no folder.
std::string parentOf(const std::string& windowsPath) {
  const size_t slash = windowsPath.find_last_of('\\');
  return slash == std::string::npos ? "" : windowsPath.substr(0, slash);
}

// "{tab}", "{now}", "{regid}" and "{image}" in a text; a scenario line cannot hold a tab of its
// own without it being lost to trimming.
std::string expand(Context& c, std::string text) {
  // The replacements run in this order, so a "{now}" inside the image name or the RegID would
  // itself be replaced.
  text = zv::replaceAll(text, "{tab}", "\t");
  text = zv::replaceAll(text, "{image}", c.image);
  text = zv::replaceAll(text, "{regid}", c.run.settings.RegID);
  return zv::replaceAll(text, "{now}", zv::formatGeneralDate(now(c)));
}

void appendLine(Context& c, const std::string& windowsPath, const std::string& line) {
  zv::Files& files = c.run.os.files();
  const std::string folder = parentOf(windowsPath);
  if (!folder.empty() && !files.folderExists(folder)) files.createFolderTree(folder);
  // Each line ends in CRLF, as Windows text files do.
  files.appendText(windowsPath, line + "\r\n");
}

void engineLog(Context& c, const std::string& text) {
  // Each engine-log line is the general date of now, a tab and the text.
  appendLine(c, c.engineLog, zv::formatGeneralDate(now(c)) + "\t" + text);
}

// "MM/DD/YYYY HH:NN:SS AM", as the engine stamps its files.
std::string fileStamp(const zv::DateTime& t) {
  return zv::FormatDate(t, "mm\\/dd\\/yyyy hh\\:nn\\:ss AM/PM");
}

// Two names built from this in the same step at the same clock reading come out the same;
// doFailure adds a counter for that case.
std::string fileDigits(Context& c) { return zv::formatDigits14(now(c)); }

std::string dataPostFolder(Context& c) { return installationPath(c) + ei::kDataPostFolder; }

std::string programFolder(Context& c) {
  std::string folder = installationPath(c) + ei::kPatchManagementFolder;
  // Removes the last character of the joined path; callers then add their own "\\" and file name.
  folder.pop_back();
  return folder;
}

// Fails when the separator is missing or the part before it is blank after trimming. The part
// after it may be empty, so "schtime = A=" splits into key "A" and value "". The fail call never
// returns, so substr never sees a missing separator.
void splitPair(const Scenario& s, const Step& step, char separator, const char* what,
               std::string& first, std::string& second) {
  const size_t at = step.value.find(separator);
  if (at == std::string::npos) s.fail(step.line, std::string(step.name) + " takes " + what);
  first = zv::trimBlanks(step.value.substr(0, at));
  second = zv::trimBlanks(step.value.substr(at + 1));
  if (first.empty()) s.fail(step.line, std::string(step.name) + " takes " + what);
}

// Accepts only a non-negative number that strtod reads to the end: "2.5" and "1e3" pass, while "",
// "-1" and "5s" fail.
bool isNumber(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && v >= 0;
}

// --- checks ---

void anyValue(const Scenario&, const Step&) {}

void noValue(const Scenario& s, const Step& step) {
  if (!step.value.empty()) s.fail(step.line, step.name + " takes no value");
}

void seconds(const Scenario& s, const Step& step) {
  if (!isNumber(step.value)) {
    s.fail(step.line, step.name + " takes a number of seconds, not '" + step.value + "'");
  }
}

// An empty value passes and later means code 0. Otherwise the value must be all digits read by
// strtol and lie in 0 to 255, so "256" and "3x" fail.
void exitCode(const Scenario& s, const Step& step) {
  char* end = nullptr;
  const long code = std::strtol(step.value.c_str(), &end, 10);
  if (!step.value.empty() && (*end != '\0' || code < 0 || code > 255)) {
    s.fail(step.line, "exit takes a code of 0 to 255, not '" + step.value + "'");
  }
}

void keyValue(const Scenario& s, const Step& step) {
  std::string key;
  std::string value;
  splitPair(s, step, '=', "KEY=VALUE", key, value);
}

void pathText(const Scenario& s, const Step& step) {
  std::string path;
  std::string text;
  splitPair(s, step, '|', "a Windows path, '|' and a line", path, text);
  // Only the start is checked: a drive letter, a colon and a backslash. "C:\\x.log" passes, while
  // "x.log" and "\\\\server\\share" fail.
  if (path.size() < 3 || !zv::isAsciiAlpha(path[0]) || path[1] != ':' || path[2] != '\\') {
    s.fail(step.line, "'" + path + "' is not a Windows path such as C:\\Windows\\x.log");
  }
}

void componentText(const Scenario& s, const Step& step) {
  std::string component;
  std::string text;
  splitPair(s, step, '|', "a component, '|' and a text", component, text);
}

// Compares the lower-cased value with each allowed word and builds the word list for the message
// as it goes. For patchscan = remove the message reads "patchscan takes nothing or delete, not
// 'remove'".
void oneOf(const Scenario& s, const Step& step, std::initializer_list<const char*> allowed) {
  std::string list;
  for (const char* a : allowed) {
    if (zv::toLower(step.value) == a) return;
    list += std::string(list.empty() ? "" : " or ") + (*a == '\0' ? "nothing" : a);
  }
  s.fail(step.line, step.name + " takes " + list + ", not '" + step.value + "'");
}

void patchscanValue(const Scenario& s, const Step& step) { oneOf(s, step, {"", "delete"}); }
void failureFolderValue(const Scenario& s, const Step& step) {
  oneOf(s, step, {"datapost", "program"});
}
// Only "clear" is accepted; a bare reboot with no value fails.
void rebootValue(const Scenario& s, const Step& step) { oneOf(s, step, {"clear"}); }
void timeTakenValue(const Scenario& s, const Step& step) {
  // Accepts an empty value, "elapsed" in any case, or a non-negative number.
  if (!step.value.empty() && zv::toLower(step.value) != "elapsed" && !isNumber(step.value)) {
    s.fail(step.line, "timetaken takes a number or elapsed, not '" + step.value + "'");
  }
}

// --- steps ---

void doLog(Context& c, const Step& step) { engineLog(c, expand(c, step.value)); }

void doSleep(Context& c, const Step& step) {
  // Seconds become whole milliseconds: 2.5 gives 2500. The check has already ruled out negative
  // and non-numeric values.
  c.run.os.clock().sleepMs(static_cast<int64_t>(std::strtod(step.value.c_str(), nullptr) * 1000));
}

// Never returns. It sleeps an hour at a time on the machine's clock.
void doHang(Context& c, const Step&) {
  // Until someone ends the process.
  while (true) c.run.os.clock().sleepMs(3600000);
}

// An empty value makes atoi return 0, the default exit code.
void doExit(Context&, const Step& step) { throw ExitRequest{std::atoi(step.value.c_str())}; }

void doSchTime(Context& c, const Step& step) {
  // The key ends at the first '=', so "schtime = A=b=c" writes key A with value "b=c". Only the
  // value is expanded.
  const size_t equals = step.value.find('=');
  zv::WriteSchTime(c.run, zv::trimBlanks(step.value.substr(0, equals)),
                   expand(c, zv::trimBlanks(step.value.substr(equals + 1))));
}

// The path ends at the first '|', so LINE may itself hold '|'. The path is not expanded.
void doAppend(Context& c, const Step& step) {
  const size_t bar = step.value.find('|');
  appendLine(c, zv::trimBlanks(step.value.substr(0, bar)),
             expand(c, zv::trimBlanks(step.value.substr(bar + 1))));
}

// The column header line is written only when the log does not exist yet. Each line after it is
// the ISO date, the time with ":000", fixed PID and TID values, the component and the expanded
// text.
void doWuLog(Context& c, const Step& step) {
  const std::string path = c.run.os.system().windowsDirectory() + "\\WindowsUpdate.log";
  if (!c.run.os.files().fileExists(path)) {
    appendLine(c, path, "Date\tTime\tPID\tTID\tComponent\tText");
  }
  const size_t bar = step.value.find('|');
  const zv::DateTime t = now(c);
  appendLine(c, path,
             zv::formatIsoDate(t) + "\t" + zv::FormatDate(t, "hh:nn:ss") + ":000\t 1180\t 1a2c\t" +
                 zv::trimBlanks(step.value.substr(0, bar)) + "\t" +
                 expand(c, zv::trimBlanks(step.value.substr(bar + 1))));
}

// An empty value or "now" in any case writes the current general date. Any other value is expanded
// and written with its original case.
void doSearchStart(Context& c, const Step& step) {
  const std::string value = zv::toLower(step.value);
  zv::WriteSchTime(
      c.run, ei::kSearchStartKey,
      value.empty() || value == "now" ? zv::formatGeneralDate(now(c)) : expand(c, step.value));
}

void doTimeTaken(Context& c, const Step& step) {
  std::string value = step.value;
  if (value.empty() || zv::toLower(value) == "elapsed") {
    // The elapsed value is the minutes between this start and now, from DateDiffMinutes: a start
    // at 10:00 and a step at 10:07 write "7".
    value = std::to_string(zv::DateDiffMinutes(c.started, now(c)));
  }
  zv::WriteSchTime(c.run, ei::kAssessmentTimeTakenKey, value);
}

void doPatchScan(Context& c, const Step& step) {
  zv::Files& files = c.run.os.files();
  const std::string folder = installationPath(c) + ei::kScanFolder;
  const std::string path = folder + ei::kAssessmentData;
  // Removes the file only if it exists; otherwise the step does nothing.
  if (zv::toLower(step.value) == "delete") {
    if (files.fileExists(path)) files.deleteFile(path);
    return;
  }
  // Headers from [updates] come first, and only the missing ones get defaults. With no header both
  // [scandatetime] (stamped now) and [regid] are added. With one header only [regid]= is added.
  // With two, none are added.
  std::vector<std::string> lines = c.catalog.headers;
  const char* defaults[] = {"[scandatetime]=", "[regid]="};
  for (size_t i = lines.size(); i < 2; ++i) {
    lines.push_back(defaults[i] + (i == 0 ? fileStamp(now(c)) : c.run.settings.RegID));
  }
  // Pending updates come first, then the raw record lines; the whole file is rewritten each time.
  for (const std::string& record : assessmentRecords(c.catalog, c.state)) lines.push_back(record);
  files.createFolderTree(folder);
  files.writeText(path, zv::joinCrLf(lines));
}

void doFailureFolder(Context& c, const Step& step) {
  // Any value other than "program" selects NDatapost; the check allows only those two. Clearing
  // failureFile makes the next failure line start a new file.
  c.failureFolder = zv::toLower(step.value) == "program" ? programFolder(c) : dataPostFolder(c);
  c.failureFile.clear();
}

// The first failure line after a start or after a failurefile step names a new file. The second
// file of a start gets "_2" before ".txt", so it differs even when made at the same clock reading.
// Both header lines are stamped with the start time, not with now.
void doFailure(Context& c, const Step& step) {
  if (c.failureFile.empty()) {
    ++c.failureFiles;
    c.failureFile = c.failureFolder + "\\wppatchfail_Y_" + c.run.settings.RegID +
                    ei::kFailureResultTag + fileDigits(c) +
                    (c.failureFiles > 1 ? "_" + std::to_string(c.failureFiles) : "") + ".txt";
    appendLine(c, c.failureFile, "[scandatetime]=" + fileStamp(c.started));
    appendLine(c, c.failureFile, "[regid]=" + c.run.settings.RegID);
  }
  appendLine(c, c.failureFile, expand(c, step.value));
}

// Uses appendLine, so a second scanfile at the same clock reading adds another [scandatetime] line
// to the same file.
void doScanFile(Context& c, const Step&) {
  appendLine(c,
             dataPostFolder(c) + "\\" + ei::kScanResultTag + "_Y_" + c.run.settings.RegID + "_" +
                 fileDigits(c) + ".txt",
             "[scandatetime]=" + fileStamp(c.started));
}

void doAssessmentResult(Context& c, const Step&) {
  appendLine(c,
             programFolder(c) + "\\wppatchassessment_Y_" + c.run.settings.RegID +
                 ei::kAssessmentResultTag + fileDigits(c) + ".txt",
             "[scandatetime]=" + fileStamp(c.started));
}

// The parameter text is taken as the job file path. A missing path or a missing file is only
// logged, and the step ends without failing the start.
void doInstall(Context& c, const Step&) {
  if (c.parameters.empty()) {
    engineLog(c, "No job file given; nothing to install");
    return;
  }
  if (!c.run.os.files().fileExists(c.parameters)) {
    engineLog(c, "Job file not found: " + c.parameters);
    return;
  }
  const std::string ids = zv::ReadIni(c.run, ei::kJobSection, ei::kJobUpdateIdsKey, c.parameters);
  engineLog(c, std::string("Job file read: ") + ei::kJobUpdateIdsKey + "=" + ids);
  int installed = 0;
  int asked = 0;
  // Blank ids and "0" are skipped without being counted. Ids not in the catalog are counted as
  // asked but are not installed. For "101, 0, 999" with only 101 in [updates], the log ends
  // "Installed 1 of 2 updates".
  for (const std::string& part : zv::split(ids, ",")) {
    const std::string id = zv::trimBlanks(part);
    if (id.empty() || id == "0") continue;
    ++asked;
    const Update* update = c.catalog.find(id);
    if (update == nullptr) {
      engineLog(c, "Update " + id + " is not applicable");
      continue;
    }
    engineLog(c, "Downloading update " + id);
    engineLog(c, std::string(ei::kMarkerCachePushed) + " : " + id);
    engineLog(c, "Installing update " + id);
    // Uses the catalog's spelling of the id, since find ignores case, so the key matches the one
    // assessmentRecords looks up. State is saved after each update, so updates already installed
    // stay remembered even if a later step hangs.
    c.state.markInstalled(update->id, update->needsReboot);
    c.state.save();
    ++installed;
    engineLog(c, "Installed update " + id + (update->needsReboot ? ", reboot required" : ""));
  }
  engineLog(c,
            "Installed " + std::to_string(installed) + " of " + std::to_string(asked) + " updates");
}

void doReboot(Context& c, const Step&) {
  // Every installed update becomes Done, and the state is saved at once.
  c.state.clearPendingReboots();
  c.state.save();
}

}  // namespace

// The table is built once, on the first call. Step names are matched exactly, and scenario step
// names arrive lower-case. The last four entries take their check and perform from
// fix_tool_steps.h.
const std::vector<StepKind>& stepKinds() {
  static const std::vector<StepKind> kinds = {
      {"log", "log = TEXT", "appends the date-time, a tab and TEXT to the engine log", anyValue,
       doLog},
      {"sleep", "sleep = SECONDS", "keeps running for that long (libfaketime speeds it up)",
       seconds, doSleep},
      {"hang", "hang", "keeps running until the process is ended", noValue, doHang},
      {"exit", "exit [= CODE]", "ends now with that exit code (0 when none)", exitCode, doExit},
      {"searchstart", "searchstart [= now | TEXT]",
       "writes SchTime/SearchStart to SchPatch.ini: now, or TEXT as given", anyValue,
       doSearchStart},
      {"timetaken", "timetaken [= elapsed | NUMBER]",
       "writes SchTime/AssessmentTimeTaken: minutes since the start, or NUMBER", timeTakenValue,
       doTimeTaken},
      {"schtime", "schtime = KEY=VALUE", "writes any key of section SchTime in SchPatch.ini",
       keyValue, doSchTime},
      {"patchscan", "patchscan [= delete]",
       "writes ScanFld\\PatchScan.txt from [updates] (installed ones left out, or flagged "
       "while they await a reboot); delete removes it",
       patchscanValue, doPatchScan},
      {"failurefile", "failurefile = datapost | program",
       "the next failure line starts a new failure file in NDatapost (the default) or in the "
       "program folder",
       failureFolderValue, doFailureFolder},
      {"failure", "failure = LINE",
       "appends LINE to this start's failure file wppatchfail_Y_<RegID>_patchfailure_<digits>"
       ".txt, made with its two header lines on first use",
       anyValue, doFailure},
      {"scanfile", "scanfile", "writes NDatapost\\wppatchscandatetime_Y_<RegID>_<digits>.txt",
       noValue, doScanFile},
      {"assessmentresult", "assessmentresult",
       "writes wppatchassessment_Y_<RegID>_patchassessment_<digits>.txt in the program folder",
       noValue, doAssessmentResult},
      {"install", "install",
       "reads includeupdateids of the job file given as parameter, logs download, cache-push "
       "and install lines for each listed update of [updates], and remembers it as installed",
       noValue, doInstall},
      {"reboot", "reboot = clear", "the machine restarted: no installed update awaits a reboot",
       rebootValue, doReboot},
      {"wulog", "wulog = COMPONENT | TEXT",
       "appends a line stamped now to the Windows folder's WindowsUpdate.log", componentText,
       doWuLog},
      {"append", "append = C:\\PATH | LINE", "appends LINE to any file of the machine", pathText,
       doAppend},
      // The prerequisite fix tool's bookkeeping in SchPatch.ini.
      {"installed", "installed = KB",
       "section KB of SchPatch.ini: InstallStatus=Success and LstFixRDate = now", checkKbName,
       doInstalled},
      {"failed", "failed = KB",
       "section KB: InstallStatus=Failed and LstFixRDate = now; KBINStall/FailAttempt + 1",
       checkKbName, doFailed},
      {"failattempt", "failattempt [= +N | N]",
       "KBINStall/FailAttempt of SchPatch.ini raised by N (1 when none) or set to N",
       checkFailAttempt, doFailAttempt},
      {"ini", "ini = SECTION | KEY=VALUE", "writes any key of any section of SchPatch.ini",
       checkIniKey, doIni},
  };
  return kinds;
}

// Linear search; returns nullptr for an unknown name.
const StepKind* findStep(const std::string& name) {
  for (const StepKind& kind : stepKinds()) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

// kinds lists the allowed section names other than updates, which is always allowed and is checked
// by readCatalog instead. The first unknown section, unknown step or bad value throws, so only one
// fault is reported. Section start numbers are not checked here.
void checkSteps(const Scenario& scenario, const std::vector<std::string>& kinds) {
  for (const Section& section : scenario.sections()) {
    if (section.name == "updates") continue;
    bool known = false;
    std::string list = "updates";
    for (const std::string& kind : kinds) {
      known = known || section.name == kind;
      list += ", " + kind;
    }
    if (!known) {
      scenario.fail(section.line, "unknown section [" + section.name + "] (known: " + list + ")");
    }
    for (const Step& step : section.steps) {
      const StepKind* kind = findStep(step.name);
      if (kind == nullptr) {
        scenario.fail(step.line, "unknown step '" + step.name + "' (engine-sim --help lists them)");
      }
      kind->check(scenario, step);
    }
  }
}

}  // namespace sim
