#pragma once
// Errors as the program has always seen them: VB's Err (number, description, source).
#include <stdexcept>
#include <string>

namespace zv {

// VB's classic run-time error numbers.
namespace err {
constexpr int kInvalidCall = 5;
constexpr int kOverflow = 6;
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
// Raised by the program itself so an operation's own handler reports the failure.
constexpr int kApplication = 13579;
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) as VB's signed Long.
constexpr int kModuleNotFound = -2147024770;
}  // namespace err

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

// Ends the run. Deliberately not a std::exception: only main() catches it.
struct RunEnded {};

}  // namespace zv
