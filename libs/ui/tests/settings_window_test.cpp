// The Settings window on the editor model in the headless toolkit harness: the
// section column, the Playback and Window pages' controls and what they hand to the
// decoder and the window, and the Cache page's figure, budget control and speech
// models; with a stand-in `zenity` whose folder picker the user cancels.
#include "quarn/ui/settings_ui/settings_window.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/transcribe/models/model_files.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/chrome/menus.hpp"
#include "quarn/ui/panes/widgets/speech_models.hpp"
#include "quarn/ui/project/cache_ops.hpp"
#include "quarn/ui/settings_ui/budget_text.hpp"
#include "quarn/ui/settings_ui/choice_menus.hpp"
#include "quarn/ui/settings_ui/page_text.hpp"
#include "quarn/ui/settings_ui/pages.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/sandbox.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
namespace settings = core::settings;
using namespace std::chrono_literals;
using testing::Harness;
using testing::has_text;

// This is 25 * 1,073,741,824 bytes, or 26.8435456 decimal gigabytes. Not being a whole number of
// them, it lets the tests tell the shown figure from the exact one.
constexpr std::uint64_t kDefaultBudget = 26'843'545'600ull;

// Fresh roots, a `zenity` that is always cancelled, and the settings this file
// changes put back to their defaults: the store is one per process.
class SettingsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    programs.add("zenity", fixtures::kCancelledDialog);
    settings::set_scrub_memory(settings::ScrubMemory::Standard);
    settings::set_custom_titlebar(true);
    settings::set_start_maximized(true);
    settings::set_cache_budget(kDefaultBudget);
    settings::set_cache_dir(std::nullopt);
    settings::set_caption_model("small.en");
    app = Editor::create(std::nullopt);
    ASSERT_NE(app, nullptr);
    h.set_ui([this] {
      FrameInput input;
      input.commands = &commands;
      main_menu_bar(*app, {{0, 0}, {1200, 32}}, nullptr);
      show_modal_dialogs(*app, input, nullptr);
    });
    h.frame();
  }
  // Drops the editor while the harness still exists. Left to member order, the harness, declared
  // after the editor, would be destroyed first.
  void TearDown() override { app.reset(); }

  // Sets the view state directly, without the File menu, so it can open on any section; the menu
  // leads to Playback.
  void open(SettingsSection section) {
    app->view.dialogs.settings = true;
    app->view.settings_section = section;
    h.frames(2);  // a window that sizes itself is measured in its first frame
  }
  fs::path settings_file() const { return settings::config_root() / "settings.json"; }
  // Null when no item carries the label, which the tests also use to show that a control is
  // absent.
  const ItemRecord* item(std::string_view label) const { return h.items().find(label); }
  // Opens a combo box; its list is placed in the frame after the one that measures it.
  void open_combo(std::string_view combo) {
    h.click(combo);
    h.frames(2);
  }
  // Each choice in a freshly opened window: a second list opened in the same window
  // does not take the harness's click.
  void choose(std::string_view combo, std::string_view entry) {
    // The section is read before the window closes, so that it reopens on the page the caller was
    // using. The two frames in between draw the interface without the window, which is what makes
    // the next one fresh.
    const SettingsSection section = app->view.settings_section;
    app->view.dialogs.settings = false;
    h.frames(2);
    open(section);
    open_combo(combo);
    h.click(entry);
  }

  fixtures::TestRoots roots{"settings-window"};
  fixtures::StandInPrograms programs{roots.root / "bin"};
  std::unique_ptr<Editor> app;
  Harness h{{ImVec2(1440.0f, 900.0f)}};
  WindowCommands commands;
};

