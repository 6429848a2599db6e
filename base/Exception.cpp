/*
 * Turns a caught failure into the class name and message that reports show: the program's own
 * exceptions name themselves, and other failures are named by their dynamic type.
 */
#include "Exception.h"

#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {

const char* RuntimeClassName(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "EOutOfMemory";
  // Must stay ahead of the std::system_error test: std::ios_base::failure derives from it and
  // would otherwise be named "EOSError".
  if (dynamic_cast<const std::ios_base::failure*>(&failure)) return "EInOutError";
  if (dynamic_cast<const std::system_error*>(&failure)) return "EOSError";
  if (dynamic_cast<const std::invalid_argument*>(&failure)) return "EConvertError";
  if (dynamic_cast<const std::out_of_range*>(&failure)) return "ERangeError";
  if (dynamic_cast<const std::range_error*>(&failure)) return "ERangeError";
  if (dynamic_cast<const std::overflow_error*>(&failure)) return "EOverflow";
  if (dynamic_cast<const std::underflow_error*>(&failure)) return "EUnderflow";
  return "Exception";
}

}  // namespace

TFailureText DescribeFailure(const std::exception& failure) {
  if (const auto* own = dynamic_cast<const Exception*>(&failure)) {
    return {own->ClassName(), own->Message};
  }
  // The what() text of std::bad_alloc differs between standard libraries, so a fixed message is
  // given.
  if (dynamic_cast<const std::bad_alloc*>(&failure)) {
    return {"EOutOfMemory", "Out of memory"};
  }
  return {RuntimeClassName(failure), failure.what()};
}
