#include "sim_state.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

constexpr char kStarts[] = "[starts]";
constexpr char kInstalled[] = "[installed]";
constexpr char kAwaitingReboot[] = "reboot";
constexpr char kDone[] = "done";

}  // namespace

SimState SimState::load(const std::string& hostPath) {
  SimState state;
  state.path_ = hostPath;
  std::ifstream in(hostPath, std::ios::binary);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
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
      state.starts_[key] = std::atoi(value.c_str());
    } else if (section == kInstalled) {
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
  const std::string tmp = path_ + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) throw std::runtime_error("engine-sim: cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("engine-sim: cannot write " + path_);
  }
}

int SimState::countStart(const std::string& kind) { return ++starts_[kind]; }

SimState::Installed SimState::installed(const std::string& updateId) const {
  const auto it = installed_.find(updateId);
  return it == installed_.end() ? Installed::No : it->second;
}

void SimState::markInstalled(const std::string& updateId, bool awaitingReboot) {
  installed_[updateId] = awaitingReboot ? Installed::AwaitingReboot : Installed::Done;
}

void SimState::clearPendingReboots() {
  for (auto& entry : installed_) entry.second = Installed::Done;
}

}  // namespace sim
