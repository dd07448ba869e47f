#include "run/file_helpers.h"

#include "platform/platform.h"
#include "util/errors.h"

namespace zv {

namespace {
constexpr std::size_t kShortPathLimit = 164;
}

std::string GetShortPath(Run& run, const std::string& path) {
  std::string shortForm = run.os.shortPath(path);
  if (shortForm.empty() || shortForm.size() >= kShortPathLimit) return path;
  return shortForm;
}

void DeleteFileQuiet(Run& run, const std::string& path) {
  try {
    run.os.files().deleteFile(path);
  } catch (const RuntimeError&) {
    // Gone already or locked: either way there is nothing more to do here.
  }
}

int CopyFileOver(Run& run, const std::string& source, const std::string& destination) {
  try {
    run.os.files().copyFile(source, destination);
    return 0;
  } catch (const RuntimeError& e) {
    return e.number();
  }
}

}  // namespace zv
