#pragma once
// A path as the status line and the hub show it: its bytes made valid text.

#include <filesystem>
#include <string>

#include "quarn/platform/utf8.hpp"

namespace quarn::ui {

[[nodiscard]] inline std::string path_display_text(const std::filesystem::path& p) {
  return platform::to_display_text(p.native());
}

}  // namespace quarn::ui
