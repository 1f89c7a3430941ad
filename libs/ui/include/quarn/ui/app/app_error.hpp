#pragma once
// Why the application object could not be made.

#include <string>
#include <utility>

namespace quarn::ui {

struct AppError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

}  // namespace quarn::ui
