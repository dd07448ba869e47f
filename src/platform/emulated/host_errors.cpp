/*
 * Maps the errno of a failed host file call to the Win32 code and the VB error number the program
 * would see. On ENOENT, the HostCall decides between a missing file and a missing folder.
 */
#include "platform/emulated/host_errors.h"

#include <cerrno>

#include "util/errors.h"

namespace zv {

// EROFS counts as a refusal along with EACCES and EPERM, since a read-only mount refuses the
// write.
bool isAccessError(int e) { return e == EACCES || e == EPERM || e == EROFS; }

int win32ErrorOf(int e, HostCall call) {
  switch (e) {
    case 0:
      return win32::kSuccess;
    case ENOENT:
      // Creating a file, a missing name can only be a missing folder.
      return call == HostCall::Open ? win32::kFileNotFound : win32::kPathNotFound;
    case ENOTDIR:
      return win32::kPathNotFound;
    case EEXIST:
      return win32::kAlreadyExists;
    case ENOSPC:
    case EDQUOT:
      return win32::kDiskFull;
    case ENAMETOOLONG:
    case ELOOP:
      return win32::kInvalidName;
    // Any errno not listed is reported as access denied.
    default:
      return win32::kAccessDenied;
  }
}

int vbErrorOf(int e, HostCall call) {
  switch (e) {
    case ENOENT:
      return call == HostCall::Open ? err::kFileNotFound : err::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return err::kPathNotFound;
    case EEXIST:
      return err::kFileAlreadyExists;
    case ENOSPC:
    case EDQUOT:
      return err::kDiskFull;
    // EIO has a VB number of its own, but on the Win32 side it falls through to access denied.
    case EIO:
      return err::kDeviceIo;
    default:
      return err::kPermissionDenied;
  }
}

}  // namespace zv
