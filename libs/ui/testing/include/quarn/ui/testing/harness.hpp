#pragma once
// A headless Dear ImGui for tests: built font atlas, no renderer, a fixed display
// size and frame time, input through 1.86's io.MousePos / io.MouseDown / io.KeysDown
// with the key map the SDL binding fills, and script helpers that respect ImGui's
// timing (drag threshold, double-click time).

#include <functional>
#include <string>
#include <string_view>

#include <SDL_scancode.h>
#include <imgui.h>

#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui::testing {

struct HarnessOptions {
  ImVec2 display{800.0f, 600.0f};
  float frame_seconds = 1.0f / 60.0f;
};

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // What each frame draws, inside one full-display window.
  void set_ui(std::function<void()> ui) { ui_ = std::move(ui); }
  void frame();
  void frames(int n);

  // The fake clock: frames times the frame time.
  double now() const noexcept { return now_; }
  int frame_count() const noexcept { return frame_count_; }
  const ItemLog& items() const noexcept { return item_log(); }
  const ImDrawData* draw_data() const noexcept { return ImGui::GetDrawData(); }

  // Each helper finds its item in the last frame's item log (drawing a frame first
  // when there is none) and fails the test when it is missing.
  void click(std::string_view label);
  void double_click(std::string_view label);
  // Press at the centre, move to centre + delta over `frames` frames, release.
  void drag(std::string_view label, ImVec2 delta, int frames);
  void scroll(std::string_view label, float wheel, bool ctrl = false);
  // One character per frame into whatever has the keyboard.
  void type(std::string_view text);
  void press(SDL_Scancode key, Modifiers mods = {});
  void move_to(ImVec2 pos);

 private:
  const ItemRecord& find(std::string_view label);
  void mouse_button(bool down);

  ImGuiContext* context_ = nullptr;
  HarnessOptions options_;
  std::function<void()> ui_;
  double now_ = 0.0;
  double last_press_ = -1e9;
  bool in_double_click_ = false;
  int frame_count_ = 0;
};

// Draw-list scanning: whether the frame holds a solid rectangle of `colour` covering
// `min`..`max` (within `tolerance` points), and whether its glyphs spell `text`
// (blanks ignored, since they leave no glyph).
bool has_rect(const ImDrawData* data, ImVec2 min, ImVec2 max, ImU32 colour, float tolerance = 1.0f);
bool has_text(const ImDrawData* data, std::string_view text);

}  // namespace quarn::ui::testing
