/*
 * Maps Windows paths onto a machine folder and back. toHost normalises a drive-letter path,
 * collapses . and .. components, and resolves each component against the disk without regard to
 * ASCII case. toWindows turns a host path under a drive folder into that drive's path and gives
 * any other path a Z: form.
 */
#include "platform/emulated/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "util/errors.h"
#include "util/text.h"

namespace zv {

namespace {

// Splits on either slash and drops empty components, so \a\\b/ gives a and b.
std::vector<std::string> splitComponents(const std::string& rest) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case; an exact match wins.
std::string findEntry(const std::string& dir, const std::string& name) {
  struct stat st {};
  // The lstat skips the directory scan when the exact name exists.
  if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened, or one with no match, keeps the name as given, so new
  // components keep their case.
  if (d == nullptr) return name;
  std::string found = name;
  while (dirent* e = ::readdir(d)) {
    if (equalsNoCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// `base` + the components, each existing one spelled as on disk. Most paths a run uses exist as
// written (or all but their last component do), so those cost one or two lookups instead of
// one per component.
std::string resolveNoCase(const std::string& base, const std::vector<std::string>& parts) {
  std::string exact = base;
  for (const std::string& part : parts) exact += "/" + part;
  // No base and no parts means the host root.
  if (exact.empty()) return "/";
  if (exists(exact)) return exact;
  if (!parts.empty()) {
    // parent is the exact path without its last /component.
    const std::string parent = exact.substr(0, exact.size() - parts.back().size() - 1);
    if (!parent.empty() && exists(parent)) return parent + "/" + findEntry(parent, parts.back());
  }
  // Drive folders are found without regard to case too (drive_C made by hand).
  const size_t slash = base.find_last_of('/');
  // Otherwise the drive folder and then each component are looked up in turn; a missing one keeps
  // its given spelling, and lookups beneath it find nothing.
  std::string host = base.empty() ? base
                                  : base.substr(0, slash) + "/" +
                                        findEntry(base.substr(0, slash), base.substr(slash + 1));
  for (const std::string& part : parts) {
    const std::string dir = host.empty() ? "/" : host;
    host += "/" + findEntry(dir, part);
  }
  return host.empty() ? "/" : host;
}

}  // namespace

PathMap::PathMap(std::string machineRoot) : root_(std::move(machineRoot)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string PathMap::toHost(const std::string& windowsPath) const {
  const std::string p = trimBlanks(windowsPath);
  // Only X: forms pass; a UNC or relative path raises path-not-found.
  if (p.size() < 2 || p[1] != ':' || !isAsciiAlpha(p[0])) {
    throw RuntimeError(err::kPathNotFound);
  }
  const char letter = asciiLower(p[0]);
  // Z: maps to the host root, so its components start from /.
  const std::string host =
      letter == 'z' ? std::string() : root_ + "/drive_" + std::string(1, letter);
  std::vector<std::string> parts = splitComponents(p.substr(2));
  std::vector<std::string> resolved;
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // A .. above the drive's root stays at the root, so C:\..\Windows is C:\Windows.
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
  }
  return resolveNoCase(host, resolved);
}

std::string PathMap::toWindows(const std::string& hostPath) const {
  const std::string prefix = root_ + "/drive_";
  // The prefix must be followed by one letter and then the end or a slash, so root/drive_cd is not
  // drive C.
  if (hostPath.compare(0, prefix.size(), prefix) == 0 && hostPath.size() > prefix.size() &&
      isAsciiAlpha(hostPath[prefix.size()]) &&
      (hostPath.size() == prefix.size() + 1 || hostPath[prefix.size() + 1] == '/')) {
    std::string rest = hostPath.substr(prefix.size() + 1);
    for (char& c : rest) {
      if (c == '/') c = '\\';
    }
    // The drive folder itself becomes X:\.
    if (rest.empty()) rest = "\\";
    return std::string(1, asciiUpper(hostPath[prefix.size()])) + ":" + rest;
  }
  std::string rest = hostPath;
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  // Anything else is on Z:, so /tmp/x becomes Z:\tmp\x.
  return "Z:" + rest;
}

// Follows symlinks, unlike exists above.
bool hostIsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool hostIsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace zv
