/*
 * Deletes the eight cached policy and blacklist files, PatchHexcode.txt among them, from the
 * patch-management folder, each one through DeleteFileQuiet.
 */
#include "run/cache_cleanup.h"

#include "platform/platform.h"
#include "run/file_helpers.h"

namespace zv {

void DeleteCachedPolicyFiles(Run& run) {
  static const char* const kCached[] = {
      "CriticalAlert.xml", "Discard.xml",    "PatchBlackList.txt", "PatchBlackListDR.txt",
      "wblist.zip",        "WUAVersion.txt", "PatchHexcode.txt",   "ConBlacklist.xml"};
  const std::string folder = run.settings.InstallationPath + "Basecomponents\\PatchManagement\\";
  for (const char* name : kCached) DeleteFileQuiet(run, folder + name);
}

}  // namespace zv
