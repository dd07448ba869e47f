#pragma once
// Errors as the program has always seen them: VB's Err (number, description, source), and every
// error number the program raises, logs or compares, by name.
#include <new>
#include <stdexcept>
#include <string>

namespace zv {

// VB's classic run-time error numbers.
namespace err {
constexpr int kInvalidCall = 5;
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;
constexpr int kSubscript = 9;
constexpr int kTypeMismatch = 13;
constexpr int kFileNotFound = 53;
constexpr int kDeviceIo = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kPermissionDenied = 70;
constexpr int kPathNotFound = 76;
constexpr int kObjectNotSet = 91;
constexpr int kInvalidUseOfNull = 94;
constexpr int kCannotCreateObject = 429;
constexpr int kAutomationError = 440;
// Raised by the program itself so an operation's own handler reports the failure.
constexpr int kApplication = 13579;
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) as VB's signed Long.
constexpr int kModuleNotFound = -2147024770;
}  // namespace err

// Win32 error codes (GetLastError, and the registry calls' results).
namespace win32 {
constexpr int kSuccess = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kSharingViolation = 32;
constexpr int kInvalidParameter = 87;
constexpr int kDiskFull = 112;
constexpr int kInsufficientBuffer = 122;
constexpr int kInvalidName = 123;
constexpr int kAlreadyExists = 183;
constexpr int kMoreData = 234;
constexpr int kNoMoreItems = 259;
constexpr int kRegistryCorrupt = 1015;
constexpr int kRegistryIoFailed = 1016;
constexpr int kKeyDeleted = 1018;
// The Service Control Manager's.
constexpr int kInvalidServiceControl = 1052;
constexpr int kServiceRequestTimeout = 1053;
constexpr int kServiceAlreadyRunning = 1056;
constexpr int kServiceDisabled = 1058;
constexpr int kServiceDoesNotExist = 1060;
constexpr int kServiceCannotAcceptControl = 1061;
constexpr int kServiceNotActive = 1062;
constexpr int kServiceMarkedForDelete = 1072;
constexpr int kFileCorrupt = 1392;
}  // namespace win32

// HRESULTs as VB's signed Long.
namespace hr {
constexpr int kFail = -2147467259;  // E_FAIL
constexpr int kModuleNotFound = err::kModuleNotFound;
constexpr int kWbemFailed = -2147217407;   // WBEM_E_FAILED
constexpr int kBadData = -2146893819;      // NTE_BAD_DATA
constexpr int kBadKey = -2146893821;       // NTE_BAD_KEY
constexpr int kBadKeyset = -2146893802;    // NTE_BAD_KEYSET
constexpr int kCryptFailed = -2146893792;  // NTE_FAIL
}  // namespace hr

// The standard VB text for a number; "Application-defined or object-defined error" otherwise.
std::string vbErrorDescription(int number);

class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(int number);
  RuntimeError(int number, std::string description, std::string source = "ZOVOdav");

  int number() const { return number_; }
  const std::string& description() const { return description_; }
  const std::string& source() const { return source_; }

 private:
  int number_;
  std::string description_;
  std::string source_;
};

// The Err a caught exception stands for: a RuntimeError as it is, memory running out as 7, and
// anything else a library threw as an automation error carrying its text.
RuntimeError asRuntimeError(const std::exception& e);

// Runs `body`; an error it raises reaches `onError` as the Err it would have been.
template <typename Body, typename OnError>
auto withRuntimeError(Body body, OnError onError) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return onError(asRuntimeError(e));
  }
}

// Ends the run. Deliberately not a std::exception: only main() catches it.
struct RunEnded {};

}  // namespace zv
