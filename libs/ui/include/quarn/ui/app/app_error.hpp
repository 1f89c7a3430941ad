#pragma once
// Why the application object could not be made.

#include <string>
#include <utility>

namespace quarn::ui {

class AppError {
 public:
  explicit AppError(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] const std::string& message() const noexcept { return text_; }

 private:
  std::string text_;
};

}  // namespace quarn::ui
