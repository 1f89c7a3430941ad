// The Audio & Tracks pane in the real program under Xvfb, started on a 60 s file of
// tone bursts and silences that ffmpeg makes: "Analyze silence" finds the gaps on the
// worker, "Apply cuts" ripples them out, and the clips left add up to the source less
// the silent ranges the analysis marked.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "quarn/core/json/reader.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

// Tone from 0-5, 8-15, 17-27, 31-40, 41-50 and 53-60 s: five gaps of 13 s in all.
constexpr const char* kBursts =
    "aevalsrc=exprs=0.5*sin(2*PI*440*t)*(between(t\\,0\\,5)+between(t\\,8\\,15)+between(t\\,17\\,27)"
    "+between(t\\,31\\,40)+between(t\\,41\\,50)+between(t\\,53\\,60)):s=48000:d=60";
constexpr double kSourceSeconds = 60.0;
constexpr double kGapSeconds = 13.0;
constexpr int kGaps = 5;

TEST(AudioScreen, SilenceCutsLeaveTheSourceLessTheSilentRanges) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  const fs::path out = sandbox.folder("out");
  const fs::path media = sandbox.root() / "bursts.wav";
  sandbox.write_settings();
  ASSERT_TRUE(quarn::test::make_media({"-f", "lavfi", "-i", kBursts, "-c:a", "pcm_s16le", media.string()}));
  // The pane in a column of the window's whole height, tall enough to show its
  // Silence Detection rows; the Timeline below the Preview beside it.
  using quarn::ui::Pane;
  quarn::ui::DockLayout layout = quarn::ui::DockLayout::with_main({Pane::Preview});
  for (const auto& [side, tabs] : {std::pair{quarn::ui::DockSide::Right, std::vector<Pane>{Pane::Audio}},
                                   std::pair{quarn::ui::DockSide::Below, std::vector<Pane>{Pane::Timeline}}}) {
    const auto preview = quarn::ui::find_tab(layout, Pane::Preview);
    ASSERT_TRUE(preview.has_value());
    ASSERT_TRUE(quarn::ui::split_leaf(layout.surfaces[0].tree, preview->node, side, 0.5f, tabs).has_value());
  }
  for (const Pane other :
       {Pane::MediaBin, Pane::Library, Pane::Inspector, Pane::Effects, Pane::Titles, Pane::Captions, Pane::Export})
    quarn::ui::push_to_first_leaf(layout, other);
  quarn::ui::sanitize_dock_rects(layout);
  std::ofstream(sandbox.config() / "layout.json") << quarn::ui::write_dock_layout_json(layout);

  const auto run =
      run_script(script(imported() + open_tab("Audio & Tracks", "Analyze silence") +
                        R"({"click": "Analyze silence"},
                                        {"wait_status_prefix": "Found ", "timeout_frames": 1200},
                                        {"screenshot": "analysed.png"}, )" +
                        click_drawn("Apply cuts") + R"({"wait_status_prefix": "Removed ", "timeout_frames": 300})"),
                 out, {media.string()});
  ASSERT_EQ(run.code, 0) << run.text;

  ASSERT_TRUE(run.dump.has_value());
  const auto& steps = run.steps();
  ASSERT_EQ(steps.size(), 10u);
  const json::Value& found = *steps[5].find("state");
  const json::Value& last = *steps[9].find("state");
  EXPECT_EQ(last.find("status")->as_string(), "Removed 5 silent regions");

  double silent = 0.0;
  const auto& ranges = found.find("timeline")->find("silence_ranges")->as_array();
  ASSERT_EQ(ranges.size(), static_cast<std::size_t>(kGaps)) << found.find("status")->as_string();
  for (const auto& r : ranges) silent += r.as_array()[1].number_as_f64() - r.as_array()[0].number_as_f64();
  // Each gap less the padding the detector keeps around the sound (50 + 80 ms).
  EXPECT_NEAR(silent, kGapSeconds - kGaps * 0.13, 0.1);

  double kept = 0.0;
  std::size_t clips = 0;
  for (const auto& c : last.find("timeline")->find("clips")->as_array()) {
    kept += c.find("seconds")->number_as_f64();
    ++clips;
  }
  EXPECT_EQ(clips, static_cast<std::size_t>(kGaps + 1));
  EXPECT_NEAR(kept, kSourceSeconds - silent, 1e-3);
  EXPECT_TRUE(last.find("timeline")->find("silence_ranges")->as_array().empty());
}

}  // namespace
}  // namespace quarn_test
