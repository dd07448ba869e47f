#include "platform/emulated/registry_view.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/emulated/reg_file.h"
#include "util/text.h"

namespace zv {

namespace {

const char kWowNode[] = "WOW6432Node";

// Keys below HKLM\SOFTWARE that both views share, with everything under them.
const char* const kSharedSoftware[] = {
    "Clients",
    "Microsoft\\COM3",
    "Microsoft\\Cryptography\\Calais\\Current",
    "Microsoft\\Cryptography\\Calais\\Readers",
    "Microsoft\\Cryptography\\Services",
    "Microsoft\\CTF\\SystemShared",
    "Microsoft\\CTF\\TIP",
    "Microsoft\\DFS",
    "Microsoft\\Driver Signing",
    "Microsoft\\Non-Driver Signing",
    "Microsoft\\EnterpriseCertificates",
    "Microsoft\\SystemCertificates",
    "Microsoft\\EventSystem",
    "Microsoft\\MSMQ",
    "Microsoft\\Notepad\\DefaultFonts",
    "Microsoft\\OLE",
    "Microsoft\\RAS",
    "Microsoft\\RPC",
    // Spelled as Microsoft's table of shared keys prints it.
    "Microsoft\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo",
    "Microsoft\\TermServLicensing",
    "Microsoft\\TransactionServer",
    "Microsoft\\Windows\\CurrentVersion\\App Paths",
    "Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cursors\\Schemes",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap",
    "Microsoft\\Windows\\CurrentVersion\\Group Policy",
    "Microsoft\\Windows\\CurrentVersion\\Policies",
    "Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
    "Microsoft\\Windows\\CurrentVersion\\Setup",
    "Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations",
    "Microsoft\\Windows NT\\CurrentVersion\\Console",
    "Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
    "Microsoft\\Windows NT\\CurrentVersion\\FontLink",
    "Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
    "Microsoft\\Windows NT\\CurrentVersion\\Fonts",
    "Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
    "Microsoft\\Windows NT\\CurrentVersion\\Gre_Initialize",
    "Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
    "Microsoft\\Windows NT\\CurrentVersion\\Language Pack",
    "Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
    "Microsoft\\Windows NT\\CurrentVersion\\Perflib",
    "Microsoft\\Windows NT\\CurrentVersion\\Ports",
    "Microsoft\\Windows NT\\CurrentVersion\\Print",
    "Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
    "Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
    "Policies",
    "RegisteredApplications",
};

// Children of SOFTWARE\Classes (HKLM and HKCU) that have a 32-bit copy of their own.
const char* const kRedirectedClasses[] = {"CLSID", "DirectShow", "Interface", "Media Type",
                                          "MediaFoundation"};

// Children of HKLM\SOFTWARE\Classes\WOW6432Node that are links to the shared key.
const char* const kClassesLinks[] = {"AppID", "PROTOCOLS", "TypeLib"};

template <size_t N>
bool isOneOf(const std::string& name, const char* const (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list),
                     [&name](const char* item) { return equalsNoCase(name, item); });
}

bool at(const std::vector<std::string>& parts, size_t i, const char* name) {
  return i < parts.size() && equalsNoCase(parts[i], name);
}

// parts[1..] is one of the shared keys below SOFTWARE or lies under one.
bool isSharedSoftware(const std::vector<std::string>& parts) {
  for (const char* entry : kSharedSoftware) {
    const std::vector<std::string> shared = keyPathParts(entry);
    if (parts.size() - 1 < shared.size()) continue;
    bool match = true;
    for (size_t i = 0; i < shared.size() && match; ++i)
      match = equalsNoCase(parts[i + 1], shared[i]);
    if (match) return true;
  }
  return false;
}

bool isRedirectedClass(const std::vector<std::string>& parts, size_t classesAt) {
  return parts.size() > classesAt + 1 && isOneOf(parts[classesAt + 1], kRedirectedClasses);
}

void redirect(Hive hive, std::vector<std::string>& parts) {
  // A path that names the 32-bit copy already is taken as it is (Wine; unconfirmed).
  if (std::any_of(parts.begin(), parts.end(),
                  [](const std::string& p) { return equalsNoCase(p, kWowNode); })) {
    return;
  }
  if (hive == Hive::CurrentUser) {
    if (at(parts, 0, "Software") && at(parts, 1, "Classes") && isRedirectedClass(parts, 1)) {
      parts.insert(parts.begin() + 2, kWowNode);
    }
    return;
  }
  if (!at(parts, 0, "SOFTWARE")) return;  // SYSTEM, HARDWARE, ... are shared
  if (at(parts, 1, "Classes")) {
    if (isRedirectedClass(parts, 1)) parts.insert(parts.begin() + 2, kWowNode);
    return;
  }
  if (isSharedSoftware(parts)) return;
  parts.insert(parts.begin() + 1, kWowNode);
}

// The registry's own symbolic links, whichever view led there.
void followLinks(std::vector<std::string>& parts) {
  if (!at(parts, 0, "SOFTWARE")) return;
  if (at(parts, 1, kWowNode) && at(parts, 2, "Classes")) std::swap(parts[1], parts[2]);
  if (at(parts, 1, "Classes") && at(parts, 2, kWowNode) && parts.size() > 3 &&
      isOneOf(parts[3], kClassesLinks)) {
    parts.erase(parts.begin() + 2);
  }
}

}  // namespace

std::string physicalPath(Hive hive, const std::string& path, uint32_t sam, bool wow64) {
  std::vector<std::string> parts = keyPathParts(path);
  if (wow64 && (sam & reg::kWow64_64Key) == 0) redirect(hive, parts);
  // The links exist on 64-bit Windows only, and serve both views there.
  if (wow64 && hive == Hive::LocalMachine) followLinks(parts);
  return join(parts, "\\");
}

}  // namespace zv
