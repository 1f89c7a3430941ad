#pragma once
// One editor pane alone in a headless frame, and the steps the pane tests share.

#include <string_view>

#include <SDL_scancode.h>

#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui::fixtures {

// The pane itself is set up by the test's own type through `harness.set_ui`.
struct PaneHarness {
  testing::Harness harness;
  explicit PaneHarness(ImVec2 display) : harness({.display = display}) {}

  const ItemRecord* item(std::string_view label) const { return harness.items().find(label); }
  bool shows(std::string_view text) const { return testing::has_text(harness.draw_data(), text); }
  // A double click opens a drag value for typing with its text selected.
  void type_into(std::string_view label, std::string_view text) {
    harness.frames(30);  // out of reach of an earlier click's double click
    harness.double_click(label);
    harness.type(text);
    harness.press(SDL_SCANCODE_RETURN);
    harness.frames(2);
  }
};

}  // namespace quarn::ui::fixtures
