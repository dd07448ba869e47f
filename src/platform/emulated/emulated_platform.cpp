/*
 * Builds every platform part for one machine folder and hands each out through the Platform
 * interface. The parts live in a Parts object that their lambdas tie back to the platform: errors
 * go into its lastError_, and paths go through its paths_. Members are built in declaration order.
 * The machine facts read machine.ini through machineProfiles, the registry needs facts.isWow64(),
 * and the services and components read the registry, so each comes after what it uses.
 */
#include "platform/emulated/emulated_platform.h"

#include <utility>

#include "platform/components/aes_config_cipher.h"
#include "platform/emulated/host_clock.h"
#include "platform/emulated/machine_components.h"
#include "platform/emulated/machine_facts.h"
#include "platform/emulated/machine_services.h"
#include "platform/emulated/process_table.h"
#include "platform/emulated/profile_files.h"
#include "platform/emulated/registry_store.h"
#include "util/errors.h"

namespace zv {

// The lambdas capture the platform by reference and the Parts by this; both outlive every member,
// since the platform owns the Parts. A null clock falls back to HostClock.
struct EmulatedPlatform::Parts {
  Parts(EmulatedPlatform& self, std::unique_ptr<Clock> c)
      : clock(c ? std::move(c) : std::make_unique<HostClock>()),
        files(self.paths_, [&self](int code) { self.setLastError(code); }),
        profiles([&self](const std::string& p) { return self.paths_.toHost(p); },
                 [&self](int code) { self.setLastError(code); }),
        // The machine's own file is read aside, so the program's last error stays its own.
        machineProfiles([&self](const std::string& p) { return self.paths_.toHost(p); },
                        [](int) {}),
        facts(machineProfiles, self.paths_.toWindows(self.paths_.machineRoot() + "/machine.ini")),
        registry(self.paths_.machineRoot() + "/registry.reg", facts.isWow64()),
        processes(
            self.paths_, [&self](int code) { self.setLastError(code); },
            [this] { return facts.wmiAvailable(); }),
        services(
            self.paths_.machineRoot() + "/machine.ini",
            [this](const std::string& name) { return serviceStartType(name); },
            [&self](int code) { self.setLastError(code); }),
        cipher(configKeyPath(self.paths_.machineRoot())),
        components(MachineComponentsSetup{
            registry, files, [&self](const std::string& p) { return self.paths_.toHost(p); },
            [&self] { return self.programFolder(); }, [this] { return facts.systemDirectory(); },
            [this] { return facts.windowsDirectory(); }, configKeyPath(self.paths_.machineRoot()),
            NetworkLimits{}, ZipLimits{}}) {}

  // The service's Start value; read by the manager itself, so the program's last error stays.
  std::optional<uint32_t> serviceStartType(const std::string& name) {
    RegKey key;
    RegValue value;
    // A missing key, a missing Start value, a type other than DWORD or a length other than four
    // bytes all give no value.
    if (registry.openKey(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\" + name, 0,
                         key) != reg::kSuccess ||
        registry.queryValue(key, "Start", value) != reg::kSuccess || value.type != reg::kDword ||
        value.data.size() != 4) {
      return std::nullopt;
    }
    uint32_t v = 0;
    // The DWORD is read little-endian from the last byte down: data 02 00 00 00 gives 2.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(value.data[i]);
    return v;
  }

  // Declaration order is construction order, and the initializer list relies on it: facts reads
  // machineProfiles, the registry reads facts, and services reaches the registry through
  // serviceStartType.
  std::unique_ptr<Clock> clock;
  EmulatedFiles files;
  ProfileFiles profiles;
  ProfileFiles machineProfiles;
  MachineFacts facts;
  RegistryStore registry;
  ProcessTable processes;
  MachineServices services;
  AesConfigCipher cipher;
  // Last: background downloads end before the parts they use.
  MachineComponents components;
};

EmulatedPlatform::EmulatedPlatform(const std::string& machineRoot, const std::string& exeHostPath,
                                   std::string commandLine, std::unique_ptr<Clock> clock)
    : paths_(machineRoot), exeHostPath_(exeHostPath), commandLine_(std::move(commandLine)) {
  // Built after the other members are initialised, so the paths and the command line that Parts
  // reads are already set.
  parts_ = std::make_unique<Parts>(*this, std::move(clock));
}

EmulatedPlatform::~EmulatedPlatform() = default;

Files& EmulatedPlatform::files() { return parts_->files; }
Registry& EmulatedPlatform::registry() { return parts_->registry; }
Profiles& EmulatedPlatform::profiles() { return parts_->profiles; }
Clock& EmulatedPlatform::clock() { return *parts_->clock; }
SystemInfo& EmulatedPlatform::system() { return parts_->facts; }
Processes& EmulatedPlatform::processes() { return parts_->processes; }
Services& EmulatedPlatform::services() { return parts_->services; }
ConfigCipher& EmulatedPlatform::configCipher() { return parts_->cipher; }
Components& EmulatedPlatform::components() { return parts_->components; }

// Maps the executable's host folder to a Windows path. An executable with no slash, or one at the
// host root, gives "/". A trailing backslash is dropped only when the result is longer than three
// characters, so "C:\\" keeps it and "C:\\agent\\" becomes "C:\\agent".
std::string EmulatedPlatform::programFolder() {
  const size_t slash = exeHostPath_.find_last_of('/');
  const std::string folder =
      slash == std::string::npos || slash == 0 ? std::string("/") : exeHostPath_.substr(0, slash);
  std::string win = paths_.toWindows(folder);
  if (win.size() > 3 && win.back() == '\\') win.pop_back();
  return win;
}

// The file name after the last slash of the host path, or the whole path when it has no slash.
std::string EmulatedPlatform::imageName() {
  const size_t slash = exeHostPath_.find_last_of('/');
  return slash == std::string::npos ? exeHostPath_ : exeHostPath_.substr(slash + 1);
}

std::string EmulatedPlatform::commandLine() { return commandLine_; }

ProgramVersion EmulatedPlatform::version() { return buildVersion(); }

// Returns the path unchanged when it maps to an existing file or folder. A path the map rejects
// sets the invalid-name code, and one that names nothing sets file-not-found; both return an empty
// string.
std::string EmulatedPlatform::shortPath(const std::string& path) {
  std::string host;
  try {
    host = paths_.toHost(path);
  } catch (const RuntimeError&) {
    setLastError(win32::kInvalidName);
    return "";
  }
  if (!hostIsFile(host) && !hostIsDir(host)) {
    setLastError(win32::kFileNotFound);
    return "";
  }
  return path;
}

}  // namespace zv
