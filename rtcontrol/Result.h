// Results of the operator actions: a value, or an error that says what went wrong in one
// line an operator can act on. No action of this library throws to its caller.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace rtcontrol {

// Why an action failed. exitCode is what a command-line tool exits with: 1 for a failure
// of the system (unknown name, refused connection, component in the wrong state), 2 for a
// request that is wrong in itself (malformed address, bad option value).
struct Error {
  std::string message;
  int exitCode = 1;
  bool notAnswering = false;  // the peer was reached but gave no answer within the deadline
};

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : state_(std::move(error)) {}  // NOLINT
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  const T& value() const { return std::get<0>(state_); }
  T& value() { return std::get<0>(state_); }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  // Only when !ok().
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// The result of an action that yields nothing but success.
struct Done {};
using Status = Result<Done>;

// Inside the library failures travel as exceptions up to the public function, which turns
// them into an Error (see capture in Capture.h).
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, int exitCode = 1)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// A request that is wrong in itself (exit code 2).
class RequestError : public Failure {
 public:
  explicit RequestError(const std::string& message) : Failure(message, 2) {}
};

}  // namespace rtcontrol
