// layout.json: the Default preset's exact bytes, the reader's edge cases, the repairs,
// save and load on real files, and a fuzz pass over reader, repairs and drawing.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/dock/dock_ui.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "support/files.hpp"

namespace quarn::ui {
namespace {
namespace fs = std::filesystem;
using enum Pane;

using fixtures::read_file;

// Checks both directions. The writer must turn the freshly built preset into exactly the bytes on
// disk, and reading those bytes must give an equal layout. A change to key order, spacing or
// number format therefore fails here even when the reader would still accept the result.
TEST(dock_file, DefaultPresetIsByteIdenticalToTheCheckedInFile) {
  const std::string expected = read_file(fs::path(QUARN_UI_TEST_DATA) / "default_layout.json");
  // Stops the test before the comparisons, since an empty expectation would only produce a
  // confusing mismatch below.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(write_dock_layout_json(default_dock_layout()), expected);
  auto back = read_dock_layout_json(expected);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, default_dock_layout());
}

// A one-group file with `leaf` as the group's record and `extra` inside the root.
std::string one_group(std::string_view leaf, std::string_view extra = "") {
  return std::string(R"({"surfaces": [{"Main": {"nodes": [{"Leaf": )") + std::string(leaf) + "}]}}]" +
         std::string(extra) + "}";
}

// The table fixes which texts the reader accepts. The content of an accepted layout is not looked
// at here; the tests below do that.
TEST(dock_file, ReaderEdgeCases) {
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // A record may be an object or an array of its fields in order, but how much may be left out
  // differs. As an object the root can omit focused_surface, while as an array it needs both
  // elements. A leaf in array form may stop early. A Window is a pair, so one element is refused.
  const std::vector<Case> cases = {
      {"only Timeline", one_group(R"({"tabs": ["Timeline"]})"), true},
      {"unknown pane name", one_group(R"({"tabs": ["Timeline", "Histogram"]})"), false},
      {"pane in lower case", one_group(R"({"tabs": ["timeline"]})"), false},
      {"pane as one-key object", one_group(R"({"tabs": [{"Timeline": null}]})"), true},
      {"missing surfaces", R"({"focused_surface": null})", false},
      {"missing focused_surface", R"({"surfaces": ["Empty"]})", true},
      {"array root needs both", R"([["Empty"]])", false},
      {"array root", R"([["Empty"], null])", true},
      {"repeated key", one_group(R"({"tabs": ["Timeline"], "active": 0, "active": 0})"), false},
      {"unknown key ignored", one_group(R"({"tabs": ["Timeline"], "colour": {"deep": [1, [2, {}]]}})"), true},
      {"null where a number is needed", one_group(R"({"tabs": ["Timeline"], "scroll": null})"), false},
      {"string where a number is needed", one_group(R"({"tabs": ["Timeline"], "active": "0"})"), false},
      {"negative index", one_group(R"({"tabs": ["Timeline"], "active": -1})"), false},
      {"fractional index", one_group(R"({"tabs": ["Timeline"], "active": 0.5})"), false},
      {"empty surface as one-key object", R"({"surfaces": [{"Empty": null}]})", true},
      {"window needs two elements", R"({"surfaces": [{"Main": {}}, {"Window": [{}]}]})", false},
      {"text after the record", one_group(R"({"tabs": ["Timeline"]})") + " {}", false},
      {"empty text", "", false},
      {"leaf in array form, stopping early", one_group(R"([{"min": {"x": 0, "y": 0}, "max": {"x": 1, "y": 1}}])"),
       true},
      {"point missing y", one_group(R"({"rect": {"min": {"x": 0}, "max": {"x": 0, "y": 0}}})"), false},
  };
  for (const auto& c : cases) {
    auto r = read_dock_layout_json(c.text);
    // The reader's message is added only when the read failed, because r.error() may not be asked
    // for on a result that holds a value.
    EXPECT_EQ(r.has_value(), c.reads) << c.name << (r ? "" : ": " + r.error().message());
  }
}

// Follows rectangles through two separate stages, the reader and then sanitize_dock_rects, and
// checks what each of them does with values that are absent or too large.
TEST(dock_file, RectanglesAndWindowDefaults) {
  // No rect and viewport: unset on reading, zero after sanitising.
  auto bare = read_dock_layout_json(one_group(R"({"tabs": ["Timeline"]})"));
  ASSERT_TRUE(bare);
  // The reader keeps an absent rectangle distinguishable from a zero one. It becomes zero only
  // when sanitize_dock_rects runs.
  EXPECT_EQ(bare->surfaces[0].tree.nodes[0].leaf.rect, ScreenRect::unset());
  sanitize_dock_rects(*bare);
  EXPECT_EQ(bare->surfaces[0].tree.nodes[0].leaf.rect, ScreenRect::zero());
  EXPECT_EQ(bare->surfaces[0].tree.nodes[0].leaf.viewport, ScreenRect::zero());

  auto huge = read_dock_layout_json(one_group(R"({"rect": {"min": {"x": 1e39, "y": 2}, "max": {"x": 3, "y": 4}},
      "viewport": {"min": {"x": 1, "y": 2}, "max": {"x": 3, "y": 4}}, "tabs": ["Timeline"]})"));
  ASSERT_TRUE(huge);
  // 1e39 is above the largest float, about 3.4e38. The reader brings it down to that maximum
  // instead of refusing the file.
  EXPECT_EQ(huge->surfaces[0].tree.nodes[0].leaf.rect.min.x, std::numeric_limits<float>::max());
  sanitize_dock_rects(*huge);
  // One extreme coordinate costs the whole rectangle: 2, 3 and 4 are dropped along with min.x. The
  // viewport of the same leaf is judged separately and keeps its numbers.
  EXPECT_EQ(huge->surfaces[0].tree.nodes[0].leaf.rect, ScreenRect::zero());
  EXPECT_EQ(huge->surfaces[0].tree.nodes[0].leaf.viewport, (ScreenRect{{1, 2}, {3, 4}}));

  // The first element of a Window pair holds the tree, the second the window's state. The state
  // here sets just dragged, so the checks below show the defaults of the other fields: is_new is
  // true, minimized is false and the four optional ones are unset.
  auto window = read_dock_layout_json(
      R"({"surfaces": [{"Main": {}}, {"Window": [{"nodes": [{"Leaf": {"tabs": ["Audio"]}}]}, {"dragged": true}]}]})");
  ASSERT_TRUE(window) << window.error().message();
  const FloatingWindowState& s = window->surfaces[1].window;
  EXPECT_TRUE(s.is_new);
  EXPECT_TRUE(s.dragged);
  EXPECT_FALSE(s.minimized);
  EXPECT_FALSE(s.screen_rect || s.next_position || s.next_size || s.expanded_height);

  // The writer never puts a null where the reader wants a number once sanitised, but
  // an unsanitised rectangle would be refused.
  DockLayout unset = DockLayout::with_main({Preview});
  // The leaf made by with_main has unset rectangles, which the writer puts out as null, and null
  // in place of a number is refused. Code that writes a layout must therefore call
  // sanitize_dock_rects first.
  EXPECT_FALSE(read_dock_layout_json(write_dock_layout_json(unset)).has_value());
}

// These texts are readable but contradict themselves. The stages run in the order read, sanitise,
// validate, and the layout must be well formed afterwards. The group is found through its first
// pane, so the test fixes the surface and the tab list but not the node number.
TEST(dock_file, RepairsOfInconsistentFiles) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Pane> main_first_group;  // empty: refused or no group
  };
  // Nodes are stored with the children of node i at 2i+1 and 2i+2. In the split case node 0 has
  // Titles at node 1 and nothing at node 2; its fraction of 3 and focused node 99 are out of range
  // too. In the case after it, nodes 1 and 2 hang below a leaf, and the root's Export is what must
  // survive.
  const std::vector<Case> cases = {
      {"active beyond the tabs", one_group(R"({"tabs": ["Audio"], "active": 7})"), {Audio}},
      {"surface 0 a window",
       R"({"surfaces": [{"Window": [{"nodes": [{"Leaf": {"tabs": ["Audio"]}}]}, {}]}], "focused_surface": 9})",
       {Audio}},
      {"split missing a child",
       R"({"surfaces": [{"Main": {"nodes": [{"Vertical": {"fraction": 3}}, {"Leaf": {"tabs": ["Titles"]}}, "Empty"], "focused_node": 99}}]})",
       {Titles}},
      {"nodes below a leaf",
       R"({"surfaces": [{"Main": {"nodes": [{"Leaf": {"tabs": ["Export"]}}, {"Leaf": {"tabs": ["Audio"]}}, {"Leaf": {"tabs": ["Titles"]}}]}}]})",
       {Export}},
      {"a pane twice", one_group(R"({"tabs": ["Audio", "Audio", "Titles"]})"), {Audio, Titles}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = read_dock_layout_json(c.text);
    ASSERT_TRUE(layout) << layout.error().message();
    sanitize_dock_rects(*layout);
    // validate_dock_layout repairs the layout in place, and its result says whether the layout can
    // be used at all.
    ASSERT_TRUE(validate_dock_layout(*layout));
    EXPECT_TRUE(dock_well_formed(*layout));
    const auto place = find_tab(*layout, c.main_first_group.front());
    ASSERT_TRUE(place);
    EXPECT_EQ(place->surface, 0u);
    EXPECT_EQ(layout->surfaces[0].tree.nodes[place->node].leaf.tabs, c.main_first_group);
  }
}

