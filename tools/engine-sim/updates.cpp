/*
 * Builds the update catalog from the scenario's [updates] sections and turns it into the data
 * lines of PatchScan.txt. Each update line is a ';'-separated list of name=value attributes, which
 * readUpdate stores in numbered fields, either through kFieldOf by name or directly as f0 to f99.
 * Record and header lines are kept raw. assessmentRecords then joins the catalog with SimState: it
 * leaves out updates installed for good, sets three flag fields for updates awaiting a reboot,
 * numbers the rest, joins each update's fields with "#@@#", and appends the raw records.
 */
#include "updates.h"

#include <cstdlib>

#include "util/text.h"

namespace sim {

namespace {

// Both the largest field count and one past the largest field number.
constexpr int kMaxFields = 100;
// Where each named attribute of an update goes in its data line.
const std::map<std::string, int> kFieldOf = {
    {"title", 1},    {"severity", 3}, {"id", 6},        {"class", 9},
    {"product", 10}, {"kb", 15},      {"released", 17},
};
constexpr int kInstalledField = 7;
constexpr int kRebootField = 19;
constexpr int kAwaitingRebootField = 26;

// Accepts only plain decimal text from 0 to 100: "", "12a" and "-1" fail. The f-number branch
// further requires a value below 100.
bool parseCount(const std::string& text, int& out) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < 0 || n > kMaxFields) return false;
  out = static_cast<int>(n);
  return true;
}

// Field 0 is left empty so assessmentRecords numbers the update; severity defaults to Important
// and the three flag fields to 0. An attribute written later in the line overrides an earlier one
// for the same field, so "severity=Low; f3=Critical" gives Critical.
Update readUpdate(const Scenario& scenario, const Step& step) {
  Update u;
  u.line = step.line;
  u.fields[0] = "";  // the sequence number, filled in when written
  u.fields[3] = "Important";
  u.fields[kInstalledField] = "0";
  u.fields[kRebootField] = "0";
  u.fields[kAwaitingRebootField] = "0";
  for (const std::string& part : zv::split(step.value, ";")) {
    const std::string item = zv::trimBlanks(part);
    // Empty items are skipped, so a trailing ';' is harmless.
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    if (equals == std::string::npos) scenario.fail(step.line, "'" + item + "' is not name=value");
    const std::string name = zv::toLower(zv::trimBlanks(item.substr(0, equals)));
    const std::string value = zv::trimBlanks(item.substr(equals + 1));
    int field = 0;
    if (name == "reboot") {
      const std::string v = zv::toLower(value);
      if (v != "yes" && v != "no" && v != "1" && v != "0") {
        scenario.fail(step.line, "reboot is yes or no, not '" + value + "'");
      }
      // Sets both needsReboot, which install uses, and field 19, which PatchScan.txt carries.
      u.needsReboot = v == "yes" || v == "1";
      u.fields[kRebootField] = u.needsReboot ? "1" : "0";
    } else if (name == "fields") {
      // fieldCount limits which fields are written: with fields=10, kb (15) and released (17) are
      // dropped without any error.
      if (!parseCount(value, u.fieldCount)) {
        scenario.fail(step.line, "fields is a count of 0 to 100, not '" + value + "'");
      }
    } else if (kFieldOf.count(name) != 0) {
      u.fields[kFieldOf.at(name)] = value;
      if (name == "id") u.id = value;
    } else if (name.size() > 1 && name[0] == 'f' && parseCount(name.substr(1), field) &&
               field < kMaxFields) {
      u.fields[field] = value;
    } else {
      scenario.fail(step.line, "unknown update attribute '" + name +
                                   "' (id, kb, class, product, released, reboot, title, "
                                   "severity, fields, f0 ... f99)");
    }
  }
  // The id is required because install and SimState look updates up by it.
  if (u.id.empty()) scenario.fail(step.line, "an update needs id=...");
  return u;
}

}  // namespace

// Matches ids without regard to case and returns the first match.
const Update* UpdateCatalog::find(const std::string& id) const {
  for (const Update& u : updates) {
    if (zv::equalsNoCase(u.id, id)) return &u;
  }
  return nullptr;
}

UpdateCatalog readCatalog(const Scenario& scenario) {
  UpdateCatalog catalog;
  for (const Section& section : scenario.sections()) {
    if (section.name != "updates") continue;
    // Several [updates] sections are all read, in scenario order, but none may carry a start
    // number.
    if (section.start != 0) scenario.fail(section.line, "[updates] takes no start number");
    for (const Step& step : section.steps) {
      if (step.name == "update") {
        Update u = readUpdate(scenario, step);
        // Because find ignores case, "KB1" and "kb1" count as the same update.
        if (catalog.find(u.id) != nullptr) {
          scenario.fail(step.line, "update " + u.id + " is given twice");
        }
        catalog.updates.push_back(std::move(u));
      } else if (step.name == "record") {
        catalog.records.push_back(step.value);
      } else if (step.name == "header") {
        // A third header line fails, since doPatchScan uses at most two.
        if (catalog.headers.size() == 2) scenario.fail(step.line, "PatchScan.txt has two headers");
        catalog.headers.push_back(step.value);
      } else {
        scenario.fail(
            step.line,
            "[updates] holds update = ..., record = ... and header = ..., not '" + step.name + "'");
      }
    }
  }
  return catalog;
}

std::vector<std::string> assessmentRecords(const UpdateCatalog& catalog, const SimState& state) {
  std::vector<std::string> records;
  // Only updates actually written are numbered, so with three updates and the middle one Done, the
  // others get 1 and 2. An update that sets f0 keeps that value and does not advance the sequence.
  int sequence = 0;
  for (const Update& u : catalog.updates) {
    const SimState::Installed installed = state.installed(u.id);
    if (installed == SimState::Installed::Done) continue;
    // Works on a copy, so the catalog keeps its own fields unchanged.
    std::map<int, std::string> fields = u.fields;
    if (fields[0].empty()) fields[0] = std::to_string(++sequence);
    if (installed == SimState::Installed::AwaitingReboot) {
      fields[kInstalledField] = "1";
      fields[kRebootField] = "1";
      fields[kAwaitingRebootField] = "1";
    }
    // Fields not given stay empty, so a default update gives 27 fields with 26 separators, and
    // fields=0 gives an empty line.
    std::vector<std::string> parts(static_cast<size_t>(u.fieldCount));
    for (const auto& [number, value] : fields) {
      if (number < u.fieldCount) parts[static_cast<size_t>(number)] = value;
    }
    records.push_back(zv::join(parts, "#@@#"));
  }
  // Raw records are appended whatever the installed state.
  records.insert(records.end(), catalog.records.begin(), catalog.records.end());
  return records;
}

}  // namespace sim
