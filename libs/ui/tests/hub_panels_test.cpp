// The Hub's body and the Performance readout on the editor model (no GL context) in
// the headless toolkit harness: what they show, what a click asks the frame loop to
// do, and the one-second caches behind the right column.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/recents.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/chrome/dialogs.hpp"
#include "quarn/ui/chrome/hub.hpp"
#include "quarn/ui/chrome/performance_window.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/project/actions.hpp"
#include "quarn/ui/project/cache_ops.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/sandbox.hpp"
#include "support/window_shown.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Harness;

struct HubSandbox : fixtures::DialogSandbox {
  HubSandbox() : DialogSandbox("hub") {}
  // A project file that exists, made the newest recent project.
  fs::path recent(const std::string& name) const {
    const fs::path p = root / "projects" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "{}";
    // Each call puts its file ahead of the earlier ones, so the order in which a test calls this
    // decides the order the Hub lists them in.
    core::settings::add_recent_project(p);
    return p;
  }
};

using fixtures::window_shown;

// The modal dialogs as the frame loop shows them, with the Hub open.
struct HubScreen {
  // Held by reference and used in every frame, so the editor must outlive this screen.
  Editor& app;
  Harness h{{ImVec2(1440.0f, 900.0f)}};
  WindowCommands commands;
  explicit HubScreen(Editor& a) : app(a) {
    app.view.dialogs.hub = true;
    // The callback captures this, so a HubScreen must not be copied or moved once it is built. The
    // frame input is made anew each frame, while the commands it points to live in the member.
    h.set_ui([this] {
      FrameInput input;
      input.commands = &commands;
      show_modal_dialogs(app, input, nullptr);
    });
    h.frames(3);  // a window that sizes itself is measured first, then centred
  }
  // Null when no item with that label was recorded, which is how the tests check that something is
  // absent.
  const ItemRecord* item(std::string_view label) const { return h.items().find(label); }
};

TEST(hub_panels, CacheNoteInDecimalGigabytes) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{12'344'000'000, "Cache: 12.34 GB"},
               {2'500'000'000, "Cache: 2.50 GB"},
               {0, "Cache: 0.00 GB"},
               {4'999'999, "Cache: 0.00 GB"},
               {5'000'000, "Cache: 0.01 GB"}};
  // The divisor is 1,000,000,000, not 2 to the 30th: 12,344,000,000 bytes give 12.344 and show as
  // 12.34. The last two rows straddle the rounding step, as 0.004999999 shows as 0.00 and 0.005 as
  // 0.01.
  for (const Case& c : cases) EXPECT_EQ(hub_cache_note(c.bytes), c.text) << c.bytes;
}

TEST(hub_panels, ActiveLineNamesTheProjectFile) {
  struct Case {
    // Empty for a project that has no file yet, which the line calls Untitled.
    std::optional<fs::path> path;
    bool dirty;
    const char* text;
  } cases[] = {{std::nullopt, false, "Active: Untitled"},
               {std::nullopt, true, "Active: Untitled (unsaved)"},
               {fs::path("/films/Trip.quarn"), false, "Active: Trip.quarn"},
               {fs::path("/films/Trip.quarn"), true, "Active: Trip.quarn (unsaved)"},
               // A name that is not UTF-8 is shown, not dropped.
               {fs::path("/films/caf\xe9.quarn"), false, "Active: caf\xef\xbf\xbd.quarn"}};
  // In the last row the single byte e9 is not valid UTF-8 and comes out as the three bytes of
  // U+FFFD, the replacement character.
  for (const Case& c : cases) EXPECT_EQ(hub_active_line(c.path, c.dirty), c.text) << c.text;
}

