#pragma once
// Importing media files into the open project.

#include <expected>
#include <string>

namespace quarn::ui {

class App;

struct ImportError {
  std::string text;
  [[nodiscard]] const std::string& message() const noexcept { return text; }
};

// Starts an import batch for a file or folder. A path that names neither is "Not a
// supported media file: {}"; nothing is imported yet otherwise.
[[nodiscard]] std::expected<void, ImportError> import_media_path(App& app, const std::string& path);

}  // namespace quarn::ui
