/*
 * Declares the Files implementation over the machine folder. It holds a reference to the
 * platform's PathMap, which must outlive it, and a callback that records Win32 errors. Both
 * private helpers are noreturn: each records the code and throws, so a public method does not go
 * on after a failure.
 */
#pragma once
#include <functional>

#include "platform/emulated/host_errors.h"
#include "platform/emulated/paths.h"
#include "platform/files.h"

namespace zv {

// The file layer on the machine folder. Host errors become VB's file errors here, once.
class EmulatedFiles : public Files {
 public:
  EmulatedFiles(const PathMap& paths, std::function<void(int)> setLastError);

  bool fileExists(const std::string& path) override;
  bool folderExists(const std::string& path) override;
  void createFolder(const std::string& path) override;
  void createFolderTree(const std::string& path) override;
  void deleteFile(const std::string& path) override;
  void copyFile(const std::string& from, const std::string& to) override;
  void moveFile(const std::string& from, const std::string& to) override;
  std::vector<FileInfo> listFolder(const std::string& path) override;
  FileInfo fileInfo(const std::string& path) override;
  std::string readAll(const std::string& path) override;
  void forEachLine(const std::string& path,
                   const std::function<bool(const std::string&)>& fn) override;
  void appendText(const std::string& path, const std::string& text) override;
  void writeText(const std::string& path, const std::string& text) override;

 private:
  [[noreturn]] void fail(int vbNumber, int osError);
  [[noreturn]] void failFor(int errnoValue, HostCall call);
  // A reference, so it always follows the owner's path map.
  const PathMap& paths_;
  std::function<void(int)> setLastError_;
};

}  // namespace zv
