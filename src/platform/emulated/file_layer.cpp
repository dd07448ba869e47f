/*
 * Implements the Files interface on host files under the machine folder. Each operation maps the
 * Windows path to a host path through PathMap. Any failure goes through fail, which stores the
 * Win32 code through the setLastError callback and then throws RuntimeError with the VB error
 * number. Whole-file writes go through replaceFileAtomically, while appendText writes in place.
 */
#include "platform/emulated/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/emulated/atomic_file.h"
#include "platform/emulated/host_clock.h"
#include "platform/emulated/host_errors.h"
#include "platform/emulated/host_fd.h"
#include "util/errors.h"

namespace zv {

namespace {

// The folder that holds a host path. A name directly under the root, or one with no slash, gives
// "/".
std::string parentOf(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return host.substr(0, slash);
}

// Folders report size 0; the modification time is converted to local time, to the second.
FileInfo infoOf(const std::string& name, const struct stat& st) {
  FileInfo info;
  info.name = name;
  info.isFolder = S_ISDIR(st.st_mode);
  info.size = info.isFolder ? 0 : static_cast<uint64_t>(st.st_size);
  info.modified = localDateTime(st.st_mtime);
  return info;
}

}  // namespace

EmulatedFiles::EmulatedFiles(const PathMap& paths, std::function<void(int)> setLastError)
    : paths_(paths), setLastError_(std::move(setLastError)) {}

// Sets the last error before throwing, so a caller that catches the exception still sees the Win32
// code.
void EmulatedFiles::fail(int vbNumber, int osError) {
  setLastError_(osError);
  throw RuntimeError(vbNumber);
}

void EmulatedFiles::failFor(int errnoValue, HostCall call) {
  fail(vbErrorOf(errnoValue, call), win32ErrorOf(errnoValue, call));
}

// A path the map rejects counts as absent rather than as an error; folderExists does the same.
bool EmulatedFiles::fileExists(const std::string& path) {
  try {
    return hostIsFile(paths_.toHost(path));
  } catch (const RuntimeError&) {
    return false;
  }
}

bool EmulatedFiles::folderExists(const std::string& path) {
  try {
    return hostIsDir(paths_.toHost(path));
  } catch (const RuntimeError&) {
    return false;
  }
}

void EmulatedFiles::createFolder(const std::string& path) {
  const std::string host = paths_.toHost(path);
  if (::mkdir(host.c_str(), 0755) == 0) return;
  failFor(errno, HostCall::Create);
}

// Creates each folder along the host path in turn, starting below the root: for "/m/c/a/b" it
// tries "/m", "/m/c", "/m/c/a" and then "/m/c/a/b". Folders that already exist are passed over,
// and so are folders another process makes in the meantime (EEXIST).
void EmulatedFiles::createFolderTree(const std::string& path) {
  const std::string host = paths_.toHost(path);
  std::string cur;
  size_t pos = 1;
  while (pos <= host.size()) {
    const size_t next = host.find('/', pos);
    cur = host.substr(0, next == std::string::npos ? host.size() : next);
    if (!hostIsDir(cur) && ::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
      failFor(errno, HostCall::Create);
    }
    if (next == std::string::npos) break;
    pos = next + 1;
  }
}

void EmulatedFiles::deleteFile(const std::string& path) {
  const std::string host = paths_.toHost(path);
  // A missing file, or a path that names a folder, is reported as not found before any unlink is
  // tried.
  if (!hostIsFile(host)) fail(err::kFileNotFound, win32::kFileNotFound);
  // Read-only files go too: the mode bits do not guard an unlink.
  if (::unlink(host.c_str()) != 0) fail(err::kPermissionDenied, win32::kAccessDenied);
}

void EmulatedFiles::copyFile(const std::string& from, const std::string& to) {
  const std::string src = paths_.toHost(from);
  const std::string dst = paths_.toHost(to);
  // The source and the destination's folder are checked first, so their errors come out as
  // not-found rather than as mapped errno values.
  if (!hostIsFile(src)) fail(err::kFileNotFound, win32::kFileNotFound);
  if (!hostIsDir(parentOf(dst))) fail(err::kPathNotFound, win32::kPathNotFound);
  UniqueFd in(openRegularFile(src, O_RDONLY));
  if (!in.valid()) fail(err::kPermissionDenied, win32::kAccessDenied);
  // A read failure is kept apart from a write failure: it raises a device I/O error, while a
  // failing write or replace is mapped as a create error.
  int readError = 0;
  const int error = replaceFileAtomically(dst, [&](int out) {
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return readError = errno;
      if (n == 0) return 0;
      if (!writeAllFd(out, std::string(buf, static_cast<size_t>(n)))) return errno;
    }
  });
  if (readError != 0) fail(err::kDeviceIo, win32ErrorOf(readError, HostCall::Open));
  if (error != 0) failFor(error, HostCall::Create);
}

