/*
 * Parses scenario text into sections of steps and picks the section a start plays. parse reads
 * line by line and keeps a 1-based line number, which every error names through fail. fail throws
 * ScenarioError prefixed with the scenario's origin. load reads a host file into parse, and find
 * prefers a section numbered for the start over the unnumbered one.
 */
#include "scenario.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/text.h"

namespace sim {

namespace {

std::string trimmed(const std::string& s) {
  // Carriage returns are trimmed along with blanks and tabs, so CRLF files parse like LF files.
  const size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

}  // namespace

Scenario Scenario::load(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  // An unreadable file yields an empty scenario, not an error, so every start then plays its
  // defaults.
  if (!in) {
    Scenario empty;
    empty.origin_ = hostPath;
    return empty;
  }
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str(), hostPath);
}

Scenario Scenario::parse(const std::string& text, const std::string& origin) {
  Scenario s;
  s.origin_ = origin;
  std::istringstream lines(text);
  std::string raw;
  int number = 0;
  while (std::getline(lines, raw)) {
    ++number;
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // fail throws, so no code below ever sees a malformed section line.
      if (line.back() != ']') s.fail(number, "a section line ends with ']'");
      const std::string inside = trimmed(line.substr(1, line.size() - 2));
      Section section;
      section.line = number;
      const size_t blank = inside.find_first_of(" \t");
      // The name runs to the first blank and is lowercased, so "[Prekb 2]" gives "prekb" and
      // matches the kind that main passes in.
      section.name = zv::toLower(inside.substr(0, blank));
      if (section.name.empty()) s.fail(number, "a section needs a name");
      if (blank != std::string::npos) {
        const std::string count = trimmed(inside.substr(blank));
        char* end = nullptr;
        const long n = std::strtol(count.c_str(), &end, 10);
        // The whole remainder must be a number from 1 to 1000000: "2x" leaves end on 'x' and is
        // refused, and so is "0".
        if (count.empty() || *end != '\0' || n < 1 || n > 1000000) {
          s.fail(number, "'" + count + "' is not a start number (1, 2, ...)");
        }
        // A section without a number keeps start 0, which find treats as applying to every start.
        section.start = static_cast<int>(n);
      }
      // Duplicates are refused only for the same name and number, so [deployment] and [deployment
      // 1] may both appear.
      for (const Section& other : s.sections_) {
        if (other.name == section.name && other.start == section.start) {
          s.fail(number,
                 "section [" + inside + "] already given on line " + std::to_string(other.line));
        }
      }
      s.sections_.push_back(section);
      continue;
    }
    if (s.sections_.empty()) s.fail(number, "a step before the first [section]");
    Step step;
    step.line = number;
    // Only the first '=' splits the line, so "failure = ... Exit code = 0x80240022" keeps the
    // second '=' in the value.
    const size_t equals = line.find('=');
    step.name = zv::toLower(trimmed(line.substr(0, equals)));
    if (equals != std::string::npos) {
      // A line without '=' such as "install" keeps hasValue false and an empty value, which lets
      // checks tell "x" apart from "x =".
      step.hasValue = true;
      step.value = trimmed(line.substr(equals + 1));
    }
    if (step.name.empty()) s.fail(number, "a step needs a name before '='");
    s.sections_.back().steps.push_back(step);
  }
  return s;
}

const Section* Scenario::find(const std::string& kind, int start) const {
  const Section* every = nullptr;
  for (const Section& section : sections_) {
    if (section.name != kind) continue;
    // An exact number wins at once; otherwise the unnumbered section of the kind is returned, or
    // nullptr when there is none.
    if (section.start == start) return &section;
    if (section.start == 0) every = &section;
  }
  return every;
}

void Scenario::fail(int line, const std::string& message) const {
  throw ScenarioError("engine-sim: " + origin_ + " line " + std::to_string(line) + ": " + message);
}

}  // namespace sim
