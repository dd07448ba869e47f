#pragma once
// Scripted faults per path, read from <root>/faults.txt.
//
//   # comment
//   <path>  <step> [<step> ...]
//
// Requests to <path> (the path without its query, letters in any case; "*" for every path that
// has no line of its own) take the steps in order, one step per request; once the steps are used
// up the last one keeps applying. A step is "ok" or options joined by ",", optionally with a
// repeat count "N*" in front:
//   status=N    answer with that status (a non-2xx answer carries a short text, not the file)
//   delay=MS    wait that long before answering
//   drop        close the connection without answering
//   cut=N       announce the whole body but send only its first N bytes, then close
//   stall=MS    send the first half of the body, wait that long, then the rest
//   body=TEXT   answer TEXT instead of the file (%XX escapes: body=%200%20 is " 0 ")
// "2*status=500 ok" fails the first two requests and answers every later one normally.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dcsim {

struct FaultStep {
  std::string text;  // as written, for the request log
  int status = 0;    // 0: the normal status
  int delayMs = 0;
  bool drop = false;
  long cut = -1;  // -1: the whole body
  int stallMs = 0;
  std::optional<std::string> body;
};

struct FaultLine {
  std::string path;
  std::vector<FaultStep> steps;  // repeats already expanded; never empty
};

// Parses a fault file's text. On a bad line returns false with "line N: what" in `error`.
bool parseFaultScript(const std::string& text, std::vector<FaultLine>& lines, std::string& error);

// The script as it stands on disk plus how many requests each path has taken. The file is read
// again on every request so a test can change it while the simulator runs; a changed file starts
// every sequence from its first step.
class FaultScript {
 public:
  explicit FaultScript(std::string file);

  // Reads and checks the file; a missing file is no faults.
  bool load(std::string& error);

  // The step for the next request to `path`; an empty step when no line applies.
  FaultStep next(const std::string& path, std::string& error);

 private:
  std::string file_;
  std::mutex mutex_;
  std::string text_;
  std::vector<FaultLine> lines_;
  std::map<std::string, size_t> taken_;
};

}  // namespace dcsim
