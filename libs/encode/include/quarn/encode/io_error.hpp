#pragma once
// The export's I/O failure: the operating system's code and what was being done,
// or a plain explanation when no system call failed.

#include <string>
#include <system_error>

namespace quarn::encode {

struct IoError {
  std::error_code code;  // empty when the text alone explains the failure
  std::string detail;

  static IoError from_errno(std::string what, int err) {
    return {std::error_code(err, std::generic_category()), std::move(what)};
  }
  static IoError plain(std::string text) { return {{}, std::move(text)}; }
  [[nodiscard]] std::string message() const;
};

}  // namespace quarn::encode