TEST_F(SettingsWindow, SectionsOpenSwitchAndCloseWithTheCaptureCleared) {
  // Plants a half-finished shortcut capture and its message, so that each way of opening,
  // switching or closing can be seen to clear them.
  const auto capture = [&] {
    app->view.capturing_shortcut = core::ShortcutAction::Undo;
    app->view.shortcut_message = "Conflict";
  };
  // Legal is left as the last section shown, so the check for Playback below proves that the menu
  // entry sets the section itself.
  app->view.settings_section = SettingsSection::Legal;
  capture();
  h.click("File");
  h.click("Settings\xe2\x80\xa6");
  h.frame();
  EXPECT_TRUE(app->view.dialogs.settings);
  EXPECT_EQ(app->view.settings_section, SettingsSection::Playback);
  EXPECT_FALSE(app->view.capturing_shortcut);
  EXPECT_FALSE(app->view.shortcut_message);

  // Six entries in a 132-wide column, the current one highlighted.
  for (const SettingsSection s : kSettingsSections) {
    const ItemRecord* entry = item(section_heading(s));
    ASSERT_NE(entry, nullptr) << section_heading(s);
    EXPECT_FLOAT_EQ(entry->max.x - entry->min.x, kSectionEntryWidth);
    EXPECT_EQ(entry->selected, s == SettingsSection::Playback);
  }
  const ImGuiWindow* window = ImGui::FindWindowByName("settings");
  ASSERT_NE(window, nullptr);
  EXPECT_GE(window->ContentSize.x, kSettingsMinWidth);
  EXPECT_LE(window->ContentSize.x, kSettingsMaxWidth);

  capture();
  h.click("Cache");
  EXPECT_EQ(app->view.settings_section, SettingsSection::Cache);
  EXPECT_FALSE(app->view.capturing_shortcut);
  EXPECT_FALSE(app->view.shortcut_message);
  // Choosing the section already shown clears them too.
  capture();
  h.click("Cache");
  EXPECT_FALSE(app->view.capturing_shortcut);
  EXPECT_FALSE(app->view.shortcut_message);
  EXPECT_TRUE(has_text(h.draw_data(), "Proxies, decoded audio, indexes and filmstrips."));

  // Close is checked with a fresh message, because the section click above has already cleared the
  // previous one.
  app->view.shortcut_message = "Conflict";
  h.click("Close");
  EXPECT_FALSE(app->view.dialogs.settings);
  EXPECT_FALSE(app->view.shortcut_message);
}

TEST_F(SettingsWindow, ScrubMemoryIsSavedAndBudgetedInTheSameFrame) {
  open(SettingsSection::Playback);
  ASSERT_NE(app->decoding.decoder, nullptr);
  open_combo("scrub-memory");
  ASSERT_NE(item("Large (768 MB)"), nullptr);
  EXPECT_EQ(item("Large (768 MB)")->hover_text, "Twice the standard depth; worthwhile for 4K media.");
  EXPECT_TRUE(item("Standard (384 MB)")->selected);
  h.click("Large (768 MB)");
  EXPECT_EQ(settings::settings_snapshot().scrub_memory, settings::ScrubMemory::Large);
  // 768 * 1,048,576 bytes: the decoder has the new budget as soon as the click returns, without
  // reopening the project.
  EXPECT_EQ(app->decoding.decoder->lock_pool()->recent_budget, 805'306'368u);
  // Loads the settings from disk again, so this proves the choice was saved and not just held in
  // memory.
  EXPECT_EQ(settings::load_settings(settings::config_root()).scrub_memory, settings::ScrubMemory::Large);

  // The stored entry again: no setter runs, so nothing is saved or handed over.
  app->decoding.decoder->set_decode_cache_budget(1);
  // With the file gone and the decoder's budget at 1, a setter that ran would show itself, either
  // by writing the file again or by replacing the 1.
  fs::remove(settings_file());
  const std::string status = app->edit.status_line;
  choose("scrub-memory", "Large (768 MB)");
  EXPECT_FALSE(fs::exists(settings_file()));
  EXPECT_EQ(app->decoding.decoder->lock_pool()->recent_budget, 1u);
  EXPECT_EQ(app->edit.status_line, status);
}

