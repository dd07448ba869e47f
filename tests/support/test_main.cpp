#include <gtest/gtest.h>

#ifdef ZOVODAV_TEST_BUILTINS
#include <optional>

#include "platform/platform.h"
#endif

int main(int argc, char** argv) {
#ifdef ZOVODAV_TEST_BUILTINS
  // A test that starts a built-in program (regsvr32.exe) starts this binary again as that program.
  if (const std::optional<int> status = zv::runPlatformProgram(argc, argv)) return *status;
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
