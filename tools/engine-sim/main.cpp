// engine-sim: a patch engine for demos and end-to-end tests. Installed into a machine as
// DIRUzi.exe (or as the prerequisite fix tool ZIRUze.exe, or as a fix tool of the patch doctor),
// it does on each start what the machine's scenario file says.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_interface.h"
#include "platform/platform.h"
#include "run/readers.h"
#include "scenario.h"
#include "sim_state.h"
#include "steps.h"
#include "updates.h"
#include "util/errors.h"
#include "util/text.h"

namespace {

namespace ei = zv::engine;

// In the machine, where the tests and the demo put them.
constexpr char kScenarioPath[] = "C:\\engine-sim\\scenario.txt";
// Start counts and installed updates persist here between starts; deleting it restarts every
// numbering from 1.
constexpr char kStatePath[] = "C:\\engine-sim\\state.txt";
constexpr char kFixToolImage[] = "ZIRUze.exe";

// What a start plays when the scenario has no section for it.
struct DefaultScript {
  const char* kind;
  const char* text;
};
// Each entry names one kind of start and the script it plays when the scenario has no section for
// it; kinds() and the help text are both built from this table.
const DefaultScript kDefaults[] = {
    {"assessment",
     "searchstart\nlog = Searcher. Searching for missing updates\npatchscan\nscanfile\n"
     "timetaken\nlog = Assessment completed\n"},
    {"deployment", "log = Deployment started\ninstall\nlog = Deployment completed\n"},
    {"restart", "log = Engine restarted without a job\n"},
    {"prekb", "log = Prerequisite KB fix run\n"},
    {"fixtool", "log = Fix tool {image} ran\n"},
};

// The step list comes from the stepKinds registry, so the help always names the steps that
// findStep can perform.
std::string usage() {
  std::string text =
      "usage: DIRUzi.exe [JOB FILE]          (engine-sim installed into a machine)\n"
      "       ZIRUze.exe PREKB               (installed as the prerequisite fix tool)\n"
      "       NAME.exe                       (served as a fix tool: 80240022.exe, HexGeneric.exe)\n"
      "       engine-sim --check SCENARIO    check a scenario file and exit\n"
      "       engine-sim --help\n"
      "\n"
      "engine-sim plays the patch engine DIRUzi.exe inside an emulated machine. Copy it into\n"
      "the machine as <InstallationPath>BaseComponents\\PatchManagement\\DIRUzi.exe. It finds\n"
      "its machine as ZOVOdav does (ZOVODAV_MACHINE, else the drive_<x> folder it lies in),\n"
      "the agent's InstallationPath and RegID in the machine's registry, and on each start\n"
      "does what the machine's C:\\engine-sim\\scenario.txt says (on the host:\n"
      "<machine>/drive_c/engine-sim/scenario.txt). It remembers start counts and installed\n"
      "updates in C:\\engine-sim\\state.txt (delete it to start afresh).\n"
      "\n"
      "Kinds of start:\n"
      "  deployment   a parameter text (the job file's Windows path, blanks allowed)\n"
      "  restart      no parameters while SchPatch.ini says SchTime/PatchMode=Deployment\n"
      "               (the watchdog restarting a stuck deployment)\n"
      "  assessment   no parameters otherwise (the parameter text \" \")\n"
      "  fixtool      any start under another NAME.exe: a fix tool the program fetched from\n"
      "               the gateway or the download site (it must be over 100000 bytes,\n"
      "               which engine-sim is) and runs before deleting it\n"
      "  prekb        any start as ZIRUze.exe, copied into the program folder beside\n"
      "               ZOVOdav.exe (the program passes \" PREKB\")\n"
      "\n"
      "Scenario file: lines of a plain text file; '#' or ';' starts a comment line.\n"
      "  [updates]            the updates the machine is missing, for PatchScan.txt:\n"
      "    update = id=ID; kb=KB123; class=Security Updates; product=Windows 10;\n"
      "             released=1/9/2026; reboot=yes; title=...; severity=...; fields=N; fNN=...\n"
      "        one data line of N fields (27 unless fields= says otherwise) joined by #@@#:\n"
      "        0 sequence, 1 title, 3 severity, 6 id, 7 installed (0), 9 class, 10 product,\n"
      "        15 kb, 17 released, 19 needs a reboot (1/0), 26 awaiting reboot (0); fNN=...\n"
      "        sets field NN. Once a deployment installed it, it is left out, or, when it\n"
      "        needs a reboot, written with fields 7, 19 and 26 \"1\" until reboot = clear.\n"
      "    record = RAW LINE     a data line written as given, after the updates\n"
      "    header = LINE         one of the two header lines (defaults: [scandatetime]=...,\n"
      "                          [regid]=...)\n"
      "  [KIND] or [KIND N]   the steps of every start of KIND, or of its N-th start only\n"
      "                       (N counts from 1 in the state file); KIND is assessment,\n"
      "                       deployment, restart, prekb or fixtool. The steps run in order:\n";
  for (const sim::StepKind& step : sim::stepKinds()) {
    text += "    " + std::string(step.usage) + "\n        " + step.help + "\n";
  }
  text +=
      "  In texts, {tab} is a tab, {now} the date-time, {regid} the RegID and {image} the\n"
      "  name engine-sim was started as.\n"
      "\n"
      "A start without a section of its kind plays its default script:\n";
  for (const DefaultScript& d : kDefaults) {
    text += "  [" + std::string(d.kind) + "]\n";
    // Each default script ends in a newline, so split yields a trailing empty piece, which is
    // skipped here.
    for (const std::string& line : zv::split(d.text, "\n")) {
      if (!line.empty()) text += "    " + line + "\n";
    }
  }
  text +=
      "\n"
      "Example: the first assessment finds two updates; the deployment installs them; the\n"
      "second assessment is stuck searching, leaving a Windows Update log behind.\n"
      "  [updates]\n"
      "  update = id=1f0e-aa; kb=5034441; class=Security Updates; product=Windows 10; "
      "released=1/9/2026\n"
      "  update = id=2c4d-bb; kb=5034122; class=Critical Updates; product=Windows 10; "
      "released=1/9/2026; reboot=yes\n"
      "  [assessment 1]\n"
      "  searchstart\n"
      "  log = Searcher. Searching for missing updates\n"
      "  patchscan\n"
      "  failure = 3/2/2026 10:01:00 AM WARNING: Exit code = 0x80240022\n"
      "  timetaken = 12\n"
      "  [deployment]\n"
      "  install\n"
      "  sleep = 30\n"
      "  log = Deployment completed\n"
      "  [assessment 2]\n"
      "  searchstart\n"
      "  wulog = Agent | FATAL: Search failed hr=0x8024402c\n"
      "  log = Searcher. Searching for missing updates\n"
      "  hang\n"
      "\n"
      "Example: the fix tool fails twice for KB4490628, then installs it.\n"
      "  [prekb 1]\n"
      "  installed = KB4474419\n"
      "  failed = KB4490628\n"
      "  [prekb 2]\n"
      "  sleep = 60\n"
      "  failed = KB4490628\n"
      "  [prekb 3]\n"
      "  installed = KB4490628\n"
      "\n"
      "A scenario that cannot be used ends every start with status 2 and names the line.\n";
  return text;
}

// These are the section names checkSteps accepts, so adding a row to kDefaults both allows a kind
// and gives it a default script.
std::vector<std::string> kinds() {
  std::vector<std::string> out;
  for (const DefaultScript& d : kDefaults) out.emplace_back(d.kind);
  return out;
}

// Validates the steps of every section, then reads the update catalog; either stage reports a bad
// line by throwing ScenarioError.
sim::UpdateCatalog checked(const sim::Scenario& scenario) {
  sim::checkSteps(scenario, kinds());
  return sim::readCatalog(scenario);
}

int checkCommand(const std::string& path) {
  // The probe is needed because Scenario::load returns an empty scenario for an unreadable file,
  // which would otherwise pass as "ok".
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    std::fprintf(stderr, "engine-sim: cannot read %s\n", path.c_str());
    return 2;
  }
  std::fclose(probe);
  try {
    checked(sim::Scenario::load(path));
  } catch (const sim::ScenarioError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  std::printf("%s: ok\n", path.c_str());
  return 0;
}

// Which start this is, from the parameter text and what the program left in SchPatch.ini.
std::string kindOf(zv::Run& run, const std::string& image, const std::string& parameters) {
  // The order matters: the fix tool image is tested first, and any other name that is not the
  // engine image is a fetched fix tool; only the engine itself looks at parameters and the ini
  // mode.
  if (zv::equalsNoCase(image, kFixToolImage)) return "prekb";
  if (!zv::equalsNoCase(image, ei::kEngineImage)) return "fixtool";
  if (!parameters.empty()) return "deployment";
  const std::string mode = zv::ReadSchTime(run, ei::kPatchModeKey);
  // The mode is trimmed and upper-cased first, so " deployment " also counts as a restart.
  return zv::toUpper(zv::trimBlanks(mode)) == "DEPLOYMENT" ? "restart" : "assessment";
}

int play(zv::Platform& platform, const std::string& parameters) {
  zv::Run run(platform);
  std::string installation =
      zv::trimBlanks(zv::GetString(run, zv::Hive::LocalMachine, zv::kAgentKey, "InstallationPath"));
  const std::string regId =
      zv::trimBlanks(zv::GetString(run, zv::Hive::LocalMachine, zv::kAgentKey, "RegID"));
  // Both values are needed: the installation path locates SchPatch.ini and the folders, and the
  // RegID names the engine log.
  if (installation.empty() || regId.empty()) {
    std::fputs("engine-sim: the agent is not installed in this machine\n", stderr);
    return 2;
  }
  // A trailing backslash is added so that folder names join directly, e.g. "C:\Agent" becomes
  // "C:\Agent\" before the patch folder is appended.
  if (installation.back() != '\\') installation += "\\";
  run.settings.InstallationPath = installation;
  run.settings.RegID = regId;
  run.state.SchPatchIniPath = installation + ei::kPatchManagementFolder + "SchPatch.ini";

  zv::Files& files = platform.files();
  const sim::Scenario scenario = sim::Scenario::parse(
      files.fileExists(kScenarioPath) ? files.readAll(kScenarioPath) : "", kScenarioPath);
  // The scenario is checked before the state file is touched, so a bad line ends the start with
  // status 2 and leaves the start counts unchanged.
  const sim::UpdateCatalog catalog = checked(scenario);
  sim::SimState state = sim::SimState::load(files, kStatePath);

  const std::string kind = kindOf(run, platform.imageName(), parameters);
  // The start is counted and saved before any step runs, so a start that hangs or exits early
  // still moves the next start on to the next number.
  const int number = state.countStart(kind);
  state.save();

  sim::Context context{run,
                       scenario,
                       catalog,
                       state,
                       kind,
                       platform.imageName(),
                       parameters,
                       run.os.clock().now(),
                       ei::engineLogPath(installation, regId),
                       installation + ei::kDataPostFolder,
                       "",
                       0};
  // defaults is declared outside the if because section may point into it while the steps run
  // below.
  sim::Scenario defaults;
  const sim::Section* section = scenario.find(kind, number);
  if (section == nullptr) {
    // The default is parsed as an unnumbered [kind] section, so find returns it for any start
    // number; every kind kindOf returns has a row in kDefaults, so section is not null after this.
    for (const DefaultScript& d : kDefaults) {
      if (kind == d.kind)
        defaults =
            sim::Scenario::parse("[" + kind + "]\n" + d.text, "the default " + kind + " script");
    }
    section = defaults.find(kind, number);
  }
  // Steps run in file order through the step registry; an ExitRequest thrown by a step ends the
  // loop and becomes the process status in main.
  for (const sim::Step& step : section->steps) sim::findStep(step.name)->perform(context, step);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is left out here; the image name is taken from it separately below.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Help and --check are handled before the image test, so both work under any file name.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "--check") {
    if (args.size() != 2) {
      std::fputs("usage: engine-sim --check SCENARIO\n", stderr);
      return 2;
    }
    return checkCommand(args[1]);
  }

