/*
 * Lays out a new emulated machine under a host folder: drive_c and secrets folders, a Windows
 * folder tree, and machine.ini with the chosen architecture. It also writes a registry file
 * holding the agent's identity, Windows version keys and service start types, registers component
 * classes with empty marker DLLs, and adds the agent's configuration files. Files are written
 * through EmulatedFiles using Windows paths. A registry failure throws RuntimeError, which
 * createMachine turns into a false return and a message.
 */
#include "platform/emulated/machine_setup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/components/aes_config_cipher.h"
#include "platform/emulated/component_classes.h"
#include "platform/emulated/default_web_config.h"
#include "platform/emulated/file_layer.h"
#include "platform/emulated/paths.h"
#include "platform/emulated/profile_files.h"
#include "platform/emulated/registry_store.h"
#include "util/errors.h"

namespace zv {

namespace {

// Template for machine.ini. %ARCH% is replaced with the architecture option, [Services] names the
// same six services that get start types in the registry below, and [ServiceFaults] starts empty.
const char kMachineIni[] =
    "[System]\r\n"
    "Architecture=%ARCH%\r\n"
    "WindowsDirectory=C:\\Windows\r\n"
    "PlatformId=2\r\n"
    "MajorVersion=10\r\n"
    "MinorVersion=0\r\n"
    "ProductType=1\r\n"
    "ServicePackMajor=0\r\n"
    "VersionInfo=1\r\n"
    "\r\n"
    "[WMI]\r\n"
    "Available=1\r\n"
    "Caption=Microsoft Windows 10 Pro\r\n"
    "CSDVersion=\r\n"
    "ServicePackMajorVersion=0\r\n"
    "\r\n"
    "[Services]\r\n"
    "BITS=running\r\n"
    "CryptSvc=running\r\n"
    "EventLog=running\r\n"
    "msiserver=stopped\r\n"
    "TrustedInstaller=stopped\r\n"
    "wuauserv=running\r\n"
    "\r\n"
    "[ServiceFaults]\r\n";

// Creates the key if it is missing, then sets a string value; a failure of either step aborts
// creation with permission denied.
void setString(RegistryStore& reg, Hive hive, const std::string& key, uint32_t sam,
               const std::string& name, const std::string& value) {
  RegKey k;
  if (reg.createKey(hive, key, sam, k) != reg::kSuccess ||
      reg.setValue(k, name, RegValue::text(value)) != reg::kSuccess) {
    throw RuntimeError(err::kPermissionDenied);
  }
}

// Same as setString, for a DWORD value.
void setDword(RegistryStore& reg, Hive hive, const std::string& key, uint32_t sam,
              const std::string& name, uint32_t value) {
  RegKey k;
  if (reg.createKey(hive, key, sam, k) != reg::kSuccess ||
      reg.setValue(k, name, RegValue::dword(value)) != reg::kSuccess) {
    throw RuntimeError(err::kPermissionDenied);
  }
}

// Creates the key with no values, so that later opens of it succeed.
void ensureKey(RegistryStore& reg, Hive hive, const std::string& key, uint32_t sam) {
  RegKey k;
  if (reg.createKey(hive, key, sam, k) != reg::kSuccess) throw RuntimeError(err::kPermissionDenied);
}

}  // namespace

// False when the folder cannot be opened, a missing path included; true when it has no entries
// besides . and ..
bool isEmptyFolder(const std::string& hostPath) {
  DIR* d = ::opendir(hostPath.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

bool createMachine(const std::string& rootArg, const MachineOptions& options, std::string& error) {
  // Windows paths map onto absolute host folders only.
  const std::string root = std::filesystem::absolute(rootArg).lexically_normal().string();
  // An existing folder is reused; only other mkdir errors stop creation here.
  if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "cannot create " + root + ": " + std::strerror(errno);
    return false;
  }
  try {
    PathMap paths(root);
    int lastError = 0;
    auto setLastError = [&lastError](int code) { lastError = code; };
    EmulatedFiles files(paths, setLastError);
    ::mkdir((root + "/drive_c").c_str(), 0755);
    ::mkdir((root + "/secrets").c_str(), 0700);
    files.createFolderTree("C:\\Windows\\system32");
    files.createFolderTree("C:\\Windows\\Temp");

    std::string ini = kMachineIni;
    // This relies on the template holding %ARCH% exactly once; 6 is the placeholder's length.
    ini.replace(ini.find("%ARCH%"), 6, options.architecture);
    // root/machine.ini lies outside every drive folder, so toWindows gives it a Z: path.
    files.writeText(paths.toWindows(root + "/machine.ini"), ini);

    // Any architecture other than exactly "x64" is treated as 32-bit.
    const bool x64 = options.architecture == "x64";
    RegistryStore reg(root + "/registry.reg", x64);
    // Keys written with view64 land in the 64-bit view on x64 and in the default view otherwise.
    const uint32_t view64 = x64 ? reg::kWow64_64Key : 0;
    const std::string install = kDefaultInstallationPath;
    // As the 32-bit agent wrote it: through the program's own (32-bit) view.
    setString(reg, Hive::LocalMachine, "SOFTWARE\\VAZIDA", 0, "InstallationPath",
              install.substr(0, install.size() - 1));
    // The identity values go in unchanged through the same default view.
    setString(reg, Hive::LocalMachine, "SOFTWARE\\VAZIDA", 0, "regID", options.regId);
    setString(reg, Hive::LocalMachine, "SOFTWARE\\VAZIDA", 0, "SiteID", options.siteId);
    setString(reg, Hive::LocalMachine, "SOFTWARE\\VAZIDA", 0, "MemberID", options.memberId);
    setString(reg, Hive::LocalMachine, "SOFTWARE\\VAZIDA", 0, "Type", options.type);

    const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    // Version strings go into both views, 64-bit first; on x86 both passes use view 0 and write
    // the same key twice.
    for (uint32_t sam : {view64, 0U}) {
      setString(reg, Hive::LocalMachine, nt, sam, "ProductName", "Windows 10 Pro");
      setString(reg, Hive::LocalMachine, nt, sam, "CurrentVersion", "6.3");
      setString(reg, Hive::LocalMachine, nt, sam, "CurrentBuild", "19045");
    }
    // Keys that must exist but start empty.
    ensureKey(reg, Hive::LocalMachine,
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update", view64);
    ensureKey(reg, Hive::LocalMachine, "SOFTWARE\\Microsoft\\Security Center", view64);
    ensureKey(reg, Hive::LocalMachine, "SOFTWARE\\Microsoft\\Security Center", 0);
    ensureKey(reg, Hive::LocalMachine,
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", view64);
    // Start types as a fresh Windows 10 has them; the agent sets wuauserv's to automatic.
    const std::pair<const char*, uint32_t> startTypes[] = {
        {"BITS", 2},      {"CryptSvc", 2},         {"EventLog", 2},
        {"msiserver", 3}, {"TrustedInstaller", 3}, {"wuauserv", 3}};
    // Each service gets a Start DWORD under its own Services key in the default view.
    for (const auto& [service, start] : startTypes) {
      setDword(reg, Hive::LocalMachine,
               std::string("SYSTEM\\CurrentControlSet\\Services\\") + service, 0, "Start", start);
    }
    ensureKey(reg, Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies", 0);

    files.createFolderTree(install + "BaseComponents\\PatchManagement\\ApplicationLog");
    // Windows' and the agent's components, registered. The DLLs are markers: the code behind
    // each component is the program's own.
    for (const ComponentClass& c : componentClasses()) {
      // System components go into system32 and the agent's under the installation folder, with
      // c.dll appended to either.
      const std::string dll =
          (c.systemFolder ? std::string("C:\\Windows\\system32\\") : install) + c.dll;
      files.writeText(dll, "");
      if (registerComponentClass(reg, c, dll) != reg::kSuccess) {
        throw RuntimeError(err::kPermissionDenied);
      }
    }
    // A further empty marker in the program folder.
    files.writeText(std::string(kDefaultProgramFolder) + "\\QDowFile.dll", "");
    files.createFolderTree(install + "Configuration");
    // The proxy fields start empty, and the download addresses point at local ports.
    files.writeText(install + "VORNMobile.ini",
                    "[ProxySettings]\r\n"
                    "ProxyIP=\r\n"
                    "ProxyPort=\r\n"
                    "ProxyUserName=\r\n"
                    "ProxyPassword=\r\n"
                    "[VornUpdates]\r\n"
                    "DownLoadSite=http://127.0.0.1:18080/download\r\n"
                    "[Download]\r\n"
                    "WBListDownload=http://127.0.0.1:18081/wblist/\r\n"
                    "PMDownload=http://127.0.0.1:18081/pm/\r\n");

    // The agent keeps its web-post configuration encrypted under the machine's key.
    const std::string keyFile = configKeyPath(root);
    ensureConfigKey(keyFile);
    std::string webConfig = kDefaultWebConfig;
    AesConfigCipher(keyFile).EncryptData(webConfig, static_cast<int32_t>(webConfig.size() + 512));
    // The file holds webConfig as EncryptData left it.
    files.writeText(install + "Configuration\\wpConfig.xml", webConfig);
  } catch (const RuntimeError& e) {
    // Any RuntimeError from the steps above becomes the reason text; folders and files made so far
    // are left in place.
    error = "cannot lay out the machine: " + e.description();
    return false;
  }
  return true;
}

}  // namespace zv
