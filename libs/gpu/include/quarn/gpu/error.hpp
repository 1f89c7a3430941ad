#pragma once
// Errors of the GPU layer. `message()` is the text shown to people.

#include <functional>
#include <string>

namespace quarn::gpu {

enum class ErrorKind {
  NoAdapter,            // no display or platform that can give an OpenGL 4.5 device
  DeviceRequestFailed,  // the context could not be made or lacks OpenGL 4.5 core
  Validation,           // a call broke the layer's or OpenGL's rules
  BufferMap,            // a read mapping could not be made
  Timeout,              // a wait on a submission did not end in time
  DeviceLost,           // the device stopped answering
};

struct Error {
  using Kind = ErrorKind;
  Kind kind = Kind::Validation;
  std::string detail;

  [[nodiscard]] std::string message() const { return detail; }
};

// Receives the errors that object creation, writes and submissions cannot return,
// in the order they happen (OpenGL debug output of the error type included).
using ErrorHandler = std::function<void(const Error&)>;

}  // namespace quarn::gpu