TEST_F(SettingsWindow, ProxyAndPreviewChoicesReportAndTheCurrentOneDoesNothing) {
  open(SettingsSection::Playback);
  // Starts from a quality other than Off, because choosing the entry already in force does
  // nothing.
  app->media.proxy.quality = settings::ProxyQuality::Medium;
  open_combo("proxy-quality");
  const ItemRecord* off = item("Off");
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->hover_text, proxy_quality_hover(settings::ProxyQuality::Off));
  h.move_to(off->centre());
  h.frame();
  EXPECT_TRUE(has_text(h.draw_data(), "No proxies: the preview decodes the original."));
  h.click("Off");
  // The editor's own copy and the stored setting have to change together; checking one alone would
  // miss a page that updates half of them.
  EXPECT_EQ(app->media.proxy.quality, settings::ProxyQuality::Off);
  EXPECT_EQ(settings::settings_proxy().quality, settings::ProxyQuality::Off);
  EXPECT_EQ(app->edit.status_line,
            "Proxies off: previewing the originals, and any generation in progress has been stopped.");
  choose("proxy-quality", "1080p");
  EXPECT_EQ(app->edit.status_line, "Proxy quality set to 1080p; building for open media.");

  fs::remove(settings_file());
  // A marker that neither choice writes. If it survives, and no settings file reappears, then
  // picking the current entry in either list ran no setter.
  app->edit.status_line = "unchanged";
  choose("proxy-quality", "1080p");
  const auto resolution = app->view.preview_resolution;
  choose("preview-resolution", settings::display_label(resolution));
  EXPECT_EQ(app->edit.status_line, "unchanged");
  EXPECT_FALSE(fs::exists(settings_file()));

  choose("preview-resolution", "1/4");
  EXPECT_EQ(app->view.preview_resolution, settings::PreviewResolution::Quarter);
  EXPECT_EQ(settings::settings_preview(), settings::PreviewResolution::Quarter);
  // The size is read from the view after the choice, so the page must show the size the preview is
  // using now, whatever the window's dimensions make of a quarter.
  EXPECT_TRUE(
      has_text(h.draw_data(), fmt::format("Rendering at {}x{}.", app->view.preview_width, app->view.preview_height)));
}

TEST_F(SettingsWindow, DrawnByQuarnSwitchesTheTitleBarAtOnce) {
  open(SettingsSection::Window);
  // SetUp stored a custom title bar, so the first click turns it off and the second turns it on
  // again. Turning it off has to ask for the system's decorations, or the window would be left
  // without a title bar.
  h.click("Drawn by Quarn");
  EXPECT_FALSE(settings::settings_custom_titlebar());
  EXPECT_EQ(app->view.titlebar, ViewState::TitlebarMode::Native);
  ASSERT_FALSE(commands.list.empty());
  EXPECT_EQ(commands.list.back(), WindowCommand::decorations_on);
  EXPECT_EQ(app->edit.status_line, "Titlebar changed.");

  // Both clicks report the same text, so it is emptied here to show that the second one reports
  // too.
  app->edit.status_line.clear();
  h.click("Drawn by Quarn");
  EXPECT_TRUE(settings::settings_custom_titlebar());
  EXPECT_EQ(app->view.titlebar, ViewState::TitlebarMode::Custom);
  EXPECT_EQ(commands.list.back(), WindowCommand::decorations_off);
  EXPECT_EQ(app->edit.status_line, "Titlebar changed.");

  // The window follows the checkbox at once, not at the next start: clearing it restores the
  // window and setting it maximizes.
  h.click("Start maximized");
  EXPECT_FALSE(settings::settings_start_maximized());
  EXPECT_EQ(commands.list.back(), WindowCommand::restore);
  h.click("Start maximized");
  EXPECT_EQ(commands.list.back(), WindowCommand::maximize);
}

