#pragma once
// Fetching the blacklist files: from the agent's gateway one by one, else the archive from the
// data center's download site.
#include <string>

#include "run/run_state.h"

namespace zv {

// `name` from the gateway's "WBListDownload" base into the program folder; with
// "PatchBlacklist.txt" also "ConBlacklist.xml". True when `name` arrived.
bool Download_BlackList(Run& run, const std::string& name);
// "wblist.zip" from the download site: the URL download first, then three job downloads.
bool DCDownload(Run& run);
bool Download_BlackList_FromDC(Run& run);
// urlmon's URL download of `address` into `localPath`: True when it answered 0.
bool DownloadFile(Run& run, const std::string& address, const std::string& localPath);

}  // namespace zv