TEST(hub_panels, BodyShowsTheHeaderColumnsAndTheNewestFourProjects) {
  HubSandbox box;
  std::vector<fs::path> projects;
  // Nine files, made in rising order, so p9 is the newest and sits at index 8.
  for (int i = 1; i <= 9; ++i) projects.push_back(box.recent(fmt::format("p{}.quarn", i)));
  auto app = Editor::create(std::nullopt);
  app->document.project_path = projects.back();
  app->media.cache_size = 12'344'000'000;
  // A fresh measuring time makes the figure above count as current. Without it the Hub would start
  // measuring the sandbox's own cache and replace the 12.34 GB the test looks for.
  app->media.cache_measured = std::chrono::steady_clock::now();
  HubScreen s(*app);
  ASSERT_TRUE(window_shown("about-quarn"));

  for (const char* label : {"QUARN", "v0.0.3", "A minimalist video editor", "Active: p9.quarn", "PROJECT & MEDIA",
                            "RECENT PROJECTS", "WORKSPACE & TOOLS", "Layout:", "Default", "Wide Timeline",
                            "Audio & Mix", "Cache: 12.34 GB", "Clear", "Manage\u2026"})
    EXPECT_NE(s.item(label), nullptr) << label;
  EXPECT_EQ(s.item("(No recent projects)"), nullptr);
  // Newest first, four of them, each showing its whole path on hover.
  for (int i = 9; i >= 6; --i) {
    const ItemRecord* r = s.item(fmt::format("p{}.quarn", i));
    ASSERT_NE(r, nullptr) << i;
    // The names count from 1 and the vector from 0, so p9 is compared with projects[8].
    EXPECT_EQ(r->hover_text, projects[i - 1].string());
  }
  // These five are in the stored list as well; only the limit of four keeps them off the screen.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(s.item(fmt::format("p{}.quarn", i)), nullptr) << i;
  // Screen y grows downwards, so the newest project has the smaller value.
  EXPECT_LT(s.item("p9.quarn")->min.y, s.item("p6.quarn")->min.y);

  // The five project buttons fill the left column at 28 points; the tools the right.
  const ImGuiWindow* hub = ImGui::FindWindowByName("about-quarn");
  // The middle of the window tells the columns apart: project buttons must end before it, and the
  // tools start at about it.
  const float mid = (hub->Pos.x + hub->Size.x * 0.5f);
  const ItemRecord* first = nullptr;
  for (const char* label : {"New Project", "Open Project\u2026  (Ctrl+O)", "Save Project  (Ctrl+S)",
                            "Save Project As\u2026", "Import Media\u2026  (Ctrl+I)"}) {
    const ItemRecord* r = s.item(label);
    ASSERT_NE(r, nullptr) << label;
    EXPECT_FLOAT_EQ(r->max.y - r->min.y, kHubProjectButtonHeight) << label;
    EXPECT_LT(r->max.x, mid) << label;
    // The first button becomes the measure of width for the other four and, further down, for the
    // Settings button.
    if (first == nullptr) first = r;
    EXPECT_FLOAT_EQ(r->max.x - r->min.x, first->max.x - first->min.x) << label;
  }
  // Half the Hub's least width, less 40 points of allowance for padding and the gap between
  // columns.
  EXPECT_GT(first->max.x - first->min.x, kHubMinWidth * 0.5f - 40.0f);
  const ItemRecord* settings = s.item("Settings\u2026");
  ASSERT_NE(settings, nullptr);
  EXPECT_GT(settings->min.x, mid - 10.0f);
  EXPECT_FLOAT_EQ(settings->max.y - settings->min.y, kHubToolButtonHeight);
  EXPECT_NEAR(settings->max.x - settings->min.x, first->max.x - first->min.x, 1.0f);
  // The header sits right of the 52-point logo.
  EXPECT_GE(s.item("QUARN")->min.x, hub->Pos.x + kDialogPadding + kHubLogoSize + 12.0f - 0.5f);
}

TEST(hub_panels, NoRecentProjectsAndAnUnreadableList) {
  HubSandbox box;
  auto app = Editor::create(std::nullopt);
  {
    // The block ends this screen and its harness before the second one is built below.
    HubScreen s(*app);
    EXPECT_NE(s.item("(No recent projects)"), nullptr);
  }
  // A list that is not JSON reads as empty.
  const fs::path file = core::settings::recents_file_path();
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "[not json";
  // The first screen has just read the list. Without forgetting that time, its cached empty list
  // would be shown again and the broken file would not be opened, so the test would pass without
  // testing anything.
  app->view.hub_recent_read.reset();
  HubScreen s(*app);
  EXPECT_NE(s.item("(No recent projects)"), nullptr);
}

