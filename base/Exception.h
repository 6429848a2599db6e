// The common failure family: every failure the program catches is a
// std::exception; those it raises itself carry a class name of their own.
#pragma once

#include <exception>
#include <string>

/// Base of the failures the program and its network pack raise.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

  std::string Message;
};

/// Declares a failure class whose ClassName() is its own name.
#define DECLARE_EXCEPTION_CLASS(Name, Base)                              \
  class Name : public Base {                                             \
   public:                                                               \
    using Base::Base;                                                    \
    const char* ClassName() const noexcept override { return #Name; }    \
  }

/// Class name and message of a caught failure, as reports show them.
struct TFailureText {
  std::string ClassName;
  std::string Message;
};

/// Describes any member of the family; runtime failures get the class name
/// of their kind (std::bad_alloc is "EOutOfMemory", and so on).
TFailureText DescribeFailure(const std::exception& failure);
