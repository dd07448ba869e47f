/*
 * Maps VB run-time error numbers to their standard texts, and wraps any caught std::exception as a
 * RuntimeError carrying a number, a description and a source, so error handlers see one error
 * shape.
 */
#include "util/errors.h"

#include <utility>

namespace zv {

std::string vbErrorDescription(int number) {
  switch (number) {
    case 5:
      return "Invalid procedure call or argument";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    case 9:
      return "Subscript out of range";
    case 11:
      return "Division by zero";
    case 13:
      return "Type mismatch";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 54:
      return "Bad file mode";
    case 55:
      return "File already open";
    case 57:
      return "Device I/O error";
    case 58:
      return "File already exists";
    case 61:
      return "Disk full";
    case 62:
      return "Input past end of file";
    case 70:
      return "Permission denied";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    case 91:
      return "Object variable or With block variable not set";
    case 94:
      return "Invalid use of Null";
    case 424:
      return "Object required";
    case 429:
      return "ActiveX component can't create object";
    case 438:
      return "Object doesn't support this property or method";
    case 440:
      return "Automation error";
    case err::kModuleNotFound:
      return "The specified module could not be found.";
    default:
      return "Application-defined or object-defined error";
  }
}

// Delegates to the full constructor, so the description is the standard text and the source is the
// default.
RuntimeError::RuntimeError(int number) : RuntimeError(number, vbErrorDescription(number)) {}

// The description is copied into the runtime_error base before it is moved into description_, so
// what() and description() hold the same text.
RuntimeError::RuntimeError(int number, std::string description, std::string source)
    : std::runtime_error(description),
      number_(number),
      description_(std::move(description)),
      source_(std::move(source)) {}

// A RuntimeError must be tested first; it is returned as a copy, so a class derived from it loses
// its own part.
RuntimeError asRuntimeError(const std::exception& e) {
  if (const auto* vb = dynamic_cast<const RuntimeError*>(&e)) return *vb;
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return RuntimeError(err::kOutOfMemory);
  return RuntimeError(err::kAutomationError, e.what());
}

}  // namespace zv
