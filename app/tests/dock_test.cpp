// The real program under Xvfb with openbox, driven by a script: the Default dock
// layout's four tab rows as they reach the screen, probed in a screenshot at the
// tab rectangles the program logged for that frame.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "picture.hpp"
#include "quarn/core/json/reader.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

struct Tab {
  std::string title;
  float x0, y0, x1, y1;
  bool active;
};

// Two fills that differ by no more than the screenshot's rounding.
bool same_fill(std::array<int, 3> a, std::array<int, 3> b) { return near_colour(a, b, 2); }

TEST(DockScreen, DefaultLayoutDrawsItsFourTabRows) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kWindowed);
  const fs::path out = sandbox.folder("out");
  const auto run = run_script(script(std::string(kSettled) + R"({"screenshot": "dock.png"})"), out);
  ASSERT_EQ(run.code, 0) << run.text;
  ASSERT_EQ(run.steps().size(), 2u);
  const auto& step = run.steps()[1];
  const std::map<std::string, bool> titles{
      {"Preview", true},   {"Timeline", true}, {"Media Bin", true}, {"Library", false}, {"Audio & Tracks", false},
      {"Inspector", true}, {"Titles", false},  {"Captions", false}, {"Effects", false}, {"Sequence & Export", false}};
  std::map<std::string, Tab> tabs;
  for (const auto& item : step.find("items")->as_array()) {
    const std::string label(item.find("label")->as_string());
    if (!titles.contains(label)) continue;
    const auto r = rect_of(item);
    EXPECT_FALSE(tabs.contains(label)) << label << " logged twice";
    tabs[label] = Tab{label, r.x0, r.y0, r.x1, r.y1, item.find("selected")->as_bool()};
  }
  ASSERT_EQ(tabs.size(), titles.size());
  for (const auto& [title, active] : titles) EXPECT_EQ(tabs[title].active, active) << title;

  const auto shot = load_png(out / "dock.png");
  ASSERT_TRUE(shot.has_value());
  const Picture& picture = *shot;
  ASSERT_EQ(picture.width, 1440);
  ASSERT_EQ(picture.height, 900);

  // Each group's tabs share one row: one top edge, side by side from the left. A row
  // ends at the first upright separator to its right (or the window's edge); tabs
  // that overflow it are clipped there.
  std::vector<Rect> uprights;
  for (const auto& item : step.find("items")->as_array()) {
    const auto rect = rect_of(item);
    if (item.find("label")->as_string().starts_with("dock-separator-") && rect.height() > rect.width())
      uprights.push_back(rect);
  }
  const auto row_end = [&](const Tab& first) {
    float end = static_cast<float>(picture.width);
    for (const auto& u : uprights) {
      if (u.x0 >= first.x0 && u.y0 <= first.y0 && first.y1 <= u.y1) end = std::min(end, u.x0);
    }
    return end;
  };
  const std::vector<std::vector<std::string>> rows{{"Preview"},
                                                   {"Timeline"},
                                                   {"Media Bin", "Library", "Audio & Tracks"},
                                                   {"Inspector", "Titles", "Captions", "Effects", "Sequence & Export"}};
  // A corner inside each tab, clear of its text, holds the tab's fill.
  const auto fill = [&](const Tab& t) { return picture.at(t.x0 + 1, t.y0 + 1); };
  const auto active_fill = fill(tabs["Preview"]);
  const auto idle_fill = fill(tabs["Library"]);
  EXPECT_FALSE(same_fill(active_fill, idle_fill));
  std::vector<std::array<int, 3>> row_ends;
  for (const auto& row : rows) {
    const Tab& first = tabs[row.front()];
    const float end = row_end(first);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const Tab& t = tabs[row[i]];
      EXPECT_EQ(t.y0, first.y0) << t.title;
      if (i > 0) {
        EXPECT_GE(t.x0, tabs[row[i - 1]].x1) << t.title;
      }
      if (t.x0 + 4 >= end) continue;  // scrolled out of sight
      const auto seen = fill(t);
      EXPECT_TRUE(same_fill(seen, t.active ? active_fill : idle_fill))
          << t.title << ": " << seen[0] << "," << seen[1] << "," << seen[2];
      // The tab's own title is written in it: some pixel differs from the fill.
      bool text = false;
      for (float x = t.x0 + 2; x < std::min(t.x1, end) - 2 && !text; x += 1)
        text = !same_fill(picture.at(x, (t.y0 + t.y1) / 2), seen);
      EXPECT_TRUE(text) << t.title;
    }
    // Past the last tab the row's own background runs on to the row's end.
    if (const Tab& last = tabs[row.back()]; last.x1 + 8 < end)
      row_ends.push_back(picture.at(last.x1 + 6, (first.y0 + first.y1) / 2));
  }
  ASSERT_GE(row_ends.size(), 2u);  // the Preview and Timeline rows have room to spare
  for (const auto& end : row_ends) {
    EXPECT_TRUE(same_fill(end, row_ends.front()));
    EXPECT_FALSE(same_fill(end, active_fill));
    EXPECT_FALSE(same_fill(end, idle_fill));
  }
}

}  // namespace
}  // namespace quarn_test
