#pragma once
// Which physical key a program reaches through the WOW64 registry views (Windows 7 and later).
#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace zv {

// The physical path of `path` under `hive` for an open or create with `sam`. On a 64-bit
// machine (`wow64`: this program runs as a 32-bit one there) KEY_WOW64_64KEY selects the
// 64-bit view, which is the path as given; otherwise the 32-bit view redirects to
// ...\WOW6432Node\... where Windows does. On a 32-bit machine there is one view and the flags
// do nothing. Both flags together are the caller's error (87); here 64-bit wins. On the
// 64-bit machine the registry's links (SOFTWARE\WOW6432Node\Classes is
// SOFTWARE\Classes\WOW6432Node, whose AppID, PROTOCOLS and TypeLib are the shared keys) are
// followed in both views. The result is the path's components joined with "\" in the case
// they were given.
std::string physicalPath(Hive hive, const std::string& path, uint32_t sam, bool wow64);

}  // namespace zv
