// The title bar row, the window buttons and the grips, read back from the draw lists
// of the headless toolkit harness.
#include <optional>

#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/gpu/gpu.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/chrome/titlebar.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {

using testing::Harness;
using testing::has_rect;

// Whether some vertex inside `min`..`max` has exactly `colour`.
bool has_colour_in(const ImDrawData* data, ImVec2 min, ImVec2 max, ImU32 colour) {
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y) return true;
  return false;
}

TEST(chrome_titlebar, CloseButtonColours) {
  Harness h({ImVec2(800.0f, 200.0f)});
  WindowCommands commands;
  h.set_ui([&] {
    FrameInput input;
    input.commands = &commands;
    window_buttons(TitlebarMode::Custom, {}, 800.0f, 0.0f, 32.0f, input);
  });
  h.frame();
  const ItemRecord* close = h.items().find("Close");
  ASSERT_NE(close, nullptr);
  EXPECT_FLOAT_EQ(close->max.x - close->min.x, 44.0f);
  EXPECT_GE(close->max.y - close->min.y, 32.0f);
  const ImVec2 min = close->min, max = close->max;
  const ImU32 hovered = IM_COL32(230, 80, 80, 255), pressed = IM_COL32(190, 55, 55, 255);
  EXPECT_FALSE(has_rect(h.draw_data(), min, max, hovered));  // idle looks like the others

  h.move_to(close->centre());
  EXPECT_TRUE(has_rect(h.draw_data(), min, max, hovered));
  EXPECT_TRUE(has_colour_in(h.draw_data(), min, max, IM_COL32_WHITE));

  ImGui::GetIO().MouseDown[0] = true;
  h.frames(2);
  EXPECT_TRUE(has_rect(h.draw_data(), min, max, pressed));
  EXPECT_TRUE(has_colour_in(h.draw_data(), min, max, IM_COL32_WHITE));
  EXPECT_TRUE(commands.list.empty());
  ImGui::GetIO().MouseDown[0] = false;
  h.frame();
  ASSERT_FALSE(commands.list.empty());
  EXPECT_EQ(commands.list.back(), WindowCommand::request_close);  // checked like the window manager's close

  // Maximised, the middle button restores.
  commands.list.clear();
  h.set_ui([&] {
    FrameInput input;
    input.commands = &commands;
    input.window.maximized = true;
    window_buttons(TitlebarMode::Custom, input.window, 800.0f, 0.0f, 32.0f, input);
  });
  h.frame();
  EXPECT_EQ(h.items().find("Maximize"), nullptr);
  h.click("Restore");
  ASSERT_FALSE(commands.list.empty());
  EXPECT_EQ(commands.list.back(), WindowCommand::restore);
}

TEST(chrome_titlebar, GripSizes) {
  struct Case {
    float w, h, g, t;
  } cases[] = {{1440, 900, 12, 6}, {30, 30, 10, 6}, {12, 300, 4, 4}, {0, 100, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(grip_corner(c.w, c.h), c.g) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(grip_edge(c.w, c.h), c.t) << c.w << "x" << c.h;
  }
  const auto grips = resize_grips({{0, 0}, {1440, 900}});
  EXPECT_EQ(grips[3].direction, ResizeDirection::SouthEast);
  EXPECT_EQ(grips[3].rect.min, (ScreenPoint{1428, 888}));
  EXPECT_EQ(grips[3].rect.max, (ScreenPoint{1440, 900}));
  EXPECT_EQ(grips[4].direction, ResizeDirection::North);
  EXPECT_EQ(grips[4].rect.min, (ScreenPoint{12, 0}));
  EXPECT_EQ(grips[4].rect.max, (ScreenPoint{1428, 6}));

  // Published for the hit test only while the window is neither maximised nor full screen.
  Harness h({ImVec2(1440.0f, 900.0f)});
  for (const auto& [maximized, fullscreen, mode, count] :
       {std::tuple{false, false, TitlebarMode::Custom, 8u}, std::tuple{true, false, TitlebarMode::Custom, 0u},
        std::tuple{false, true, TitlebarMode::Custom, 0u}, std::tuple{false, false, TitlebarMode::Native, 0u}}) {
    WindowCommands commands;
    h.set_ui([&] {
      FrameInput input;
      input.commands = &commands;
      input.window.maximized = maximized;
      input.window.fullscreen = fullscreen;
      window_resize_grips(mode, input.window, input);
    });
    h.frame();
    EXPECT_EQ(commands.hit.grips.size(), count);
  }
}

std::unique_ptr<App> make_app() { return quarn::ui::testing::make_headless_app(); }

TEST(chrome_titlebar, TitleAndDragArea) {
  EXPECT_EQ(title_text(title_info(std::nullopt, true)), "\u2022 untitled");
  EXPECT_EQ(title_text(title_info(std::nullopt, false)), "untitled");
  const TitleInfo saved = title_info(std::filesystem::path("/films/Trip.quarn"), false);
  EXPECT_EQ(saved.name, "Trip.quarn");
  EXPECT_EQ(saved.path, "/films/Trip.quarn");
  EXPECT_FALSE(title_info(std::nullopt, false).path);

  auto app = make_app();
  Harness h({ImVec2(1440.0f, 900.0f)});
  WindowCommands commands;
  float width = 1440.0f;
  h.set_ui([&] {
    FrameInput input;
    input.commands = &commands;
    commands.hit = {};
    draw_titlebar_row(*app, title_info(app->document.project_path, app->document.dirty), {{0, 0}, {width, 32}}, input);
  });
  const auto title_colour_drawn = [&](ImGuiCol colour) {
    const ItemRecord* drag = h.items().find(kTitlebarDragId);
    return drag != nullptr && has_colour_in(h.draw_data(), drag->min, drag->max, ImGui::GetColorU32(colour));
  };
  h.frame();
  ASSERT_NE(h.items().find(kTitlebarDragId), nullptr);
  EXPECT_TRUE(commands.hit.drag.has_value());
  EXPECT_TRUE(title_colour_drawn(ImGuiCol_TextDisabled));
  EXPECT_TRUE(testing::has_text(h.draw_data(), "untitled"));

  app->document.dirty = true;
  h.frame();
  EXPECT_TRUE(title_colour_drawn(ImGuiCol_Text));
  EXPECT_FALSE(title_colour_drawn(ImGuiCol_TextDisabled));

  // A double click asks to maximise.
  h.double_click(kTitlebarDragId);
  bool maximise = false;
  for (auto c : commands.list) maximise |= c == WindowCommand::maximize;
  EXPECT_TRUE(maximise);

  width = 300.0f;  // narrower than the menu bar and the buttons
  h.frames(2);
  EXPECT_EQ(h.items().find(kTitlebarDragId), nullptr);
  EXPECT_FALSE(commands.hit.drag.has_value());
}

}  // namespace
}  // namespace quarn::ui