TEST(hub_panels, ClicksLeaveTheirActions) {
  HubSandbox box;
  const fs::path trip = box.recent("Trip.quarn");
  auto app = Editor::create(std::nullopt);
  using Kind = HubAction::Kind;
  struct Case {
    const char* label;
    Kind kind;
    // Set only in the rows that open the settings, where it names the page that must come up.
    std::optional<SettingsSection> section;
  } cases[] = {{"New Project", Kind::NewProject, std::nullopt},
               {"Open Project\u2026  (Ctrl+O)", Kind::OpenProject, std::nullopt},
               {"Save Project  (Ctrl+S)", Kind::SaveProject, std::nullopt},
               {"Save Project As\u2026", Kind::SaveProjectAs, std::nullopt},
               {"Import Media\u2026  (Ctrl+I)", Kind::ImportMedia, std::nullopt},
               {"Trip.quarn", Kind::OpenRecent, std::nullopt},
               {"Settings\u2026", Kind::OpenSettings, SettingsSection::Playback},
               {"Keyboard Shortcuts\u2026", Kind::OpenSettings, SettingsSection::Shortcuts},
               {"Manage\u2026", Kind::OpenSettings, SettingsSection::Cache},
               {"Default", Kind::LayoutDefault, std::nullopt},
               {"Wide Timeline", Kind::LayoutWideTimeline, std::nullopt},
               {"Audio & Mix", Kind::LayoutAudioMix, std::nullopt},
               {"Clear", Kind::ClearCache, std::nullopt}};
  // The panels alone, so that each click's action is seen before anyone runs it.
  std::optional<HubAction> picked;
  Harness h{{ImVec2(1000.0f, 800.0f)}};
  h.set_ui([&] {
    // Stands in for the Hub's own layout: two columns of equal width, both of which write to the
    // same picked action.
    if (ImGui::BeginTable("columns", 2, ImGuiTableFlags_SizingStretchSame)) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      hub_project_column(picked);
      ImGui::TableSetColumnIndex(1);
      hub_side_column(app->view, app->media, app->jobs, picked);
      ImGui::EndTable();
    }
  });
  h.frames(2);
  for (const Case& c : cases) {
    // Cleared before each click, so a button that does nothing fails the check below instead of
    // passing on the action of the row before.
    picked.reset();
    h.frames(30);  // past the double-click time
    h.click(c.label);
    // Stops the test here when nothing was picked, since the lines below read through the
    // optional.
    ASSERT_TRUE(picked) << c.label;
    EXPECT_EQ(picked->kind, c.kind) << c.label;
    if (c.section) {
      EXPECT_EQ(picked->section, *c.section) << c.label;
    }
    if (c.kind == Kind::OpenRecent) {
      EXPECT_EQ(picked->path, trip);
    }
  }

  // The update offer appears from the first frame the check has one.
  EXPECT_EQ(h.items().find("Update to v1.4.0 Available\u2026"), nullptr);
  // The state and the release are set by hand, so the offer is tested without running an update
  // check.
  app->jobs.update.state = UpdateState::Available;
  // The version is stored without the "v" that the button's label puts in front of it.
  app->jobs.update.release = UpdateInfo{"1.4.0", "", ""};
  h.frame();
  const ItemRecord* offer = h.items().find("Update to v1.4.0 Available\u2026");
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->hover_text, "Review release notes and update Quarn");
  picked.reset();
  h.frames(30);
  h.click("Update to v1.4.0 Available\u2026");
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->kind, Kind::OpenUpdateDialog);
}

