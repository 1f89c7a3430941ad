// The title bar row, the window buttons and the grips, read back from the draw lists
// of the headless toolkit harness.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/gpu/gpu.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/chrome/titlebar.hpp"
#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {

using testing::Harness;
using testing::has_rect;

// Whether some vertex inside `min`..`max` has exactly `colour`.
bool has_colour_in(const ImDrawData* data, ImVec2 min, ImVec2 max, ImU32 colour) {
  // Compares vertex colours as packed before blending, alpha included, and counts the box's edges
  // as inside. It looks at vertices, not at filled pixels, so a shape that crosses the box with
  // its corners outside it goes unseen.
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y) return true;
  return false;
}

// Follows one button through idle, hovered, held and released, then draws the row again for a
// maximised window. The steps depend on their order, since pointer and button state carry over
// from frame to frame.
TEST(chrome_titlebar, CloseButtonColours) {
  Harness h({ImVec2(800.0f, 200.0f)});
  WindowCommands commands;
  h.set_ui([&] {
    FrameInput input;
    // The input is built anew each frame but points at the test's own commands, so what a frame
    // queues can still be read after it.
    input.commands = &commands;
    window_buttons(TitlebarMode::Custom, {}, 800.0f, 0.0f, 32.0f, input);
  });
  h.frame();
  const ItemRecord* close = h.items().find("Close");
  ASSERT_NE(close, nullptr);
  EXPECT_FLOAT_EQ(close->max.x - close->min.x, 44.0f);
  EXPECT_GE(close->max.y - close->min.y, 32.0f);
  // Copied out because the checks go on after further frames; the record itself is not read again
  // once the pointer has moved.
  const ImVec2 min = close->min, max = close->max;
  const ImU32 hovered = IM_COL32(230, 80, 80, 255), pressed = IM_COL32(190, 55, 55, 255);
  EXPECT_FALSE(has_rect(h.draw_data(), min, max, hovered));  // idle looks like the others

  h.move_to(close->centre());
  EXPECT_TRUE(has_rect(h.draw_data(), min, max, hovered));
  EXPECT_TRUE(has_colour_in(h.draw_data(), min, max, IM_COL32_WHITE));

  // Writing the button state directly keeps it held across frames, so the pressed colour can be
  // read before the release.
  ImGui::GetIO().MouseDown[0] = true;
  h.frames(2);
  EXPECT_TRUE(has_rect(h.draw_data(), min, max, pressed));
  EXPECT_TRUE(has_colour_in(h.draw_data(), min, max, IM_COL32_WHITE));
  // Holding the button queues nothing; the command comes with the release in the next frame.
  EXPECT_TRUE(commands.list.empty());
  ImGui::GetIO().MouseDown[0] = false;
  h.frame();
  // Must stop here when the list is empty, as back() on an empty vector is undefined.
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
  // A frame has to run the new callback before its items can be looked up.
  h.frame();
  EXPECT_EQ(h.items().find("Maximize"), nullptr);
  h.click("Restore");
  ASSERT_FALSE(commands.list.empty());
  EXPECT_EQ(commands.list.back(), WindowCommand::restore);
}