TEST(dock_file, SaveAndLoadOnRealFiles) {
  quarn::test::ScratchDir dir("dock-file");
  const fs::path config = dir.path();
  // A missing file gives an empty result, so the caller can tell that nothing was loaded.
  EXPECT_FALSE(load_dock_layout(config)) << "no file";

  // Floating Captions gives the file a Window surface next to the Main one, so both forms go
  // through the disk.
  DockLayout layout = audio_mix_dock_layout();
  (void)move_tab(layout, Captions, {.kind = DockTarget::Kind::Float, .window = {{5, 6}, {105, 206}}});
  // Leaves something for the save to sanitise. The loaded layout is compared with a sanitised
  // copy, while the original must still hold this unset rectangle after the save.
  layout.surfaces[0].tree.nodes[0].split.rect = ScreenRect::unset();
  save_dock_layout(layout, config);
  auto loaded = load_dock_layout(config);
  ASSERT_TRUE(loaded);
  DockLayout expected = layout;
  sanitize_dock_rects(expected);
  EXPECT_EQ(*loaded, expected);
  EXPECT_EQ(layout.surfaces[0].tree.nodes[0].split.rect, ScreenRect::unset()) << "the dock in use is not changed";

  struct Bad {
    const char* name;
    std::string text;
  };
  // The first text has valid syntax but no pane to show, so it is refused although it can be read.
  // The last shows that one unknown name refuses the whole file instead of dropping that tab. That
  // entry must stay last, because the read-only check below expects its text on disk.
  for (const Bad& b : std::vector<Bad>{{"no pane anywhere", R"({"surfaces": [{"Main": {}}]})"},
                                       {"malformed", "{\"surfaces\": ["},
                                       {"not UTF-8", std::string(one_group(R"({"tabs": ["Audio"]})")) + "\xff"},
                                       {"unknown pane", one_group(R"({"tabs": ["Audio", "Nope"]})")}}) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(config / "layout.json", std::ios::binary) << b.text;
    EXPECT_FALSE(load_dock_layout(config)) << b.name;
    EXPECT_EQ(read_file(config / "layout.json"), b.text) << "a refused file is left as it is";
  }

  // A read-only folder: the save fails silently and the old file stays.
  if (::geteuid() != 0) {
    // Mode 0500 lets the owner list and enter the folder but not create or rename entries in it.
    // Root ignores these bits, hence the check on the user id. The mode is put back afterwards so
    // that the folder's contents can be removed again.
    ASSERT_EQ(::chmod(config.c_str(), 0500), 0);
    save_dock_layout(default_dock_layout(), config);
    // Folder permissions do not stop writes to an existing file, so this holds only if the save
    // does not overwrite layout.json in place.
    EXPECT_EQ(read_file(config / "layout.json"), one_group(R"({"tabs": ["Audio", "Nope"]})"));
    ::chmod(config.c_str(), 0700);
  }
}

