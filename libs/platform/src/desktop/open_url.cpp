#include "quarn/platform/desktop/open_url.hpp"

#include <thread>

#include <fmt/format.h>

#include "quarn/platform/process.hpp"
#include "quarn/platform/thread_name.hpp"

namespace quarn::platform {

bool url_allowed(std::string_view url) noexcept {
  constexpr std::string_view https = "https://", mailto = "mailto:";
  std::string_view rest;
  if (url.starts_with(https))
    rest = url.substr(https.size());
  else if (url.starts_with(mailto))
    rest = url.substr(mailto.size());
  else
    return false;
  if (rest.empty()) return false;
  for (const char c : rest) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  if (url.starts_with(mailto)) {
    if (rest.find_first_of("?&/") != std::string_view::npos || rest.find('@') == std::string_view::npos) return false;
  }
  return true;
}

std::expected<void, OpenUrlError> open_url(std::string_view url) {
  if (!url_allowed(url)) return std::unexpected(OpenUrlError{fmt::format("Refused to open {}", url)});
  Command command{.program = "xdg-open", .args = {std::string(url)}};
  command.stdout_mode = Stdio::Null;
  command.stderr_mode = Stdio::Null;
  // The browser it starts is the user's, and stays when the editor closes.
  command.lifetime = Lifetime::Detached;
  auto child = spawn(command);
  if (!child) return std::unexpected(OpenUrlError{fmt::format("Could not open {}: {}", url, child.error().message())});
  // xdg-open may wait for the browser; this reaper keeps that off the UI thread. It
  // only waits (nothing in it throws), so it needs none of the job supervision.
  std::thread([c = std::move(*child)]() mutable noexcept {
    set_current_thread_name("quarn-url-open");
    (void)c.wait();
  }).detach();
  return {};
}

}  // namespace quarn::platform
