#include "run/close_all.h"

#include <exception>

#include "run/activity_log.h"
#include "run/working_folders.h"
#include "util/errors.h"

namespace zv {

namespace {

// Each end-of-run step is on its own: a failure in one never keeps the next from running.
template <typename Step>
void ignoringErrors(Step step) {
  try {
    step();
  } catch (const RuntimeError&) {
  } catch (const std::exception&) {
  }
}

}  // namespace

void CloseAll(Run& run) {
  ignoringErrors([&] { subRegisterAutoUpdateRegistry(run); });
  ignoringErrors([&] { CheckErrorInFile(run); });
  if (run.state.CleanupOnClose) ignoringErrors([&] { DeleteCachedPolicyFiles(run); });
  WriteLog(run, "ModComman", "CloseAll", "INFO", "Application stopped.");
  throw RunEnded{};
}

}  // namespace zv