// Generated inputs: mutations of real layouts (bytes flipped, cut, spliced, numbers
// made absurd) through the reader, the repairs and one headless drawing pass.
TEST(dock_file, FuzzReaderRepairsAndOneLayoutPass) {
  testing::Harness harness;
  // The fixed seed, used with plain remainders instead of library distributions, gives the same
  // inputs on each run, so a failing text can be reproduced.
  std::mt19937 rng(7);
  std::vector<std::string> seeds;
  // Floating Audio puts a Window surface into each seed. Sanitising matters as well: an unset
  // rectangle would be written as null and the seed itself would be unreadable.
  for (auto build : {default_dock_layout, wide_timeline_dock_layout, audio_mix_dock_layout}) {
    DockLayout l = build();
    (void)move_tab(l, Audio, {.kind = DockTarget::Kind::Float, .window = {{1, 1}, {50, 50}}});
    sanitize_dock_rects(l);
    seeds.push_back(write_dock_layout_json(l));
  }
  // A mix of wrong types, numbers out of range and valid names that may land in the wrong place.
  // Some are not JSON at all, such as NaN.
  const std::vector<std::string> tokens = {"null",       "1e39", "-1",       "0.5",   "\"Empty\"",
                                           "{}",         "[]",   "\"Leaf\"", "99999", "\"Vertical\"",
                                           "\"Window\"", "NaN",  "\"Audio\""};
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    // An erase can leave nothing behind, and the remainder by text.size() below would then divide
    // by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = static_cast<char>(rng() % 256); break;
        // Removes up to 39 bytes; erase stops at the end of the string by itself.
        case 1: text.erase(at, rng() % 40); break;
        case 2: text.insert(at, tokens[rng() % tokens.size()]); break;
        default: {
          // Replace a number with a token.
          const std::size_t digit = text.find_first_of("0123456789", at);
          if (digit != std::string::npos) text.replace(digit, 1, tokens[rng() % tokens.size()]);
        }
      }
    }
    auto layout = read_dock_layout_json(text);
    // Refusal is a normal outcome for damaged text. What counts is that the reader returns, and
    // that whatever it accepts can be repaired or is turned down.
    if (!layout) continue;
    sanitize_dock_rects(*layout);
    if (!validate_dock_layout(*layout)) continue;
    ++parsed;
    ASSERT_TRUE(dock_well_formed(*layout)) << text;
    DockInteraction interaction;
    // The callback refers to locals of this iteration, so frame() has to run before they go out of
    // scope, and the next pass must set a new callback before drawing again. A fresh interaction
    // keeps one input from affecting the next. Nothing checks the picture; the pass has to
    // complete.
    harness.set_ui([&] { draw_dock(*layout, interaction, {}, {{0, 0}, {800, 600}}); });
    harness.frame();
  }
  EXPECT_GT(parsed, 0) << "the mutations must leave some inputs readable for the later stages to run";
}

}  // namespace
}  // namespace quarn::ui