TEST(SettingsHint, WrapsAtNoLessThan560Points) {
  // 400 characters in short words: long enough to fill several lines at either width, with many
  // places to break.
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "word ";
    return s;
  }();
  for (const float column : {300.0f, 700.0f}) {
    Harness h{{ImVec2(1000.0f, 600.0f)}};
    h.set_ui([&] {
      ImGui::BeginChild("##column", ImVec2(column, 500.0f));
      ui_hint_text(words);
      ImGui::EndChild();
    });
    h.frames(2);
    const ItemRecord* hint = h.items().find(words);
    ASSERT_NE(hint, nullptr);
    const float width = hint->max.x - hint->min.x;
    // A line ends at a word, so the text may fall short of the wrap width by up to about one word;
    // 60 leaves room for that. With the 560 of the test's name, a 300 column gives a width above
    // 500 and at most 561, and a 700 column one above 640 and at most 701.
    EXPECT_LE(width, std::max(column, kHintMinWrap) + 1.0f) << column;
    EXPECT_GT(width, std::max(column, kHintMinWrap) - 60.0f) << column;
  }
}

TEST(BudgetText, TypedAndShownValues) {
  using Kind = BudgetTextError::Kind;
  // Budgets are counted in decimal gigabytes, so nine decimals reach down to a single byte.
  constexpr std::uint64_t G = 1'000'000'000ull;
  const struct {
    std::string_view typed;
    // Holds either the bytes the text names or the kind of refusal, so one table covers both
    // outcomes.
    std::expected<std::uint64_t, Kind> bytes;
  } cases[] = {
      {"25 GB", 25 * G},
      {"25gb", 25 * G},
      {" 40 g ", 40 * G},
      {"5", 5 * G},
      {"1.5", 1'500'000'000},
      {"0.9", 900'000'000},
      {"0.5 GB", 500'000'000},
      {".25", 250'000'000},
      {"0.000000001", 1},
      {"0", 0},
      {"0.000", 0},
      {"Unbounded", 0},
      {" none ", 0},
      {"OFF", 0},
      {"unbound", 0},
      {"unboundedly", 0},
      {"500", 500 * G},
      {"501", 501 * G},
      {"18446744073.709551615", 18'446'744'073'709'551'615ull},
      {"0018446744073.7095516150000", 18'446'744'073'709'551'615ull},
      {"18446744073.709551616", std::unexpected(Kind::too_large)},
      {"99999999999999999999", std::unexpected(Kind::too_large)},
      {"0.0000000001", std::unexpected(Kind::part_byte)},
      {"1.0000000005 GB", std::unexpected(Kind::part_byte)},
      {"-3", std::unexpected(Kind::unreadable)},
      {"+3", std::unexpected(Kind::unreadable)},
      {"never", std::unexpected(Kind::unreadable)},
      {"many", std::unexpected(Kind::unreadable)},
      {"", std::unexpected(Kind::unreadable)},
      {"25 MB", std::unexpected(Kind::unreadable)},
      {"1.5.2", std::unexpected(Kind::unreadable)},
      {"12 GB extra", std::unexpected(Kind::unreadable)},
      {".", std::unexpected(Kind::unreadable)},
  };
  // A bare number means gigabytes, and case and outer spaces do not matter. Zero and the words for
  // no limit both give 0. The largest value is 2^64 - 1 bytes, so one more billionth is too large.
  // Extra zeros at either end are harmless, but 0.0000000001 names a tenth of a byte and is
  // refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed));
    const auto read = parse_budget_text(c.typed);
    // Stops at a mismatch, since the branches below read the value or the error of both sides and
    // need them to agree on which one is there.
    ASSERT_EQ(read.has_value(), c.bytes.has_value()) << (read ? "" : read.error().message());
    if (read) {
      EXPECT_EQ(*read, *c.bytes);
    } else {
      EXPECT_EQ(read.error().kind, c.bytes.error());
    }
  }
  EXPECT_EQ(parse_budget_text(" 99999999999999999999 GB ").error().message(),
            "More than a cache budget can be: at most 18446744073.709551615 GB");
  EXPECT_EQ(parse_budget_text("never").error().message(),
            "Not a cache budget: type gigabytes, such as 25 or 0.5, or 0 for no limit");
  // Shown in whole gigabytes, or as typed down to hundredths; typing starts from the
  // exact bytes, trailing zeros dropped.
  const struct {
    std::uint64_t bytes;
    std::string_view shown, exact;
  } shown[] = {{0, "unbounded", "unbounded"},
               {1, "0 GB", "0.000000001 GB"},
               {900'000'000, "0.9 GB", "0.9 GB"},
               {G, "1 GB", "1 GB"},
               {1'250'000'000, "1.25 GB", "1.25 GB"},
               {1'255'000'000, "1 GB", "1.255 GB"},
               {5 * G, "5 GB", "5 GB"},
               {26 * G, "26 GB", "26 GB"},
               {26'843'545'600ull, "26 GB", "26.8435456 GB"},
               {18'446'744'073'709'551'615ull, "18446744073 GB", "18446744073.709551615 GB"}};
  // 1.25 GB fits in hundredths and is shown as it is; 1.255 GB does not, so the shown text drops
  // to 1 GB. The fraction is cut and not rounded, as 26.84 becoming 26 shows. A single byte
  // therefore reads 0 GB, while a true 0 reads unbounded.
  for (const auto& c : shown) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(format_budget_text(c.bytes), c.shown);
    EXPECT_EQ(exact_budget_text(c.bytes), c.exact);
    // The exact text must parse back to the same bytes, since it is what the text field starts
    // from. This includes the word unbounded, which returns 0.
    EXPECT_EQ(parse_budget_text(c.exact), c.bytes);
  }
  // Model sizes count in binary units, unlike budgets: 1000 * 2^20 bytes is 1000 MB, and the
  // switch to GB comes by 1024 * 2^20.
  EXPECT_EQ(speech_model_size_text(1000ull << 20), "1000 MB");
  EXPECT_EQ(speech_model_size_text(1024ull << 20), "1.0 GB");
}

TEST_F(SettingsWindow, BudgetDragsWholeGigabytesAndTypesExactOnes) {
  open(SettingsSection::Cache);
  ASSERT_NE(item("cache-budget"), nullptr);
  // The default 25 GiB in whole decimal gigabytes; a drag moves whole ones.
  EXPECT_TRUE(has_text(h.draw_data(), "26 GB"));
  EXPECT_FALSE(has_text(h.draw_data(), "26.8435456 GB"));
  // Typing starts from the exact figure: Enter on it keeps the bytes.
  h.double_click("cache-budget");
  h.frames(2);
  ASSERT_NE(item("cache-budget-text"), nullptr);
  h.press(SDL_SCANCODE_RETURN);
  h.frames(2);
  // Had the field started from the shown 26 GB, Enter would have stored 26,000,000,000 and lost
  // 843,545,600 bytes without any edit.
  EXPECT_EQ(settings::settings_cache_budget_bytes(), kDefaultBudget);
  EXPECT_TRUE(has_text(h.draw_data(), "26 GB"));
  h.drag("cache-budget", ImVec2(20.0f, 0.0f), 20);
  const std::uint64_t dragged = settings::settings_cache_budget_bytes();
  // The starting value is not a whole gigabyte, so a zero remainder shows that the drag snaps to
  // whole ones and does not just add to the old bytes. The upper bound allows one gigabyte for
  // each of the 20 points dragged.
  EXPECT_EQ(dragged % 1'000'000'000ull, 0u);
  EXPECT_GT(dragged, 26'000'000'000ull);
  EXPECT_LE(dragged, 46'000'000'000ull);

  // Goes through the control as a user would: a double click turns the drag control into a text
  // field, and Enter hands over the text. A failed ASSERT leaves this lambda alone, so the checks
  // after it still run.
  const auto type = [&](std::string_view typed) {
    h.double_click("cache-budget");
    h.frames(2);
    ASSERT_NE(item("cache-budget-text"), nullptr) << "no text field after a double click";
    // Select all, then the new text replaces it.
    h.press(SDL_SCANCODE_A, {.ctrl = true});
    h.type(typed);
    h.press(SDL_SCANCODE_RETURN);
    h.frames(2);
  };
  // A fraction is kept as the bytes it names and shown back as typed.
  type("0.9");
  EXPECT_EQ(settings::settings_cache_budget_bytes(), 900'000'000u);
  EXPECT_TRUE(has_text(h.draw_data(), "0.9 GB"));
  type("1.5");
  EXPECT_EQ(settings::settings_cache_budget_bytes(), 1'500'000'000u);
  EXPECT_TRUE(has_text(h.draw_data(), "1.5 GB"));
  // Refusals keep the budget and say why, until a value is taken.
  type("-3");
  EXPECT_EQ(settings::settings_cache_budget_bytes(), 1'500'000'000u);
  // The refusal is looked up by the parser's own message, so the page has to show that text
  // unchanged.
  EXPECT_NE(item(parse_budget_text("-3").error().message()), nullptr);
  type("99999999999999999999");
  EXPECT_EQ(settings::settings_cache_budget_bytes(), 1'500'000'000u);
  const std::string too_large = parse_budget_text("99999999999999999999").error().message();
  EXPECT_NE(item(too_large), nullptr);
  EXPECT_TRUE(has_text(h.draw_data(), "1.5 GB"));
  type("OFF");
  EXPECT_EQ(settings::settings_cache_budget_bytes(), 0u);
  EXPECT_TRUE(has_text(h.draw_data(), "unbounded"));
  // Taking a value also has to remove the earlier refusal, or the page would go on complaining
  // about a budget that was accepted.
  EXPECT_EQ(item(too_large), nullptr);
  type("25 GB");
  EXPECT_EQ(settings::settings_cache_budget_bytes(), 25'000'000'000u);
  // The reaper was asked to run now for the new budget (unless one runs already).
  EXPECT_TRUE(app->jobs.cache_reaper.running() || app->jobs.cache_reaper_started.has_value());
}

TEST_F(SettingsWindow, InUseIsMeasuredAtMostOncePerSecond) {
  const fs::path cache = settings::cache_root();
  const auto add_group = [&](std::string_view key, std::size_t bytes) {
    std::ofstream(cache / fmt::format("{}-clip.pcm", key)) << std::string(bytes, 'x');
  };
  add_group("0123456789abcdef", 1000);
  // The page's figure once the walk it started (if any) is in.
  const auto shown_at = [&](std::chrono::steady_clock::time_point now) {
    std::uint64_t shown = cache_usage_for_page(app->jobs, app->media, now);
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         app->jobs.cache_usage.running() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(1ms);
      shown = cache_usage_for_page(app->jobs, app->media, now);
    }
    return shown;
  };
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(shown_at(t0), 1000u);
  add_group("fedcba9876543210", 5000);
  // 6000 bytes are on disk by now, but at 999 ms the figure is still the old 1000. At exactly one
  // second it is measured again and gives 1000 + 5000.
  EXPECT_EQ(shown_at(t0 + 999ms), 1000u);
  EXPECT_EQ(shown_at(t0 - 5s), 1000u) << "a clock that went back measures nothing";
  EXPECT_EQ(shown_at(t0 + 1s), 6000u);
  // Clearing forgets the instant: the next frame measures again.
  clear_cache(*app);
  // The instant is the same as in the last measurement, so without clearing the page would still
  // answer 6000.
  EXPECT_EQ(shown_at(t0 + 1s), 0u);
}

TEST_F(SettingsWindow, CacheLocationOffersTheDefaultOnlyWhenAFolderIsStored) {
  open(SettingsSection::Cache);
  // SetUp stored no folder, so there is nothing to go back from and the button is left out.
  EXPECT_EQ(item("Use default"), nullptr);
  EXPECT_TRUE(has_text(h.draw_data(), platform::to_display_text(settings::cache_root().native())));
  const std::string status = app->edit.status_line;
  h.click("Change\xe2\x80\xa6");  // the picker is cancelled: nothing changes
  EXPECT_FALSE(settings::settings_cache_dir());
  EXPECT_EQ(app->edit.status_line, status);

  // Stored directly, since the cancelled picker cannot supply a folder; the frames that follow let
  // the page pick it up.
  settings::set_cache_dir(roots.root / "elsewhere");
  h.frames(2);
  ASSERT_NE(item("Use default"), nullptr);
  h.click("Use default");
  EXPECT_FALSE(settings::settings_cache_dir());
  // QUARN_CACHE_DIR holds the root where it is.
  EXPECT_TRUE(app->edit.status_line.starts_with("Cache is already at ")) << app->edit.status_line;
}

TEST_F(SettingsWindow, SpeechModelsWhileADownloadRuns) {
  const fs::path models = transcribe::speech_models_dir();
  fs::create_directories(models);
  const auto& catalogue = transcribe::speech_model_catalogue();
  // Sparse files: 600 + 400 MB make the 1000 MB the line below the list reads.
  {
    // Each stream is a temporary that closes at the end of its statement, so the files are closed
    // before they are resized below.
    std::ofstream(transcribe::speech_model_path(models, catalogue[0])).put('g');
    std::ofstream(transcribe::speech_model_path(models, catalogue[1])).put('g');
  }
  fs::resize_file(transcribe::speech_model_path(models, catalogue[0]), 600ull << 20);
  fs::resize_file(transcribe::speech_model_path(models, catalogue[1]), 400ull << 20);
  // Just the record of a download, with no transfer behind it; its presence is what makes the page
  // act as if one were running.
  app->jobs.model_download.emplace();
  app->jobs.model_download->entry = catalogue[3];
  open(SettingsSection::Cache);
  EXPECT_TRUE(has_text(h.draw_data(), "1000 MB on disk, not counted in the cache figure above."));
  EXPECT_TRUE(has_text(h.draw_data(), speech_model_speed_text(catalogue[0].speed)));
  ASSERT_NE(item("model_download.progress"), nullptr);
  const ItemRecord* download = item(fmt::format("{}.download", catalogue[2].id));
  ASSERT_NE(download, nullptr);
  EXPECT_FALSE(download->enabled);
  // Clicks the disabled button anyway: the entry must stay the fourth model, as there is one
  // download at a time.
  h.click(fmt::format("{}.download", catalogue[2].id));
  EXPECT_EQ(app->jobs.model_download->entry, catalogue[3]) << "a second download started";

  // The model in use is the stored one; its radio calls no setter.
  const ItemRecord* in_use = item(catalogue[2].label);
  ASSERT_NE(in_use, nullptr);
  // This model is selected although its file was never put in the folder: the mark follows the
  // stored setting, not what is on disk.
  EXPECT_TRUE(in_use->selected);
  // As the file is gone, a setter run by the click on the current model would bring it back.
  fs::remove(settings_file());
  h.click(catalogue[2].label);
  EXPECT_FALSE(fs::exists(settings_file()));
  h.click(catalogue[0].label);
  EXPECT_EQ(settings::settings_snapshot().caption_model, catalogue[0].id);

  const ItemRecord* remove = item(fmt::format("{}.delete", catalogue[1].id));
  ASSERT_NE(remove, nullptr);
  // A running download blocks other downloads, but not the deletion of a model already on disk.
  EXPECT_TRUE(remove->enabled);
  h.click(fmt::format("{}.delete", catalogue[1].id));
  EXPECT_FALSE(fs::exists(transcribe::speech_model_path(models, catalogue[1])));
  EXPECT_EQ(app->edit.status_line, fmt::format("Deleted {}", catalogue[1].label));
  // Takes the planted record away before TearDown destroys the editor.
  app->jobs.model_download.reset();
}

}  // namespace
}  // namespace quarn::ui
