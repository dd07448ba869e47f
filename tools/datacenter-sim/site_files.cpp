/*
 * Maps request paths onto files under the simulator's root and names posted data. findFile walks
 * the path one component at a time, checks that each level is a directory and matches the next
 * name through entryNoCase. postName takes a name from the page file or from the body's first
 * element. readWholeFile loads a found file as raw bytes.
 */
#include "site_files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace dcsim {

namespace {

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The entry of `dir` spelled `name` in any case; the exact spelling wins.
std::optional<std::string> entryNoCase(const std::string& dir, const std::string& name) {
  struct stat st {};
  // lstat finds the exact spelling, symbolic links included, without opening the directory; only
  // when it is absent is the directory scanned, and the first case-insensitive match in readdir
  // order is taken.
  if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::optional<std::string> findFile(const std::string& root, const std::string& urlPath) {
  std::string host = root;
  size_t begin = 0;
  while (begin < urlPath.size()) {
    size_t end = urlPath.find('/', begin);
    if (end == std::string::npos) end = urlPath.size();
    const std::string part = urlPath.substr(begin, end - begin);
    begin = end + 1;
    // Empty components from "//" or from a leading or trailing slash are skipped, so "/a//b/"
    // resolves like "a/b".
    if (part.empty()) continue;
    // "." and ".." are refused, not resolved, so the walk cannot climb above root; a component
    // holding a backslash is refused too.
    if (part == "." || part == ".." || part.find('\\') != std::string::npos) return std::nullopt;
    if (!isDirectory(host)) return std::nullopt;
    const std::optional<std::string> entry = entryNoCase(host, part);
    if (!entry) return std::nullopt;
    host += "/" + *entry;
  }
  // An empty path ends here on root itself, a directory, and so finds no file.
  if (!isRegularFile(host)) return std::nullopt;
  return host;
}

std::string postName(const std::string& urlPath, const std::string& body) {
  // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the page.
  std::string page = urlPath.substr(urlPath.rfind('/') + 1);
  if (page.size() > 4 && ::strncasecmp(page.c_str(), "tfr_", 4) == 0) {
    // "tfr_wppatchstatus.asp" has its dot at index 17, so 13 characters after the prefix remain:
    // "wppatchstatus". With no dot, or a dot at index 4 or earlier, everything after "tfr_" is
    // kept.
    page = page.substr(4, page.rfind('.') > 4 ? page.rfind('.') - 4 : std::string::npos);
    if (!page.empty()) return page;
  }
  size_t open = body.find('<');
  // Skips "<?" declarations and "<!" comments or DOCTYPE lines to reach the first element tag.
  while (open != std::string::npos && open + 1 < body.size() &&
         (body[open + 1] == '?' || body[open + 1] == '!')) {
    open = body.find('<', open + 1);
  }
  if (open == std::string::npos) return "";
  // The name ends at whitespace, '/' or '>', so "<Status/>" gives "Status"; a tag cut off before
  // any of these gives "".
  const size_t end = body.find_first_of(" \t\r\n/>", open + 1);
  if (end == std::string::npos) return "";
  return body.substr(open + 1, end - open - 1);
}

bool readWholeFile(const std::string& hostPath, std::string& bytes) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return true;
}

}  // namespace dcsim