TEST(chrome_titlebar, GripSizes) {
  struct Case {
    // Window size, then the expected corner length and edge thickness. The rows fit a third of the
    // shorter side, capped at 12 for corners and 6 for edges: 30 gives 10 and 6, 12 gives 4 and 4,
    // and an empty window gives 0.
    float w, h, g, t;
  } cases[] = {{1440, 900, 12, 6}, {30, 30, 10, 6}, {12, 300, 4, 4}, {0, 100, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(grip_corner(c.w, c.h), c.g) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(grip_edge(c.w, c.h), c.t) << c.w << "x" << c.h;
  }
  // The tests rely on the order of the grips: index 3 is the south-east corner and index 4 the top
  // edge.
  const auto grips = resize_grips({{0, 0}, {1440, 900}});
  EXPECT_EQ(grips[3].direction, ResizeDirection::SouthEast);
  // The corner is 12 long on both sides: 1440 - 12 = 1428 and 900 - 12 = 888.
  EXPECT_EQ(grips[3].rect.min, (ScreenPoint{1428, 888}));
  EXPECT_EQ(grips[3].rect.max, (ScreenPoint{1440, 900}));
  EXPECT_EQ(grips[4].direction, ResizeDirection::North);
  // The top edge runs between the two corners, from 12 to 1440 - 12 = 1428, and is 6 thick, so it
  // does not overlap them.
  EXPECT_EQ(grips[4].rect.min, (ScreenPoint{12, 0}));
  EXPECT_EQ(grips[4].rect.max, (ScreenPoint{1428, 6}));

  // Published for the hit test only while the window is neither maximised nor full screen.
  Harness h({ImVec2(1440.0f, 900.0f)});
  // Eight grips are four corners and four edges. Either window flag, or the native title bar,
  // brings the count to zero.
  for (const auto& [maximized, fullscreen, mode, count] :
       {std::tuple{false, false, TitlebarMode::Custom, 8u}, std::tuple{true, false, TitlebarMode::Custom, 0u},
        std::tuple{false, true, TitlebarMode::Custom, 0u}, std::tuple{false, false, TitlebarMode::Native, 0u}}) {
    // Fresh for each row, so grips from an earlier row cannot be counted. The callback refers to
    // this pass's locals, so no frame may run between the end of a pass and the next set_ui.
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

// The box around the vertices of exactly `colour` inside `min`..`max`; none without any.
std::optional<std::pair<ImVec2, ImVec2>> colour_bounds(const ImDrawData* data, ImVec2 min, ImVec2 max, ImU32 colour) {
  // Stays empty until a vertex matches, which keeps "colour not drawn" apart from a box of no
  // size.
  std::optional<std::pair<ImVec2, ImVec2>> box;
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != colour || v.pos.x < min.x || v.pos.x > max.x || v.pos.y < min.y || v.pos.y > max.y) continue;
      // The first match is both corners of the box, so no artificial starting limits are needed.
      if (!box) box.emplace(v.pos, v.pos);
      box->first = ImVec2(std::min(box->first.x, v.pos.x), std::min(box->first.y, v.pos.y));
      box->second = ImVec2(std::max(box->second.x, v.pos.x), std::max(box->second.y, v.pos.y));
    }
  return box;
}

// The rectangles drawn with a texture other than the font atlas (the logo's).
std::vector<std::pair<ImVec2, ImVec2>> image_rects(const ImDrawData* data) {
  std::vector<std::pair<ImVec2, ImVec2>> rects;
  // ImGui draws text and plain shapes with the font atlas, so a command with another texture is an
  // image.
  const ImTextureID fonts = ImGui::GetIO().Fonts->TexID;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // A command without elements would leave the inverted starting box below as its result.
      if (cmd.TextureId == fonts || cmd.ElemCount == 0) continue;
      ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // Indices are relative to the command's own vertex offset; without adding it, a command
        // with a non-zero offset would read another one's vertices.
        const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
        lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
      }
      // One rectangle per draw command: images that ImGui merges into one command come out as one
      // box around them.
      rects.emplace_back(lo, hi);
    }
  }
  return rects;
}

TEST(chrome_titlebar, WordmarkBackgroundLogoAndName) {
  auto app = quarn::ui::testing::make_headless_app();  // its rendering state holds the logo's textures
  ASSERT_NE(app, nullptr);
  Harness h({ImVec2(400.0f, 100.0f)});
  int clicks = 0;
  h.set_ui([&] {
    ImGui::SetCursorScreenPos(ImVec2(20.0f, 30.0f));
    if (wordmark_button(&app->rendering.logos).clicked) ++clicks;
  });
  h.frame();
  const ItemRecord* mark = h.items().find(kWordmarkLabel);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->hover_text, "Quarn Hub & Quick Actions");
  const ImVec2 min = mark->min, max = mark->max;
  EXPECT_FLOAT_EQ(max.x - min.x, 74.0f);
  EXPECT_FLOAT_EQ(max.y - min.y, 22.0f);
  const float mid_y = (min.y + max.y) * 0.5f;

  // The two tints differ only in alpha, which the exact comparison of vertex colours tells apart.
  const ImU32 hovered = IM_COL32(255, 255, 255, 14), pressed = IM_COL32(255, 255, 255, 26);
  struct Case {
    const char* state;
    std::optional<ImU32> background;
  };
  // Parks the pointer inside the window but off the button, for the idle row.
  h.move_to(ImVec2(300.0f, 90.0f));
  for (const Case& c : {Case{"idle", std::nullopt}, Case{"hovered", hovered}, Case{"pressed", pressed}}) {
    // An empty background equals neither tint, so the idle row moves nothing. The pressed row
    // relies on the hovered row having left the pointer on the button.
    if (c.background == hovered) h.move_to(mark->centre());
    if (c.background == pressed) {
      ImGui::GetIO().MouseDown[0] = true;
      h.frames(2);
    }
    const ImDrawData* data = h.draw_data();
    // Both tints are looked for in each state: the expected one has to be there and the other one
    // absent.
    for (const ImU32 other : {hovered, pressed}) {
      const auto box = colour_bounds(data, min, max, other);
      if (c.background != other) {
        EXPECT_FALSE(box) << c.state;
        continue;
      }
      ASSERT_TRUE(box) << c.state;
      // Filled to the rectangle's edges with rounded corners.
      EXPECT_NEAR(box->first.x, min.x, 0.6f) << c.state;
      // ImGui's anti-aliased fill puts its solid vertices half a pixel inside the outline, which
      // the tolerance of 0.6 lets through.
      EXPECT_NEAR(box->second.x, max.x, 0.6f) << c.state;
      EXPECT_NEAR(box->first.y, min.y, 0.6f) << c.state;
      EXPECT_NEAR(box->second.y, max.y, 0.6f) << c.state;
      // The bounds match while no plain rectangle is found, and that is what shows the corners to
      // be rounded.
      EXPECT_FALSE(has_rect(data, min, max, other, 0.5f)) << c.state;
    }
    if (c.background) {
      EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand) << c.state;
    } else {
      EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand) << c.state;
    }

    // The logo fitted into the 16-point square centred 12 points in.
    const auto images = image_rects(data);
    ASSERT_EQ(images.size(), 1u) << c.state;
    const auto [lo, hi] = images.front();
    EXPECT_NEAR((lo.x + hi.x) * 0.5f, min.x + 12.0f, 0.01f);
    EXPECT_NEAR((lo.y + hi.y) * 0.5f, mid_y, 0.01f);
    // The longer side is exactly 16 and the shorter at most that, so a picture twice as wide as
    // high would be 16 by 8.
    EXPECT_NEAR(std::max(hi.x - lo.x, hi.y - lo.y), 16.0f, 0.01f);
    EXPECT_LE(std::min(hi.x - lo.x, hi.y - lo.y), 16.0f);

    // The name in the accent colour from 24 points in, around the vertical centre.
    const auto name = colour_bounds(data, min, max, IM_COL32(16, 185, 129, 255));
    ASSERT_TRUE(name) << c.state;
    EXPECT_NEAR(name->first.x, min.x + 24.0f, 2.0f);
    // The name has to reach past 50 points yet end inside the button, which is 74 wide.
    EXPECT_GT(name->second.x, min.x + 50.0f);
    EXPECT_LT(name->second.x, max.x);
    EXPECT_NEAR((name->first.y + name->second.y) * 0.5f, mid_y, 2.0f);
  }
  // The button is still held here; only the release in the next frame counts as a click, and just
  // once.
  EXPECT_EQ(clicks, 0);
  ImGui::GetIO().MouseDown[0] = false;
  h.frame();
  EXPECT_EQ(clicks, 1);
}

