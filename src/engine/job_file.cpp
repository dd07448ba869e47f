/*
 * Builds the engine's job file, an INI file named from the installation path and the registration
 * id, with one profile write per key. WriteJobFileHead writes the preprocess section from a fixed
 * table, then the job section's update list, reboot flag and gateway flag. WriteJobSkipAssessment
 * writes one further key into the same file and is called after the head.
 */
#include "engine/job_file.h"

#include "engine/engine_interface.h"
#include "run/readers.h"

namespace zv {

namespace {

// A key and its value, both static strings.
struct JobKey {
  const char* key;
  const char* value;
};

// Empty values are written as keys with nothing after "=": the engine expects each of them.
constexpr JobKey kPreProcessKeys[] = {
    {"JobId", "0"},
    {"ApplicationName", "Patch Deployment"},
    {"jobexecdt", ""},
    {"Description", "Patch Deployment"},
    {"ProcessName", "BaseComponents\\PatchManagement\\DIRuzi.exe"},
    {"Parameter", ""},
    {"ParameterRequired", ""},
    {"ExpectedProcessTime", "INFINITE"},
    {"DownloadParameter", ""},
    {"ExpectedFtpTime", "INFINITE"},
    {"Mode", "Execute"},
    {"Deploytype", ""},
    {"ServerName", ""},
    {"AccessName", ""},
    {"AccessToken", ""},
};

}  // namespace

std::string EngineJobFile(Run& run) {
  return run.settings.InstallationPath + run.settings.RegID + engine::kJobFileSuffix;
}

void WriteJobFileHead(Run& run, const std::string& includeList) {
  const std::string file = EngineJobFile(run);
  for (const JobKey& k : kPreProcessKeys) {
    // Keys are written in table order, including the ones whose value is empty.
    WriteIni(run, engine::kJobPreProcessSection, k.key, k.value, file);
  }
  // The include list is written exactly as the caller gives it.
  WriteIni(run, engine::kJobSection, engine::kJobUpdateIdsKey, includeList, file);
  WriteIni(run, engine::kJobSection, "Reboot", "False", file);
  // The gateway flag is taken from the run state as it stands when the head is written.
  WriteIni(run, engine::kJobSection, "ForceGateway", run.state.ForceGateway, file);
}

void WriteJobSkipAssessment(Run& run, const std::string& value) {
  WriteIni(run, engine::kJobSection, "SkipAssessment", value, EngineJobFile(run));
}

}  // namespace zv