// Refuses an existing destination file, where copyFile would replace it. When rename fails, for
// example across file systems, the file is copied and the source deleted, so a failure in the
// delete leaves both files in place.
void EmulatedFiles::moveFile(const std::string& from, const std::string& to) {
  const std::string src = paths_.toHost(from);
  const std::string dst = paths_.toHost(to);
  if (!hostIsFile(src)) fail(err::kFileNotFound, win32::kFileNotFound);
  if (hostIsFile(dst)) fail(err::kFileAlreadyExists, win32::kAlreadyExists);
  if (::rename(src.c_str(), dst.c_str()) == 0) return;
  copyFile(from, to);
  deleteFile(from);
}

// Entries that cannot be stat'ed, such as one removed between readdir and stat, are skipped. stat
// follows links, so a link to a folder lists as a folder. The order is whatever readdir returns.
std::vector<FileInfo> EmulatedFiles::listFolder(const std::string& path) {
  const std::string host = paths_.toHost(path);
  DIR* d = ::opendir(host.c_str());
  if (d == nullptr) fail(err::kPathNotFound, win32::kPathNotFound);
  std::vector<FileInfo> out;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    std::string full = host;
    full += '/';
    full += name;
    if (::stat(full.c_str(), &st) != 0) continue;
    out.push_back(infoOf(name, st));
  }
  ::closedir(d);
  return out;
}

FileInfo EmulatedFiles::fileInfo(const std::string& path) {
  const std::string host = paths_.toHost(path);
  struct stat st {};
  // Any stat failure, including a missing parent folder, is reported as file not found.
  if (::stat(host.c_str(), &st) != 0) fail(err::kFileNotFound, win32::kFileNotFound);
  const size_t slash = host.find_last_of('/');
  return infoOf(host.substr(slash + 1), st);
}

std::string EmulatedFiles::readAll(const std::string& path) {
  const std::string host = paths_.toHost(path);
  if (!hostIsFile(host)) fail(err::kFileNotFound, win32::kFileNotFound);
  UniqueFd in(openRegularFile(host, O_RDONLY));
  if (!in.valid()) fail(err::kPermissionDenied, win32::kAccessDenied);
  std::string out;
  if (!readAllFd(in.get(), out)) fail(err::kDeviceIo, win32::kAccessDenied);
  return out;
}

// Splits on LF and drops one CR before it, so CRLF and LF files give the same lines. A line can
// span reads: its pieces collect in line until its newline arrives. When the callback returns
// false, reading stops. Empty lines in the middle are passed on. A last line without a newline is
// still passed, but its result is ignored, and an empty tail is not passed at all.
void EmulatedFiles::forEachLine(const std::string& path,
                                const std::function<bool(const std::string&)>& fn) {
  const std::string host = paths_.toHost(path);
  if (!hostIsFile(host)) fail(err::kFileNotFound, win32::kFileNotFound);
  UniqueFd in(openRegularFile(host, O_RDONLY));
  if (!in.valid()) fail(err::kPermissionDenied, win32::kAccessDenied);
  std::string line;
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(err::kDeviceIo, win32::kAccessDenied);
    if (n == 0) break;
    const char* p = buf;
    const char* end = buf + n;
    while (p < end) {
      const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      if (nl == nullptr) {
        line.append(p, end);
        break;
      }
      line.append(p, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!fn(line)) return;
      line.clear();
      p = nl + 1;
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    fn(line);
  }
}

// Creates the file when it is missing and appends at its end. Unlike writeText, it does not check
// the parent folder first, so a missing folder comes back through errno, mapped as a create error
// (ENOENT gives path not found).
void EmulatedFiles::appendText(const std::string& path, const std::string& text) {
  const std::string host = paths_.toHost(path);
  UniqueFd out(openRegularFile(host, O_WRONLY | O_CREAT | O_APPEND));
  if (!out.valid()) failFor(errno, HostCall::Create);
  if (!writeAllFd(out.get(), text)) failFor(errno, HostCall::Create);
}

void EmulatedFiles::writeText(const std::string& path, const std::string& text) {
  const std::string host = paths_.toHost(path);
  // Checking the parent first makes a missing folder raise path not found; the content then
  // replaces the whole file.
  if (!hostIsDir(parentOf(host))) fail(err::kPathNotFound, win32::kPathNotFound);
  if (const int error = replaceFileAtomically(host, text)) failFor(error, HostCall::Create);
}

}  // namespace zv
