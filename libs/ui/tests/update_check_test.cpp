// The update check's job on the application object and its dialog in the headless
// toolkit harness: one thread at a time, the panicked body, the start-up check against
// the loopback HTTPS server, and each state's texts, colours and buttons.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/log/log.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/testing/https_server.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/chrome/dialogs.hpp"
#include "quarn/ui/shell/frame_input.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "quarn/update/build.hpp"
#include "support/sandbox.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Harness;

// Configuration and cache roots of the test's own, logging into them, and a stand-in
// `xdg-open` on PATH that records the address it was given.
struct UpdateSandbox {
  // Declared before `programs`, whose initialiser uses it.
  fs::path root;
  fixtures::StandInPrograms programs;
  explicit UpdateSandbox(bool check_on_startup = false)
      : root(testing::fresh_test_folder("update-check")), programs(root / "bin") {
    testing::use_roots_under(root);
    // A static local is initialised once per process, so logging stays under the root of the first
    // sandbox made, whichever test that is; later sandboxes skip the call.
    static const bool logging = [this] {
      log::init_logging(log::LogConfig::create(root / "logs", root / "reports", "0.0.3"));
      return true;
    }();
    (void)logging;
    core::settings::set_check_on_startup(check_on_startup);
    // The script writes the address to a second name and then renames it. A rename within one
    // directory happens in one step, so opened() sees either no file or the whole address, never
    // half of it.
    programs.add("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (root / "opened.part").string() + "\"\nmv \"" +
                                 (root / "opened.part").string() + "\" \"" + (root / "opened").string() + "\"\n");
  }
  // The override is shared by the whole process and would otherwise reach the tests that follow.
  ~UpdateSandbox() { override_update_server(std::nullopt); }
  // The address the stand-in browser received, once it has.
  std::optional<std::string> opened(std::chrono::milliseconds within = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto text = platform::read_whole_file(root / "opened", 1 << 16)) return *text;
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }
};

