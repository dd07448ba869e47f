#include <exception>
#include <string>

#include "engine/engine_interface.h"
#include "engine/instance_checks.h"
#include "engine/process_launch.h"
#include "engine/wu_log_scan.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "run/probes.h"
#include "run/readers.h"
#include "run/working_folders.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModReboot";
constexpr char kProcedure[] = "WaitToKillOperation";
constexpr int kCachePushPolls = 200;
constexpr int64_t kPollMs = 10000;
constexpr size_t kRecordBuffer = 1 << 16;

// Both times of the failure file: literal "/" and ":" whatever the locale.
std::string failureFileTime(const DateTime& t) {
  return FormatDate(t, "mm\\/dd\\/yyyy hh\\:nn\\:ss AM/PM");
}

std::string enginePath(const Run& run) {
  return run.settings.InstallationPath + engine::kEngineRelativePath;
}

void restartEngine(Run& run) {
  subCheckInstance(run);
  run.state.WindowRemainingMs = -1;
  ShellAndWait(run, enginePath(run), engine::kRestartParameters);
}

// The failure file stays open while the Windows Update log is copied; records reach it in
// blocks, and a block that cannot be written is dropped.
class FailureFile {
 public:
  FailureFile(Run& run, std::string path) : files_(run.os.files()), path_(std::move(path)) {}
  ~FailureFile() { flush(); }
  FailureFile(const FailureFile&) = delete;
  FailureFile& operator=(const FailureFile&) = delete;

  void create(const std::string& firstLines) { files_.writeText(path_, firstLines); }
  void writeLine(const std::string& line) {
    pending_ += line;
    pending_ += "\r\n";
    if (pending_.size() >= kRecordBuffer) flush();
  }
  void flush() {
    if (pending_.empty()) return;
    try {
      files_.appendText(path_, pending_);
    } catch (const RuntimeError&) {
    }
    pending_.clear();
  }

 private:
  Files& files_;
  std::string path_;
  std::string pending_;
};

void recordTimeoutFailure(Run& run) {
  subCheckInstance(run);
  const DateTime timedOut = run.os.clock().now();
  // An engine that never wrote its search start leaves the period to begin with the run, so
  // the time-out is still reported.
  const std::string searchText = ReadSchTime(run, engine::kSearchStartKey);
  const DateTime searchStart = IsDate(searchText) ? CDate(searchText) : run.state.RunStartTime;

  FailureFile file(run, run.os.programFolder() + "\\wppatchfail_Y_" + run.settings.RegID +
                            engine::kFailureResultTag + run.state.RunStartDigits + ".txt");
  file.create("[scandatetime]=" + failureFileTime(searchStart) +
              "\r\n[regid]=" + run.settings.RegID + "\r\n");
  run.os.clock().sleepMs(kPollMs);
  ScanWindowsLog(run, "", searchStart, timedOut,
                 [&file](const std::string& record) { file.writeLine(record); });
  if (toUpper(run.state.RunCommand) == "DIRUZI") {
    file.writeLine("[scanenddatetime]=" + failureFileTime(timedOut));
    file.writeLine("[Hexcode]=" + run.state.HexCode);
    file.writeLine("[IsTimeout]=1");
  }
  file.flush();
  CleanLeftoverDataFiles(run);
}

// The last line of the engine log; false when the log has none.
bool lastLine(Run& run, const std::string& log, std::string& line) {
  bool any = false;
  run.os.files().forEachLine(log, [&](const std::string& l) {
    line = l;
    any = true;
    return true;
  });
  return any;
}

bool stillRunning(Run& run, const ProcessHandle& engine) {
  return run.os.processes().wait(engine, 0) == wait::kTimeout;
}

}  // namespace

void WaitToKillOperation(Run& run, const ProcessHandle& engine) {
  try {
    const std::string log =
        engine::engineLogPath(run.settings.InstallationPath, run.settings.RegID);
    if (!run.os.files().fileExists(log)) {
      WriteLog(run, kModule, kProcedure, "INFO", "Log not found");
      return;
    }
    const NoCaseSearcher cachePushed(engine::kMarkerCachePushed);
    const NoCaseSearcher searching(engine::kMarkerSearcher);
    int cachePushPolls = 0;
    while (true) {
      std::string line;
      if (lastLine(run, log, line)) {
        if (cachePushed.foundIn(line)) {
          if (++cachePushPolls >= kCachePushPolls) {
            restartEngine(run);
            return;
          }
        } else if (searching.foundIn(line)) {
          if (run.state.AssessmentActive) {
            recordTimeoutFailure(run);
            return;
          }
        } else if (!run.state.AssessmentActive) {
          restartEngine(run);
          return;
        } else if (!fncDwnRunning(run, engine::kEngineImage)) {
          return;
        }
      }
      // Nothing is left to watch once the engine has ended, whatever its log last said.
      if (!stillRunning(run, engine)) return;
      run.os.clock().sleepMs(kPollMs);
    }
  } catch (const RuntimeError& e) {
    WriteLog(run, kModule, kProcedure, "EREOR", e.description(), std::to_string(e.number()));
  } catch (const std::exception& e) {
    WriteLog(run, kModule, kProcedure, "EREOR", e.what(), std::to_string(err::kInvalidCall));
  }
}

}  // namespace zv