TEST(hub_panels, LayoutsKeepTheHubOpenAndNewProjectAsksFirst) {
  HubSandbox box;
  auto app = Editor::create(std::nullopt);
  HubScreen s(*app);
  // This click goes through the whole dialog path, so the layout is really applied, unlike in the
  // test above, which only looks at the action.
  s.h.click("Wide Timeline");
  EXPECT_TRUE(app->view.dialogs.hub);
  EXPECT_EQ(app->view.dock, wide_timeline_dock_layout());
  s.h.frame();
  EXPECT_TRUE(window_shown("about-quarn"));

  // Unsaved edits are what make New Project ask before it goes ahead.
  app->edit.dirty = true;
  s.h.frames(30);
  s.h.click("New Project");
  EXPECT_FALSE(app->view.dialogs.hub);
  // The request is parked here while the question is open; the Hub is already closed by then.
  ASSERT_TRUE(app->view.pending_action);
  EXPECT_EQ(app->view.pending_action->action, ProjectAction::New);
  // Gives the question's window the same three frames that the Hub gets, as it also has to be
  // measured before it settles.
  s.h.frames(3);
  EXPECT_FALSE(window_shown("about-quarn"));
  EXPECT_TRUE(window_shown("discard-changes"));
}

TEST(hub_panels, RecentProjectsAreReadAtMostOnceASecond) {
  HubSandbox box;
  auto app = Editor::create(std::nullopt);
  // Times are passed in as offsets from this one, so the one-second limit is tested to the
  // millisecond without sleeping.
  const auto t0 = std::chrono::steady_clock::now();
  box.recent("a.quarn");
  // This first read fills the cache and stamps it with t0.
  ASSERT_EQ(hub_recent_projects(app->view, t0).size(), 1u);
  box.recent("b.quarn");
  EXPECT_EQ(hub_recent_projects(app->view, t0 + 999ms).size(), 1u);
  // The limit is inclusive: at 999 ms the old list of one is still returned, and at exactly one
  // second the file is read again.
  const auto& again = hub_recent_projects(app->view, t0 + 1s);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again.front().filename(), "b.quarn");
  // The copy outlives the Hub: closing and reopening it within the second reads nothing.
  box.recent("c.quarn");
  app->view.dialogs.hub = false;
  // Only 500 ms after the second read, which was at t0 + 1s, so c.quarn is not seen yet.
  EXPECT_EQ(hub_recent_projects(app->view, t0 + 1500ms).size(), 2u);
}

// The figure of the latest measurement once its job has handed it back.
std::uint64_t settled_cache_usage(Editor& app, std::chrono::steady_clock::time_point now) {
  // The deadline follows the real clock, although now may be a made-up time. It keeps a job that
  // never finishes from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Each call collects a finished job; none starts again within the second.
  std::uint64_t bytes = hub_cache_usage(app.jobs, app.media, now);
  // Polls with the same now throughout, so waiting does not move the cache's own clock forward.
  while (app.jobs.cache_usage.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    bytes = hub_cache_usage(app.jobs, app.media, now);
  }
  return bytes;
}

