/*
 * Keeps engine-sim's memory between starts in a small text file: a [starts] section of kind=count
 * lines and an [installed] section of update id=reboot or done lines. load parses the file into
 * two maps and keeps the Files object and path. save writes both maps back to that same path and
 * creates its folder if needed. The other methods change only the in-memory maps, so a caller must
 * save after any change it wants a later start to see.
 */
#include "sim_state.h"

#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

constexpr char kStarts[] = "[starts]";
constexpr char kInstalled[] = "[installed]";
constexpr char kAwaitingReboot[] = "reboot";
constexpr char kDone[] = "done";

}  // namespace

// A missing file gives empty maps. Lines before the first section header and lines without "=" are
// skipped, and lines in any other section are ignored.
SimState SimState::load(zv::Files& files, const std::string& windowsPath) {
  SimState state;
  state.files_ = &files;
  state.path_ = windowsPath;
  std::istringstream in(files.fileExists(windowsPath) ? files.readAll(windowsPath) : "");
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    // Drops the CR of a CRLF line, so keys and values compare as the bare words.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (section == kStarts) {
      // atoi reads a count that is not a number as 0.
      state.starts_[key] = std::atoi(value.c_str());
    } else if (section == kInstalled) {
      // Any value other than "reboot" reads as Done, so an unknown word counts as installed for
      // good.
      state.installed_[key] =
          value == kAwaitingReboot ? Installed::AwaitingReboot : Installed::Done;
    }
  }
  return state;
}

void SimState::save() const {
  std::ostringstream out;
  out << kStarts << "\n";
  for (const auto& [kind, count] : starts_) out << kind << "=" << count << "\n";
  out << kInstalled << "\n";
  for (const auto& [id, how] : installed_) {
    out << id << "=" << (how == Installed::AwaitingReboot ? kAwaitingReboot : kDone) << "\n";
  }
  // save relies on files_ and path_ having been set by load. Only the part before the last
  // backslash is treated as a folder, so a path with no backslash is written without creating any
  // folder.
  const size_t slash = path_.find_last_of('\\');
  if (slash != std::string::npos && !files_->folderExists(path_.substr(0, slash))) {
    files_->createFolderTree(path_.substr(0, slash));
  }
  files_->writeText(path_, out.str());
}

// The new count lives only in memory until save is called.
int SimState::countStart(const std::string& kind) { return ++starts_[kind]; }

SimState::Installed SimState::installed(const std::string& updateId) const {
  const auto it = installed_.find(updateId);
  return it == installed_.end() ? Installed::No : it->second;
}

void SimState::markInstalled(const std::string& updateId, bool awaitingReboot) {
  installed_[updateId] = awaitingReboot ? Installed::AwaitingReboot : Installed::Done;
}

// Entries are set to Done, not removed, so these updates stay out of later PatchScan.txt files.
void SimState::clearPendingReboots() {
  for (auto& entry : installed_) entry.second = Installed::Done;
}

}  // namespace sim
