#pragma once
// The windowing shell: one SDL window with an OpenGL 4.5 core context, Dear ImGui on
// it, and the loop that waits for events, builds each frame's input, runs the
// application's update and presents the result.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/shell/hooks.hpp"
#include "quarn/ui/shell/rgba_image.hpp"

namespace quarn::ui {

struct ShellOptions {
  std::string title = "Quarn";
  int width = 1440;  // inner size, logical pixels
  int height = 900;
  int min_width = 900;
  int min_height = 600;
  bool maximized = false;
  bool decorated = true;
  // Made on another thread while the window opens, and set before it is shown.
  std::function<std::optional<RgbaImage>()> icon;
};

using AppFactory = std::function<std::expected<std::unique_ptr<App>, AppError>(CreationContext&)>;

struct ShellError {
  enum class Kind { window, app_creation };
  Kind kind = Kind::window;
  std::string detail;

  [[nodiscard]] std::string message() const { return detail; }
  // The form written after "Error: " when the program ends with this error.
  [[nodiscard]] std::string debug_description() const;
};

// Opens the window, calls `factory` once and runs frames until the window closes.
// The application is dropped before the window goes.
[[nodiscard]] std::expected<void, ShellError> run_shell(const ShellOptions& options, const AppFactory& factory,
                                                        const ShellHooks& hooks = {});

// Asks the shell for a frame; safe from any thread, a no-op while no shell runs.
void request_repaint() noexcept;

}  // namespace quarn::ui