TEST(hub_panels, CacheUsageIsMeasuredOnAJobAtMostOnceASecond) {
  HubSandbox box;
  auto app = Editor::create(std::nullopt);
  const fs::path root = core::settings::cache_root();
  fs::create_directories(root);
  std::ofstream(root / "0123456789abcdef-clip.pcm") << std::string(1'000, 'x');
  const auto t0 = std::chrono::steady_clock::now();
  // Nothing measured yet: 0 until the job is back.
  EXPECT_EQ(hub_cache_usage(app->jobs, app->media, t0), 0u);
  // The call above started the job and returned 0 at once; this one waits until the 1,000 bytes
  // are handed back.
  EXPECT_EQ(settled_cache_usage(*app, t0), 1'000u);
  std::ofstream(root / "0123456789abcdef-clip.analysis") << std::string(500, 'y');
  // The second file is already on disk, but the measurement is less than a second old, so its 500
  // bytes are not counted.
  EXPECT_EQ(settled_cache_usage(*app, t0 + 999ms), 1'000u);
  EXPECT_FALSE(app->jobs.cache_usage.running());
  // A full second after the first measurement a new job runs and finds 1,000 + 500 bytes.
  EXPECT_EQ(settled_cache_usage(*app, t0 + 1s), 1'500u);
  EXPECT_EQ(app->media.cache_size, 1'500u);
  // Clearing forgets when it was measured, so the next frame measures again.
  clear_cache(*app);
  // Only 100 ms after the last measurement, so the one-second limit alone would not yet allow a
  // new one.
  EXPECT_EQ(settled_cache_usage(*app, t0 + 1100ms), 0u);
}

// Four settles of 0, 10,000, 10,000 and 400,000 microseconds.
std::array<std::uint64_t, 7> four_settles() {
  std::array<std::uint64_t, 7> buckets{};
  // Zero falls in bucket 0, the two settles of 10,000 in bucket 1, and 400,000 in the last, since
  // twenty frames at 60 Hz are about 333,333 microseconds.
  for (const std::uint64_t us : {0u, 10'000u, 10'000u, 400'000u}) ++buckets[video::latency_bucket(us)];
  return buckets;
}

// One row as the readout lays it out, built here from its columns.
std::string row(std::string label, std::size_t label_columns, std::size_t bar, std::uint64_t count, std::string share) {
  return "  " + std::string(6 - std::min<std::size_t>(6, label_columns), ' ') + label + " " + std::string(bar, '#') +
         std::string(24 - bar, ' ') + " " + fmt::format("{:>7}", count) + " " + share + "%";
}

TEST(performance_readout, HistogramRowsAndBucketLabels) {
  const auto labels = settle_bucket_labels();
  const std::array<std::string, 7> expected_labels{"instant",  "\u22641f",  "\u22642f", "\u22644f",
                                                   "\u22648f", "\u226420f", "worse"};
  EXPECT_EQ(labels, expected_labels);

  // The frame boundary: 16,667 is still one frame at 60 Hz.
  EXPECT_EQ(video::latency_bucket(16'667), 1u);
  EXPECT_EQ(video::latency_bucket(16'668), 2u);

  // The full bar is 24 marks and stands for all samples: one of four gives 6 marks and 25.0, two
  // of four give 12 and 50.0.
  const auto lines = settle_histogram_lines("time to settle after a move", four_settles(), 400'000);
  const std::vector<std::string> expected{
      "time to settle after a move  (4 samples, worst 400.0 ms)",
      row("instant", 7, 6, 1, " 25.0"),
      row("\u22641f", 3, 12, 2, " 50.0"),
      row("\u22642f", 3, 0, 0, "  0.0"),
      row("\u22644f", 3, 0, 0, "  0.0"),
      row("\u22648f", 3, 0, 0, "  0.0"),
      row("\u226420f", 4, 0, 0, "  0.0"),
      row("worse", 5, 6, 1, " 25.0"),
  };
  EXPECT_EQ(lines, expected);

  // Every sample in one bucket gets the whole bar; none gets a header and one line.
  std::array<std::uint64_t, 7> all{};
  all[3] = 123'456;
  EXPECT_EQ(settle_histogram_lines("t", all, 50'000)[4], row("\u22644f", 3, 24, 123'456, "100.0"));
  const std::vector<std::string> empty{"t  (0 samples, worst 0.0 ms)", "  nothing recorded yet"};
  // With no samples there is no total to divide by, so the rows are replaced by a single line.
  EXPECT_EQ(settle_histogram_lines("t", {}, 0), empty);
}

TEST(performance_readout, AudioLinesWarnOnUnderruns) {
  AudioOutputStats s;
  s.callbacks = 1'000;
  s.late_callbacks = 3;
  s.longest_callback_us = 2'345;
  // 960 frames shown as 20.0 ms means the readout counts 48,000 frames per second.
  s.latency_frames = 960;
  const AudioReadout late = audio_readout_lines(s);
  EXPECT_EQ(late.callbacks, "  1000 callbacks, 3 underruns (0.300%)");
  EXPECT_EQ(late.timing, "  worst callback 2.345 ms, output latency 20.0 ms");
  EXPECT_TRUE(late.warn);
  s.late_callbacks = 0;
  EXPECT_EQ(audio_readout_lines(s).callbacks, "  1000 callbacks, 0 underruns (0.000%)");
  EXPECT_FALSE(audio_readout_lines(s).warn);
  // Before the first callback the share is 0 of 0; it must print as zero, not as a NaN.
  EXPECT_EQ(audio_readout_lines(AudioOutputStats{}).callbacks, "  0 callbacks, 0 underruns (0.000%)");
}

TEST(performance_readout, WindowShowsTheCountersAndResetZeroesThem) {
  HubSandbox box;
  auto app = Editor::create(std::nullopt);
  // The later steps read through this pointer, so the test stops here if there is no decoder.
  ASSERT_NE(app->decoding.decoder, nullptr);
  app->view.diagnostics_shown = true;
  Harness h{{ImVec2(1000.0f, 800.0f)}};
  h.set_ui([&] { performance_window(*app); });
  h.frames(2);
  for (const char* label : {"Preview", "Audio", "  0 requests, 0 showing the exact frame, 0 with no picture yet",
                            "time to settle after a move  (0 samples, worst 0.0 ms)", "  nothing recorded yet",
                            "  no audio device open", "Reset counters"})
    EXPECT_NE(h.items().find(label), nullptr) << label;
  EXPECT_EQ(ImGui::FindWindowByName("Performance")->Size.x, kPerformanceWindowWidth);

  // Lookups of a source the decoder does not have count as requests with no picture.
  for (int i = 0; i < 3; ++i) (void)app->decoding.decoder->frame_at({"none", 0}, core::Time::create(i, 1));
  // The window shows the counters as they were when it was drawn, so the lookups appear only after
  // another frame.
  h.frame();
  EXPECT_NE(h.items().find("  3 requests, 0 showing the exact frame, 3 with no picture yet"), nullptr);
  h.click("Reset counters");
  // Read from the decoder itself, to show that the button clears the counters and not just the
  // text.
  const auto after = app->decoding.decoder->stats();
  EXPECT_EQ(after.lookups, 0u);
  EXPECT_EQ(after.misses, 0u);
  h.frame();
  EXPECT_NE(h.items().find("  0 requests, 0 showing the exact frame, 0 with no picture yet"), nullptr);
  EXPECT_NE(h.items().find("\n  worker: 0 published, 0 abandoned"), nullptr);

  // The shortcut that turns the window on counts from then; turning it off keeps them.
  (void)app->decoding.decoder->frame_at({"none", 0}, core::Time::create(1, 1));
  // The window is on at this point, so the first toggle turns it off and leaves the one lookup
  // counted; the second turns it on and starts again from 0.
  run_shortcut(*app, core::ShortcutAction::ToggleDiagnostics);
  EXPECT_FALSE(app->view.diagnostics_shown);
  EXPECT_EQ(app->decoding.decoder->stats().lookups, 1u);
  run_shortcut(*app, core::ShortcutAction::ToggleDiagnostics);
  EXPECT_TRUE(app->view.diagnostics_shown);
  EXPECT_EQ(app->decoding.decoder->stats().lookups, 0u);

  // Its own close button clears the flag.
  const ImGuiWindow* w = ImGui::FindWindowByName("Performance");
  // Ten points in from the right edge, at half the height of the title bar, is where ImGui draws
  // the close button.
  h.move_to(ImVec2(w->Pos.x + w->Size.x - 10.0f, w->Pos.y + w->TitleBarHeight() * 0.5f));
  // The press is held for one frame and then released, because ImGui's close button acts on the
  // release.
  ImGui::GetIO().MouseDown[0] = true;
  h.frame();
  ImGui::GetIO().MouseDown[0] = false;
  h.frames(2);
  EXPECT_FALSE(app->view.diagnostics_shown);
}

}  // namespace
}  // namespace quarn::ui
