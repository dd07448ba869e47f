#pragma once
// The real binaries against a temporary machine: `zovodav-machine init`, ZOVOdav.exe copied
// into the program folder, run under libfaketime.
#include <string>
#include <vector>

namespace zv::e2e {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program with extra environment entries ("NAME=value"); ends it after 120 s.
RunResult runProcess(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {});

class Machine {
 public:
  // `init` arguments before the folder, e.g. {"--arch", "x86"}.
  explicit Machine(const std::vector<std::string>& initArgs = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const std::string& root() const { return root_; }
  // Host path of a Windows path on drive C (no case folding: use the real spelling).
  std::string host(const std::string& windowsPath) const;
  std::string programFolderHost() const;
  std::string installationHost() const;
  std::string logHost(const std::string& file) const;

  // Runs ZOVOdav.exe from the program folder at the faked time ("2026-03-02 10:00:00").
  RunResult run(const std::vector<std::string>& args, const std::string& fakeTime,
                const std::vector<std::string>& env = {});

  // Records of a log file after its header, each split at TAB without the date-time.
  std::vector<std::vector<std::string>> records(const std::string& logFile) const;

  void setRegistryString(const std::string& key, const std::string& name, const std::string& value,
                         unsigned sam = 0);
  void setRegistryDword(const std::string& key, const std::string& name, unsigned value,
                        unsigned sam = 0);

 private:
  std::string root_;
};

std::string readFile(const std::string& hostPath);
void writeFile(const std::string& hostPath, const std::string& bytes);
bool fileExists(const std::string& hostPath);

// The archives tests/fixtures/blacklist/make-archives.sh makes with "hostile" under `made`, and
// where a careless unzip into a folder whose parent is `parent` would have written ("" for none).
struct HostileArchive {
  const char* archive;
  std::string escapee;
};
std::vector<HostileArchive> hostileArchives(const std::string& made, const std::string& parent);

// "2001" is the RegID of a new machine.
inline constexpr char kDeployLog[] = "wppatchmanagementAutoDeployment_2001_patchlog.log";
inline constexpr char kAssessLog[] = "wppatchmanagementAutoAssessment_2001_patchlog.log";

}  // namespace zv::e2e
