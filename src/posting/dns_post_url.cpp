/*
 * Finds the base address of a named post: the agent's InstallationPath from the registry, the DNS
 * INI under it, and that section's URL key, each trimmed. ReadAgentRegistryValue tries three
 * registry views in turn and gives only string data.
 */
#include "posting/dns_post_url.h"

#include "platform/platform.h"
#include "posting/endpoints.h"
#include "run/readers.h"
#include "util/text.h"

namespace zv {

namespace {
constexpr uint32_t kKeyRead = 0x20019;
}

std::string GetDnsPostUrl(Run& run, const std::string& postName) {
  std::string path =
      trimBlanks(ReadAgentRegistryValue(run, Hive::LocalMachine, kAgentKey, "InstallationPath"));
  // Ensures one backslash before the relative INI path; an empty path gives a path that starts
  // with "\".
  if (path.empty() || path.back() != '\\') path += '\\';
  std::string value = trimBlanks(ReadDnsIni(run, postName, "URL", path + endpoints::kDnsIni));
  // A trailing "/" lets callers append the page name directly; an empty value stays empty.
  if (!value.empty() && value.back() != '/') value += '/';
  return value;
}

std::string ReadDnsIni(Run& run, const std::string& section, const std::string& key,
                       const std::string& file) {
  return ReadIni(run, section, key, file);
}

std::string ReadAgentRegistryValue(Run& run, Hive root, const std::string& key,
                                   const std::string& valueName) {
  Registry& registry = run.os.registry();
  RegKey opened;
  bool found = false;
  for (const uint32_t access :
       {kKeyRead | reg::kWow64_64Key, kKeyRead | reg::kWow64_32Key, kKeyRead}) {
    if (registry.openKey(root, key, access, opened) == reg::kSuccess) {
      found = true;
      break;
    }
  }
  if (!found) return "";
  RegValue value;
  if (registry.queryValue(opened, valueName, value) != reg::kSuccess) return "";
  // Only text is a path; a number or binary stored under the name is none.
  if (value.type != reg::kSz && value.type != reg::kExpandSz) return "";
  // Cuts at the first NUL, dropping any terminator kept in the data.
  return value.data.substr(0, value.data.find('\0'));
}

}  // namespace zv