TEST(chrome_titlebar, TitleAndDragArea) {
  // The bullet marks unsaved changes and goes in front of the name.
  EXPECT_EQ(title_text(title_info(std::nullopt, true)), "\u2022 untitled");
  EXPECT_EQ(title_text(title_info(std::nullopt, false)), "untitled");
  const TitleInfo saved = title_info(std::filesystem::path("/films/Trip.quarn"), false);
  EXPECT_EQ(saved.name, "Trip.quarn");
  EXPECT_EQ(saved.path, "/films/Trip.quarn");
  EXPECT_FALSE(title_info(std::nullopt, false).path);

  auto app = quarn::ui::testing::make_headless_app();
  Harness h({ImVec2(1440.0f, 900.0f)});
  WindowCommands commands;
  float width = 1440.0f;
  h.set_ui([&] {
    FrameInput input;
    input.commands = &commands;
    // Emptied each frame, so a drag area published earlier cannot linger once the row stops
    // publishing one. The narrow window at the end depends on it.
    commands.hit = {};
    // Path, dirty flag and width are read anew each frame, so changing them below shows in the
    // next one.
    draw_titlebar_row(*app, title_info(app->document.project_path, app->edit.dirty), {{0, 0}, {width, 32}}, input,
                      &app->rendering.logos);
  });
  // Also false when the drag item is missing, so a negative result means something only next to a
  // positive one from the same frame.
  const auto title_colour_drawn = [&](ImGuiCol colour) {
    const ItemRecord* drag = h.items().find(kTitlebarDragId);
    return drag != nullptr && has_colour_in(h.draw_data(), drag->min, drag->max, ImGui::GetColorU32(colour));
  };
  h.frame();
  ASSERT_NE(h.items().find(kTitlebarDragId), nullptr);
  EXPECT_TRUE(commands.hit.drag.has_value());
  EXPECT_TRUE(title_colour_drawn(ImGuiCol_TextDisabled));
  EXPECT_TRUE(testing::has_text(h.draw_data(), "untitled"));

  app->edit.dirty = true;
  h.frame();
  EXPECT_TRUE(title_colour_drawn(ImGuiCol_Text));
  EXPECT_FALSE(title_colour_drawn(ImGuiCol_TextDisabled));

  // A double click asks to maximise.
  h.double_click(kTitlebarDragId);
  bool maximise = false;
  // The double click may queue other commands as well, so one match anywhere in the list is
  // enough.
  for (auto c : commands.list) maximise |= c == WindowCommand::maximize;
  EXPECT_TRUE(maximise);

  width = 300.0f;  // narrower than the menu bar and the buttons
  h.frames(2);
  // Without room for a title, the item and its hit area go together.
  EXPECT_EQ(h.items().find(kTitlebarDragId), nullptr);
  EXPECT_FALSE(commands.hit.drag.has_value());
}

}  // namespace
}  // namespace quarn::ui
