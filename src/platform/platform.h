#pragma once
// Everything machine-specific the program reaches, in one place.
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/components.h"
#include "platform/config_cipher.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_info.h"

namespace zv {

struct ProgramVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
  int revision = 0;
};

// The version this build carries (App.Major, App.Minor, App.Revision).
ProgramVersion buildVersion();
// "5.2.90" for file version 5.2.0.90: major, minor and revision, as the log shows it.
std::string versionText(const ProgramVersion& v);

class Platform {
 public:
  virtual ~Platform() = default;

  virtual Files& files() = 0;
  virtual Registry& registry() = 0;
  virtual Profiles& profiles() = 0;
  virtual Clock& clock() = 0;
  virtual SystemInfo& system() = 0;
  virtual Processes& processes() = 0;
  virtual Services& services() = 0;
  // The agent's configuration cipher (QEncDec).
  virtual ConfigCipher& configCipher() = 0;
  // Components created by name. Until a backend provides them, every creation fails with 429.
  virtual Components& components();

  // App.Path: the Windows path of the running executable's folder, without a trailing "\".
  virtual std::string programFolder() = 0;
  // App.EXEName + ".exe" as installed ("ZOVOdav.exe").
  virtual std::string imageName() = 0;
  // Command$: the arguments after the program name joined with single blanks.
  virtual std::string commandLine() = 0;
  virtual ProgramVersion version() = 0;
  // GetShortPathName: "" when the path does not exist; no 8.3 names here.
  virtual std::string shortPath(const std::string& path) = 0;

  // GetLastError / SetLastError of the one thread.
  virtual int lastError() = 0;
  virtual void setLastError(int code) = 0;
};

// What the program is started with. Empty fields leave the choice to the backend: the machine
// it runs on, the program file it was started from, and the machine's own clock.
struct PlatformOptions {
  // Where the backend finds the machine (the emulated backend: its folder).
  std::string machine;
  // The Windows path of the program file ("C:\...\ZOVOdav.exe").
  std::string programPath;
  // Command$: the arguments after the program name joined with single blanks.
  std::string commandLine;
  std::unique_ptr<Clock> clock;

  // The options of a program started with `argv`.
  static PlatformOptions fromArguments(int argc, const char* const* argv);
};

// The one way to a Platform, provided by the backend the build chose. Returns nullptr and says
// why in `problem` when there is no machine to run on.
std::unique_ptr<Platform> makePlatform(PlatformOptions options, std::string& problem);

// A process the platform started as one of its own programs (regsvr32.exe on the emulated
// machine) runs that program instead of its main: its exit status; nullopt in any other process.
// Every program of the build calls it first.
std::optional<int> runPlatformProgram(int argc, char** argv);

}  // namespace zv
