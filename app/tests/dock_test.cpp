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

namespace {

namespace fs = std::filesystem;

struct Tab {
  std::string title;
  float x0, y0, x1, y1;
  bool active;
};

using quarn_test::Picture;
using quarn_test::slurp;

bool near(std::array<int, 3> a, std::array<int, 3> b) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > 2) return false;
  }
  return true;
}

TEST(DockScreen, DefaultLayoutDrawsItsFourTabRows) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json") << R"({"version": 1, "window": {"start_maximized": false}})";
  const fs::path out = sandbox.config().parent_path() / "out";
  fs::create_directories(out);
  auto child = quarn_test::spawn_with_script(R"({"steps": [{"frame": 60, "screenshot": "dock.png"}]})", out);
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->code, 0);

  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  ASSERT_EQ(dump->as_array().size(), 1u);
  const std::map<std::string, bool> titles{
      {"Preview", true},   {"Timeline", true}, {"Media Bin", true}, {"Library", false}, {"Audio & Tracks", false},
      {"Inspector", true}, {"Titles", false},  {"Captions", false}, {"Effects", false}, {"Sequence & Export", false}};
  std::map<std::string, Tab> tabs;
  for (const auto& item : dump->as_array()[0].find("items")->as_array()) {
    const std::string label(item.find("label")->as_string());
    if (!titles.contains(label)) continue;
    const auto& r = item.find("rect")->as_array();
    EXPECT_FALSE(tabs.contains(label)) << label << " logged twice";
    tabs[label] = Tab{label,
                      static_cast<float>(r[0].number_as_f64()),
                      static_cast<float>(r[1].number_as_f64()),
                      static_cast<float>(r[2].number_as_f64()),
                      static_cast<float>(r[3].number_as_f64()),
                      item.find("selected")->as_bool()};
  }
  ASSERT_EQ(tabs.size(), titles.size());
  for (const auto& [title, active] : titles) EXPECT_EQ(tabs[title].active, active) << title;

  const auto shot = quarn_test::load_png(out / "dock.png");
  ASSERT_TRUE(shot.has_value());
  const Picture& picture = *shot;
  ASSERT_EQ(picture.width, 1440);
  ASSERT_EQ(picture.height, 900);

  // Each group's tabs share one row: one top edge, side by side from the left. A row
  // ends at the first upright separator to its right (or the window's edge); tabs
  // that overflow it are clipped there.
  std::vector<std::array<float, 4>> uprights;
  for (const auto& item : dump->as_array()[0].find("items")->as_array()) {
    const auto& r = item.find("rect")->as_array();
    const std::array<float, 4> rect{static_cast<float>(r[0].number_as_f64()), static_cast<float>(r[1].number_as_f64()),
                                    static_cast<float>(r[2].number_as_f64()), static_cast<float>(r[3].number_as_f64())};
    if (item.find("label")->as_string().starts_with("dock-separator-") && rect[3] - rect[1] > rect[2] - rect[0])
      uprights.push_back(rect);
  }
  const auto row_end = [&](const Tab& first) {
    float end = static_cast<float>(picture.width);
    for (const auto& u : uprights) {
      if (u[0] >= first.x0 && u[1] <= first.y0 && first.y1 <= u[3]) end = std::min(end, u[0]);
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
  EXPECT_FALSE(near(active_fill, idle_fill));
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
      EXPECT_TRUE(near(seen, t.active ? active_fill : idle_fill))
          << t.title << ": " << seen[0] << "," << seen[1] << "," << seen[2];
      // The tab's own title is written in it: some pixel differs from the fill.
      bool text = false;
      for (float x = t.x0 + 2; x < std::min(t.x1, end) - 2 && !text; x += 1)
        text = !near(picture.at(x, (t.y0 + t.y1) / 2), seen);
      EXPECT_TRUE(text) << t.title;
    }
    // Past the last tab the row's own background runs on to the row's end.
    if (const Tab& last = tabs[row.back()]; last.x1 + 8 < end)
      row_ends.push_back(picture.at(last.x1 + 6, (first.y0 + first.y1) / 2));
  }
  ASSERT_GE(row_ends.size(), 2u);  // the Preview and Timeline rows have room to spare
  for (const auto& end : row_ends) {
    EXPECT_TRUE(near(end, row_ends.front()));
    EXPECT_FALSE(near(end, active_fill));
    EXPECT_FALSE(near(end, idle_fill));
  }
}

}  // namespace
