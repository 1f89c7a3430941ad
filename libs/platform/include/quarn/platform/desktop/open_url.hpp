#pragma once
// Hands a web address (or the program's one contact mailto) to the desktop's opener,
// `xdg-open`, as a child process with an argument vector. The caller does not learn
// whether a browser opened; only the request is made.

#include <expected>
#include <string>
#include <string_view>

namespace quarn::platform {

struct OpenUrlError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// "https://..." with no blank or control character, or "mailto:" with a plain
// address (no query part): anything else could make the opener run a handler
// chosen by a project file.
[[nodiscard]] bool url_allowed(std::string_view url) noexcept;

// Starts `xdg-open URL` and reaps it on its own thread so the UI never waits.
[[nodiscard]] std::expected<void, OpenUrlError> open_url(std::string_view url);

}  // namespace quarn::platform