  // The image is the name it was copied to.
  const std::string started = argv[0];
  // The text after the last '/' is the image; with no '/', npos + 1 wraps to 0 and the whole name
  // is kept.
  const std::string image = started.substr(started.find_last_of('/') + 1);
  // The case-insensitive ".exe" test refuses a start under the plain build name, which has no
  // machine to play in.
  if (!zv::endsWithNoCase(image, ".exe")) {
    std::fprintf(stderr,
                 "engine-sim: started as %s; copy it into a machine as %s, %s or a fix tool's "
                 "NAME.exe (see --help)\n",
                 image.c_str(), ei::kEngineImage, kFixToolImage);
    return 2;
  }
  std::string problem;
  const std::unique_ptr<zv::Platform> platform =
      zv::makePlatform(zv::PlatformOptions::fromArguments(argc, argv), problem);
  if (!platform) {
    std::fprintf(stderr, "engine-sim: %s\n", problem.c_str());
    return 2;
  }
  try {
    // The Windows parameter text was split into arguments; the job file's path may hold
    // blanks.
    return play(*platform, zv::trimBlanks(platform->commandLine()));
  } catch (const sim::ExitRequest& e) {
    // A step that ends the start deliberately supplies its own status code here instead of the 2
    // given to errors.
    return e.code;
  } catch (const sim::ScenarioError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (const zv::RuntimeError& e) {
    std::fprintf(stderr, "engine-sim: error %d: %s\n", e.number(), e.description().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine-sim: %s\n", e.what());
  }
  // Every caught error other than an ExitRequest ends with status 2, the status the help text
  // gives for an unusable scenario.
  return 2;
}
