#pragma once
// The scenario file: sections of steps that engine-sim performs in order, one per line.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

struct Step {
  std::string name;   // lower-case
  std::string value;  // trimmed; "" when the line has no "="
  bool hasValue = false;
  int line = 0;
};

struct Section {
  std::string name;  // lower-case kind, e.g. "assessment"
  int start = 0;     // 0: every start of the kind; N: only the N-th
  int line = 0;
  std::vector<Step> steps;
};

// A scenario that cannot be used; what() names the file, the line and the fault.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Scenario {
 public:
  // An absent file is the empty scenario: every start plays its default script.
  static Scenario load(const std::string& hostPath);
  static Scenario parse(const std::string& text, const std::string& origin);

  // The section for the `start`-th start of `kind`: "[kind start]" before "[kind]".
  const Section* find(const std::string& kind, int start) const;
  const std::vector<Section>& sections() const { return sections_; }
  const std::string& origin() const { return origin_; }

  // "engine-sim: <origin> line N: <message>".
  [[noreturn]] void fail(int line, const std::string& message) const;

 private:
  std::string origin_;
  std::vector<Section> sections_;
};

}  // namespace sim
