#pragma once
// The file layer: Windows paths in, the machine's files out. Failures raise RuntimeError with
// VB's numbers (53 file not found, 76 path not found, 70 permission denied).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/date_time.h"

namespace zv {

struct FileInfo {
  std::string name;  // as stored on disk
  bool isFolder = false;
  uint64_t size = 0;
  DateTime modified;  // local time
};

class Files {
 public:
  virtual ~Files() = default;

  virtual bool fileExists(const std::string& path) = 0;
  virtual bool folderExists(const std::string& path) = 0;
  // FSO CreateFolder: one level; 76 when the parent is missing, 58 when it exists already.
  virtual void createFolder(const std::string& path) = 0;
  // MakeSureDirectoryPathExists: every missing folder of the chain.
  virtual void createFolderTree(const std::string& path) = 0;
  // FSO DeleteFile with force: read-only files too; 53 when missing.
  virtual void deleteFile(const std::string& path) = 0;
  // CopyFile over an existing destination.
  virtual void copyFile(const std::string& from, const std::string& to) = 0;
  virtual void moveFile(const std::string& from, const std::string& to) = 0;
  // Files and folders directly in a folder; 76 when the folder is missing.
  virtual std::vector<FileInfo> listFolder(const std::string& path) = 0;
  virtual FileInfo fileInfo(const std::string& path) = 0;
  // Whole file as bytes (TextStream.ReadAll).
  virtual std::string readAll(const std::string& path) = 0;
  // ReadLine to the end, streaming: lines without their CR LF or LF; fn returns false to stop.
  virtual void forEachLine(const std::string& path,
                           const std::function<bool(const std::string&)>& fn) = 0;
  // Appends bytes as given, creating the file.
  virtual void appendText(const std::string& path, const std::string& text) = 0;
  // Creates or replaces the file with these bytes.
  virtual void writeText(const std::string& path, const std::string& text) = 0;
};

// Lines joined with CR LF, each one ended.
std::string joinCrLf(const std::vector<std::string>& lines);

}  // namespace zv
