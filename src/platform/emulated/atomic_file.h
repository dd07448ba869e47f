#pragma once
// Putting a whole file in place so that a reader, or the disk after a power cut, sees the old
// file or the new one and never a part: written beside it, fsync'd, renamed over it, and the
// folder fsync'd so the rename itself lasts. The file beside it is always a new one,
// "<file>.tmp-<pid>-<n>", so the next writer can tell a killed writer's leftovers.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/emulated/host_fd.h"

namespace zv {

struct ReplaceOptions {
  mode_t mode = 0644;
  // Owner and group for the new file (kept from the file it replaces); only root may give a
  // file away, so for others this is best effort.
  std::optional<std::pair<uid_t, gid_t>> owner;
  // Links instead of renaming: an existing file stays and the call fails with EEXIST.
  bool keepExisting = false;
  // When set, receives the new file, open for writing (to pin it).
  UniqueFd* keepOpen = nullptr;
};

// Returns 0, or the errno of the step that failed; nothing is left beside the file then.
int replaceFileAtomically(const std::string& path, const std::string& bytes,
                          const ReplaceOptions& options = {});
// The same with the content written by `write` to the descriptor it gets; it returns 0 or an
// errno.
int replaceFileAtomically(const std::string& path, const std::function<int(int fd)>& write,
                          const ReplaceOptions& options = {});

}  // namespace zv
