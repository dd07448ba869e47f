/*
 * Checks and performs the steps the fix tool plays. The check functions run over the parsed
 * scenario and report a bad value through Scenario::fail. The do functions run during a start and
 * write into the ini file whose path the run state holds. Each KB's status and last-run stamp go
 * under that KB's own section, and one FailAttempt count goes under the shared install section.
 */
#include "fix_tool_steps.h"

#include <string>

#include "platform/platform.h"
#include "run/readers.h"
#include "util/date_time.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace sim {

namespace {

constexpr char kInstallSection[] = "KBINStall";

void writeIni(Context& c, const std::string& section, const std::string& key,
              const std::string& value) {
  zv::WriteIni(c.run, section, key, value, c.run.state.SchPatchIniPath);
}

std::string readIni(Context& c, const std::string& section, const std::string& key) {
  return zv::ReadIni(c.run, section, key, c.run.state.SchPatchIniPath);
}

// The moment of the fix run, as the tool stamps it.
std::string fixStamp(Context& c) { return zv::formatRunStamp(c.run.os.clock().now()); }

void recordFixRun(Context& c, const std::string& kb, const char* status) {
  writeIni(c, kb, "InstallStatus", status);
  writeIni(c, kb, "LstFixRDate", fixStamp(c));
}

}  // namespace

void checkKbName(const Scenario& s, const Step& step) {
  // The value becomes an ini section name in recordFixRun, so an empty one, or one holding '[',
  // ']' or '=', is refused.
  if (step.value.empty() || step.value.find_first_of("[]=") != std::string::npos) {
    s.fail(step.line, step.name + " takes a KB name such as KB4474419, not '" + step.value + "'");
  }
}

void checkFailAttempt(const Scenario& s, const Step& step) {
  const std::string& v = step.value;
  // A leading '+' marks a relative count. An empty value is allowed, and doFailAttempt reads it as
  // +1.
  const std::string digits = !v.empty() && v[0] == '+' ? v.substr(1) : v;
  // At most four digits are accepted, which keeps the later std::stoi within int range.
  if (!v.empty() &&
      (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
       digits.size() > 4)) {
    s.fail(step.line, "failattempt takes +N or N, not '" + v + "'");
  }
}

void checkIniKey(const Scenario& s, const Step& step) {
  const size_t bar = step.value.find('|');
  // '=' is searched for only from the bar on, so in "A=B | K=V" the key is "K" and the value is
  // "V".
  const size_t equals = step.value.find('=', bar == std::string::npos ? 0 : bar);
  if (bar == std::string::npos || equals == std::string::npos ||
      zv::trimBlanks(step.value.substr(0, bar)).empty() ||
      zv::trimBlanks(step.value.substr(bar + 1, equals - bar - 1)).empty()) {
    s.fail(step.line, "ini takes SECTION | KEY=VALUE, not '" + step.value + "'");
  }
}

void doInstalled(Context& c, const Step& step) { recordFixRun(c, step.value, "Success"); }

void doFailed(Context& c, const Step& step) {
  recordFixRun(c, step.value, "Failed");
  // A failed run also adds one to the shared attempt count, as if a "failattempt = +1" step
  // followed.
  doFailAttempt(c, Step{"failattempt", "+1", true, step.line});
}

void doFailAttempt(Context& c, const Step& step) {
  const std::string& v = step.value;
  // The count is read back from the file each time, so several attempt steps in one start add up.
  const int current = static_cast<int>(zv::Val(readIni(c, kInstallSection, "FailAttempt")));
  int next = current + 1;
  // Over a stored 3, "+2" writes 5, "7" writes 7 and an empty value writes 4.
  if (!v.empty()) next = v[0] == '+' ? current + std::stoi(v.substr(1)) : std::stoi(v);
  writeIni(c, kInstallSection, "FailAttempt", std::to_string(next));
}

void doIni(Context& c, const Step& step) {
  const size_t bar = step.value.find('|');
  // This relies on checkIniKey having ensured a bar and a later '='; without them the substr
  // arithmetic below would split at the wrong place.
  const std::string rest = step.value.substr(bar + 1);
  const size_t equals = rest.find('=');
  writeIni(c, zv::trimBlanks(step.value.substr(0, bar)), zv::trimBlanks(rest.substr(0, equals)),
           zv::trimBlanks(rest.substr(equals + 1)));
}

}  // namespace sim