// A body that holds its thread until released, counting the threads that ran it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::atomic<int> runs{0};
  // Read by the body once the gate is open and not guarded against a running check, so set it
  // before starting one or after the last one has settled.
  update::UpdateAnswer answer = std::nullopt;

  // The returned function keeps a pointer to this gate. A test has to release and settle before
  // the gate goes out of scope, or the thread would wait on a destroyed object.
  UpdateChecker checker() {
    return [this](const std::string&) {
      // Counted before the wait, so a second thread would show up even while the gate is closed.
      ++runs;
      std::unique_lock lock(mutex);
      // The predicate covers spurious wake-ups and a release that came before the wait. Nothing
      // closes the gate again, so checks started after release() answer without stopping here.
      changed.wait(lock, [this] { return open; });
      return answer;
    };
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Polls like the frame loop until the check has settled.
bool settle(Editor& app, std::chrono::milliseconds within = 20s) {
  // The state leaves Checking only through poll_update_check, so the loop has to poll and not just
  // sleep. Any state other than Checking counts as settled, Idle included: start the check first,
  // or this returns true at once.
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    poll_update_check(app.jobs);
    if (app.jobs.update.state != UpdateState::Checking) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST(UpdateJob, TwoStartsGiveOneThread) {
  UpdateSandbox box;
  auto app = Editor::create(std::nullopt);
  EXPECT_EQ(app->jobs.update.state, UpdateState::Idle);
  Gate gate;
  gate.answer = UpdateInfo{"0.0.4", "https://h/quarn", "notes"};
  app->jobs.update.checker = gate.checker();
  start_update_check(app->jobs.update);
  // The second start must be ignored while the first is in flight; the run count of 1 below proves
  // it.
  start_update_check(app->jobs.update);
  EXPECT_EQ(app->jobs.update.state, UpdateState::Checking);
  EXPECT_TRUE(app->jobs.update.worker.running());
  // While it runs the frame loop wakes every half second to pick the answer up.
  EXPECT_EQ(repaint_answer(*app, std::chrono::steady_clock::now()).delay, std::chrono::milliseconds(500));
  gate.release();
  ASSERT_TRUE(settle(*app));
  EXPECT_EQ(gate.runs.load(), 1);
  EXPECT_EQ(app->jobs.update.state, UpdateState::Available);
  ASSERT_TRUE(app->jobs.update.release.has_value());
  EXPECT_EQ(app->jobs.update.release->notes, "notes");
  EXPECT_FALSE(app->jobs.update.worker.running());

  // A new check from Available drops the old release and starts a new thread.
  gate.answer = std::unexpected(update::UpdateCheckError::invalid_manifest({"trailing characters", {1, 5}}));
  start_update_check(app->jobs.update);
  // The old release is gone as soon as the check starts, before any answer is polled, so a stale
  // version cannot be offered in the meantime.
  EXPECT_FALSE(app->jobs.update.release.has_value());
  ASSERT_TRUE(settle(*app));
  EXPECT_EQ(gate.runs.load(), 2);
  EXPECT_EQ(app->jobs.update.state, UpdateState::Failed);
  // Only the general text is kept; the parser's detail, "trailing characters", is left out of it.
  EXPECT_EQ(app->jobs.update.message, "invalid update manifest");
}

TEST(UpdateJob, AThrowingBodyIsAPanickedCheck) {
  UpdateSandbox box;
  auto app = Editor::create(std::nullopt);
  app->jobs.update.checker = [](const std::string&) -> update::UpdateAnswer {
    // The exception leaves the body on the worker thread, where an uncaught one would end the
    // process. It has to arrive as an ordinary failure with a fixed text, without the exception's
    // own words.
    throw std::runtime_error("manifest reader broke");
  };
  start_update_check(app->jobs.update);
  ASSERT_TRUE(settle(*app));
  EXPECT_EQ(app->jobs.update.state, UpdateState::Failed);
  EXPECT_EQ(app->jobs.update.message, "Update check thread panicked");
  // The next check starts from scratch.
  app->jobs.update.checker = [](const std::string&) -> update::UpdateAnswer { return std::nullopt; };
  start_update_check(app->jobs.update);
  ASSERT_TRUE(settle(*app));
  EXPECT_EQ(app->jobs.update.state, UpdateState::UpToDate);
  // The message of the failed check must not outlive a good one.
  EXPECT_TRUE(app->jobs.update.message.empty());
}

TEST(UpdateJob, StartUpCheckRunsBeforeTheFirstFrameAgainstTheServer) {
  // The setting is switched on here because the editor reads it while being created, further down.
  UpdateSandbox box(true);
  test::HttpsTestServer server(box.root);
  test::Route slow;
  // The manifest is keyed by the platform of this build, so the test finds its release wherever it
  // is compiled.
  slow.body = fmt::format(R"({{"version": "0.0.4", "notes": "Better", "platforms": {{"{}": {{"url": "{}"}}}}}})",
                          update::kPlatformKey, server.url("/files/quarn-0.0.4.tar.xz"));
  slow.delay_before_headers = 200ms;
  server.route("/quarn/manifest.json", std::move(slow));
  // Must come before Editor::create, which starts the check itself. The server's own CA file goes
  // along so that its certificate can be verified.
  override_update_server(UpdateServerOverride{server.base_url(), server.ca_file()});
  auto app = Editor::create(std::nullopt);
  EXPECT_EQ(app->jobs.update.state, UpdateState::Checking);
  ASSERT_TRUE(settle(*app));
  ASSERT_EQ(app->jobs.update.state, UpdateState::Available) << app->jobs.update.message;
  EXPECT_EQ(app->jobs.update.release->url, server.url("/files/quarn-0.0.4.tar.xz"));
  // One request shows that the start-up check ran once and that polling sends nothing by itself.
  EXPECT_EQ(server.requests("/quarn/manifest.json"), 1u);

  // Off, nothing starts.
  core::settings::set_check_on_startup(false);
  EXPECT_EQ(Editor::create(std::nullopt)->jobs.update.state, UpdateState::Idle);
}

// The dialog as the frame loop draws it, with the check polled every frame.
struct Dialog {
  // The harness callback below captures `this`, so a Dialog has to stay where it was built.
  Editor& app;
  Harness h{{ImVec2(1440.0f, 900.0f)}};
  explicit Dialog(Editor& a) : app(a) {
    app.view.dialogs.update_dialog = true;
    h.set_ui([this] {
      poll_update_check(app.jobs);
      show_modal_dialogs(app, FrameInput{}, nullptr);
    });
    h.frames(2);  // a window that sizes itself is measured in its first frame
  }
  bool open() const { return app.view.dialogs.update_dialog; }
  bool has(std::string_view label) { return h.items().find(label) != nullptr; }
  // Whether a glyph of the item `label` is drawn in `colour`.
  bool drawn_in(std::string_view label, ImU32 colour) {
    // The item's rectangle comes from the log and the colours from the window's vertices: one
    // vertex of exactly this colour inside the rectangle is enough. Anything drawn there in that
    // colour counts, not text alone.
    const ItemRecord* item = h.items().find(label);
    const ImGuiWindow* w = ImGui::FindWindowByName("update-dialog");
    if (item == nullptr || w == nullptr) return false;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
      if (v.col == colour && v.pos.x >= item->min.x && v.pos.x <= item->max.x && v.pos.y >= item->min.y &&
          v.pos.y <= item->max.y)
        return true;
    return false;
  }
  // The release-notes box as drawn.
  const ImGuiWindow* notes_box() const {
    // ImGui builds a child window's name from its parent's name, its own and an id, hence the
    // search within the name. Windows stay in the list after they are no longer drawn, so only
    // active ones are considered.
    for (const ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::string_view(w->Name).find("##release-notes") != std::string_view::npos) return w;
    return nullptr;
  }
};

TEST(UpdateDialog, CheckingAndUpToDate) {
  UpdateSandbox box;
  auto app = Editor::create(std::nullopt);
  Dialog d(*app);
  // Idle reads as a check about to run.
  EXPECT_TRUE(d.has("Checking for updates\u2026"));
  EXPECT_TRUE(d.has("Update Quarn"));
  Gate gate;
  app->jobs.update.checker = gate.checker();
  start_update_check(app->jobs.update);
  d.h.frame();
  EXPECT_TRUE(d.has("Checking for updates\u2026"));
  // Cancel closes the dialog and leaves the thread alone; its answer is still picked up by
  // settle() below and shown when the dialog is opened again.
  d.h.click("Cancel");
  EXPECT_FALSE(d.open());
  EXPECT_EQ(app->jobs.update.state, UpdateState::Checking);  // the check goes on
  gate.release();
  ASSERT_TRUE(settle(*app));
  app->view.dialogs.update_dialog = true;
  d.h.frames(2);
  EXPECT_TRUE(d.has("Quarn is up to date (v0.0.3)."));
  d.h.click("Close");
  EXPECT_FALSE(d.open());
  EXPECT_EQ(app->jobs.update.state, UpdateState::UpToDate);
}

TEST(UpdateDialog, AvailableShowsTheReleaseAndOpensItsPage) {
  UpdateSandbox box;
  auto app = Editor::create(std::nullopt);
  // The state is written by hand, so no thread runs and the poll in each frame has nothing to
  // change.
  app->jobs.update.state = UpdateState::Available;
  app->jobs.update.release = UpdateInfo{"v0.0.4", "https://updates.example/quarn/q-0.0.4.tar.xz", "Faster export."};
  Dialog d(*app);
  EXPECT_TRUE(d.has("Quarn v0.0.4 is available!"));  // one leading v, not two
  EXPECT_TRUE(d.drawn_in("Quarn v0.0.4 is available!", kUpdateHeadingColour));
  EXPECT_TRUE(d.has("Current version: v0.0.3"));
  EXPECT_TRUE(d.drawn_in("Current version: v0.0.3", kUpdateCurrentVersionColour));
  EXPECT_TRUE(d.has("Release Notes:"));
  EXPECT_TRUE(testing::has_text(d.h.draw_data(), "Faster export."));
  const ImGuiWindow* dialog = ImGui::FindWindowByName("update-dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_GE(dialog->ContentSize.x, kUpdateDialogMinWidth);
  // One line of notes: the box is that line and its margins high.
  const ImGuiWindow* box_window = d.notes_box();
  ASSERT_NE(box_window, nullptr);
  // The height is one text line plus the padding above and below; half a pixel is allowed for
  // rounding.
  EXPECT_NEAR(box_window->Size.y, ImGui::GetTextLineHeight() + 2.0f * kNotesPaddingY, 0.5f);
  EXPECT_GE(box_window->Size.x, kUpdateDialogMinWidth);

  d.h.click("Open Download Page");
  EXPECT_FALSE(d.open());
  EXPECT_EQ(box.opened(), "https://updates.example/quarn/q-0.0.4.tar.xz");
  EXPECT_EQ(app->jobs.update.state, UpdateState::Available);
}

TEST(UpdateDialog, NotesBoxGrowsToItsCapAndEmptyNotesLeaveItEmpty) {
  UpdateSandbox box;
  auto app = Editor::create(std::nullopt);
  std::string notes;
  // 40 sentences of 65 characters make 2600, far more than the box can show at its greatest
  // height.
  for (int i = 0; i < 40; ++i) notes += "A line of the release notes that wraps in the box of the dialog. ";
  app->jobs.update.state = UpdateState::Available;
  app->jobs.update.release = UpdateInfo{"0.1.0", "https://h/quarn", notes};
  Dialog d(*app);
  ASSERT_NE(d.notes_box(), nullptr);
  // The cap applies to the text alone, so the window is higher than it by both paddings.
  EXPECT_NEAR(d.notes_box()->Size.y, kNotesMaxHeight + 2.0f * kNotesPaddingY, 0.5f);
  EXPECT_GT(d.notes_box()->ContentSize.y, kNotesMaxHeight);  // it scrolls
  EXPECT_TRUE(d.has("Quarn v0.1.0 is available!"));

  app->jobs.update.release->notes.clear();
  d.h.frames(2);
  ASSERT_NE(d.notes_box(), nullptr);
  // Without text the box shrinks to its two paddings but is still drawn.
  EXPECT_NEAR(d.notes_box()->Size.y, 2.0f * kNotesPaddingY, 0.5f);
  d.h.click("Later");
  EXPECT_FALSE(d.open());
  // Proving that nothing was opened costs the whole wait, so it is cut from 10 s to 50 ms.
  EXPECT_FALSE(box.opened(50ms).has_value());
}

TEST(UpdateDialog, FailedShowsTheCaptionOnceAndRetries) {
  UpdateSandbox box;
  auto app = Editor::create(std::nullopt);
  app->jobs.update.checker = [](const std::string&) -> update::UpdateAnswer {
    return std::unexpected(update::UpdateCheckError::body("refused"));
  };
  start_update_check(app->jobs.update);
  ASSERT_TRUE(settle(*app));
  Dialog d(*app);
  const std::string line = "Update check failed: could not access update server";
  EXPECT_TRUE(d.has(line));
  EXPECT_TRUE(d.drawn_in(line, kUpdateFailureColour));
  // The prefix must appear once, whether it comes from the message or from the dialog.
  EXPECT_FALSE(testing::has_text(d.h.draw_data(), "Update check failed: Update check failed"));

  Gate gate;
  app->jobs.update.checker = gate.checker();
  // Retry starts the check from inside the frame and, unlike Dismiss further down, keeps the
  // dialog open.
  d.h.click("Retry");
  EXPECT_TRUE(d.open());
  EXPECT_EQ(app->jobs.update.state, UpdateState::Checking);
  d.h.frame();
  EXPECT_TRUE(d.has("Checking for updates\u2026"));
  EXPECT_FALSE(d.has(line));
  gate.release();
  ASSERT_TRUE(settle(*app));
  d.h.frame();
  EXPECT_TRUE(d.has("Quarn is up to date (v0.0.3)."));

  // A second failure is set by hand, which spares another thread just to reach the Dismiss button.
  app->jobs.update.state = UpdateState::Failed;
  app->jobs.update.message = "invalid update manifest";
  d.h.frame();
  d.h.click("Dismiss");
  EXPECT_FALSE(d.open());
}

}  // namespace
}  // namespace quarn::ui
