#pragma once
// Fetching fix tools and blacklist files: the gateway, the download site, and the two download
// components underneath them.
#include <string>

#include "platform/components.h"
#include "run/run_state.h"

namespace zv {

// Key `key` of section "Download" in the agent's INI file, read as the agent writes it
// (500-character buffer, nothing trimmed); "" when missing.
std::string ReadDownloadBase(Run& run, const std::string& key);
// The agent's proxy, handed to every download component.
ProxySettings AgentProxy(const Run& run);

// "/Tool.exe" from the gateway's "PMDownload" base into the patch-management folders.
bool DloadPthOnGateWay(Run& run, const std::string& name);
// A full address into the patch-management folders.
bool DLoadPchFromMicrosoft(Run& run, const std::string& address);
// One download through QDowFile.dll, polled every 5 s until it reports an end:
// "Success", "Failed", or "" after a caught error.
std::string DownloadURL_File(Run& run, const std::string& address, const std::string& destination);
// One download through the download-job component.
bool fncDownloadFile(Run& run, const std::string& address, const std::string& destination);

}  // namespace zv
