#pragma once
// What the shell saw of the user and the window since the last frame.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarn/core/input/keymap.hpp"
#include "quarn/ui/shell/window_commands.hpp"

namespace quarn::ui {

struct PointerPos {
  float x = 0;  // points from the window's top-left corner
  float y = 0;
  friend constexpr bool operator==(const PointerPos&, const PointerPos&) = default;
};

// SDL reports no hovering, so a drop is known only when it lands.
struct DroppedFile {
  std::filesystem::path path;
  std::optional<PointerPos> pointer;  // none when the pointer is outside the window
};

struct WindowState {
  float width = 0;  // points
  float height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool focused = false;
};

struct FrameInput {
  // Presses, auto-repeats and releases in order, and the modifiers held at the end.
  core::KeyInput keys;
  std::string text;  // UTF-8 typed this frame
  std::vector<DroppedFile> dropped_files;
  bool close_requested = false;
  float pixels_per_point = 1.0f;  // drawable size over window size
  WindowState window;
  std::chrono::steady_clock::time_point time{};
  // Where the frame leaves its window requests; the shell owns the list and
  // empties it before every frame. Null when no window takes commands.
  WindowCommands* commands = nullptr;
};

}  // namespace quarn::ui
