#pragma once
// What a failed host call (its errno) is on Windows.
namespace zv {

// Whether the call failed on a file that is there, or on one it was to create.
enum class HostCall { Open, Create };

// The Win32 error code (GetLastError).
int win32ErrorOf(int errnoValue, HostCall call);
// The VB error number a file operation raises.
int vbErrorOf(int errnoValue, HostCall call);
// Refused by permissions or a read-only file system, rather than failed.
bool isAccessError(int errnoValue);

}  // namespace zv
