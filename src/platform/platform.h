#pragma once
// Everything machine-specific the program reaches, in one place.
#include <string>

#include "platform/clock.h"
#include "platform/config_cipher.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/profile.h"
#include "platform/registry.h"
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
  // The agent's configuration cipher (QEncDec).
  virtual ConfigCipher& configCipher() = 0;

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

}  // namespace zv
