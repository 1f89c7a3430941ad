// The modal dialogs, the close request and the menus on the editor model (no GL context) in
// the headless toolkit harness, with a stand-in `zenity` for the save dialog.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/core/input/keymap.hpp"
#include "quarn/core/settings/file_names.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/close_request.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/recovery.hpp"
#include "quarn/ui/chrome/dialogs.hpp"
#include "quarn/ui/chrome/hub_action.hpp"
#include "quarn/ui/chrome/menus.hpp"
#include "quarn/ui/chrome/titlebar.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/panes/keyframes/keyframe_buttons.hpp"
#include "quarn/ui/project/actions.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/editor.hpp"
#include "support/files.hpp"
#include "support/sandbox.hpp"
#include "support/window_shown.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using testing::has_text;

using fixtures::make_editor;

using fixtures::window_shown;

// The dialogs and the menu bar, driven like the frame loop does; `escape` presses
// Escape in the next frame only.
struct DialogScreen {
  // The screen only borrows the editor, so each test declares the editor first; locals are
  // destroyed in reverse order, and the reference then stays valid for as long as the screen
  // lives.
  Editor& app;
  Harness h{{ImVec2(1440.0f, 900.0f)}};
  WindowCommands commands;
  bool escape = false;
  core::KeyInput keys;            // for the next frame only
  LogoTextures* logos = nullptr;  // none: the model alone paints no logo
  explicit DialogScreen(Editor& a) : app(a) {
    // The callback captures this and reads the members anew in each frame, so a test changes what
    // the next frame gets by setting a member. The screen must stay at one address, as a moved or
    // copied one would leave the callback pointing at the old object.
    h.set_ui([this] {
      FrameInput input;
      input.commands = &commands;
      // The exchange leaves an empty KeyInput behind, so a queued press reaches one frame only.
      // Without it, running several frames would deliver the same press again in each.
      input.keys = std::exchange(keys, {});
      // Escape is appended after the queued keys and is cleared once it has been put into this
      // frame's input, so it too arrives a single time.
      if (escape) input.keys.events.push_back({core::Key::Escape, true, false, {}});
      escape = false;
      main_menu_bar(app, {{0, 0}, {1200, 32}}, logos);
      show_modal_dialogs(app, input, logos);
    });
    // Runs one frame at construction, so that a test can look up or click items of the menu bar
    // right away.
    h.frame();
  }
  // A primary click where no item is, as a user closes an open menu.
  void click_at(ImVec2 p) {
    // The pointer moves first, then the button is held for exactly one frame. The release arrives
    // in the first of the 30 frames, since ImGui sees a click only when down and up fall in
    // different frames. The remaining frames let the double-click time pass, so that a following
    // click counts as a new one.
    h.move_to(p);
    ImGui::GetIO().MouseDown[0] = true;
    h.frame();
    ImGui::GetIO().MouseDown[0] = false;
    h.frames(30);
  }
  // Runs the one frame that carries Escape. The flags in the editor can be checked straight
  // afterwards, while a check that the window has gone needs one more frame.
  void press_escape() {
    escape = true;
    h.frame();
  }
  // Delivers the events and the held modifiers in a single frame; whatever was queued in keys
  // before is replaced.
  void press(core::KeyInput input) {
    keys = std::move(input);
    h.frame();
  }
  // Searches what the last frame drew, so a change to the model shows up here only after another
  // frame has run.
  bool says(std::string_view text) { return has_text(h.draw_data(), text); }
};

TEST(chrome_dialogs, RecoverCountsTheOthersAndIgnoresEscape) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  const fs::path dir = core::settings::recovery_dir();
  // The missing project path is what gives the "unsaved project" wording checked below. The
  // content can be a bare object, because this test discards the snapshots and restores none of
  // them.
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(write_recovery_snapshot(dir, key, std::nullopt, "{}"));
  app->jobs.recoverable = scan_recovery_dir(dir);
  ASSERT_EQ(app->jobs.recoverable.size(), 3u);
  DialogScreen s(*app);
  s.h.frame();  // a window that sizes itself is measured in its first frame
  EXPECT_TRUE(window_shown("recover"));
  EXPECT_TRUE(s.says("Recover unsaved work"));
  EXPECT_TRUE(s.says("A previous session ended with unsaved changes in an unsaved project."));
  EXPECT_TRUE(s.says("2 other project(s) also have unsaved work."));

  // Escape must neither hide the window nor drop an entry: the recoverable list keeps its three
  // snapshots until a button decides.
  s.press_escape();
  s.h.frame();
  EXPECT_TRUE(window_shown("recover"));
  EXPECT_EQ(app->jobs.recoverable.size(), 3u);

  // The key is copied, because Discard removes the front entry and a reference into the list would
  // not survive that. Taking the key from the front also avoids assuming an order for the scan.
  const std::string first = app->jobs.recoverable.front().key;
  s.h.click("Discard");
  s.h.frame();
  // One snapshot is two files that share its key, so key "a" means a.quarn.autosave and a.json.
  // Discard has to remove both.
  EXPECT_FALSE(fs::exists(dir / (first + ".quarn.autosave")));
  EXPECT_FALSE(fs::exists(dir / (first + ".json")));
  ASSERT_EQ(app->jobs.recoverable.size(), 2u);
  EXPECT_TRUE(s.says("1 other project(s) also have unsaved work."));

  s.h.click("Discard");
  s.h.frame();
  ASSERT_EQ(app->jobs.recoverable.size(), 1u);
  EXPECT_TRUE(window_shown("recover"));
  // The count leaves out the snapshot being offered: three entries give "2 other", two give "1
  // other", and with a single entry the sentence is gone altogether.
  EXPECT_FALSE(s.says("other project(s)"));

  s.h.click("Discard");
  s.h.frame();
  EXPECT_TRUE(app->jobs.recoverable.empty());
  EXPECT_FALSE(window_shown("recover"));
}

TEST(chrome_dialogs, EscapeClosesTheDismissibleDialogs) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  // Each case pairs a window id with the way to open that dialog and the state that keeps it open.
  // The lambdas capture the local editor by reference, so the table must not outlive this test.
  struct Case {
    const char* id;
    std::function<void()> open;
    std::function<bool()> still_open;
  } cases[] = {
      {"unsaved-changes", [&] { app->view.dialogs.unsaved_changes = true; },
       [&] { return app->view.dialogs.unsaved_changes; }},
      {"discard-changes", [&] { app->view.pending_action = PendingProjectAction{}; },
       [&] { return app->view.pending_action.has_value(); }},
      {"settings", [&] { app->view.dialogs.settings = true; }, [&] { return app->view.dialogs.settings; }},
      {"update-dialog", [&] { app->view.dialogs.update_dialog = true; },
       [&] { return app->view.dialogs.update_dialog; }},
      {"about-quarn", [&] { app->view.dialogs.hub = true; }, [&] { return app->view.dialogs.hub; }},
      {"disarm-keyframes",
       [&] {
         // This dialog has two pieces of state, the request and the flag. The check below counts
         // it as open while either is set, so Escape has to clear both.
         ask_to_stop_animating(app->view, {KeyframeRequest::ClipProperty{KeyframeProperty::Gain, 2}});
       },
       [&] { return app->view.disarm_request.has_value() || app->view.dialogs.disarm_keyframes; }},
  };
  for (const auto& c : cases) {
    c.open();
    s.h.frames(2);
    EXPECT_TRUE(window_shown(c.id)) << c.id;
    s.press_escape();
    // The state must be clear as soon as the Escape frame ends; the window is checked a frame
    // later, once the dialogs have been drawn from the new state.
    EXPECT_FALSE(c.still_open()) << c.id;
    s.h.frame();
    EXPECT_FALSE(window_shown(c.id)) << c.id;
  }

  // A shortcut capture keeps the settings window open on Escape.
  app->view.dialogs.settings = true;
  // With a capture running, Escape belongs to the capture and not to the window, so the settings
  // flag must survive the first press.
  app->view.capturing_shortcut = core::ShortcutAction::Undo;
  s.h.frame();
  s.press_escape();
  EXPECT_TRUE(app->view.dialogs.settings);
  // Reset by hand, so that the second Escape meets settings without a capture whatever the first
  // one did to it.
  app->view.capturing_shortcut.reset();
  s.press_escape();
  EXPECT_FALSE(app->view.dialogs.settings);

  // A click on the backdrop closes the Hub; one inside it does not.
  app->view.dialogs.hub = true;
  s.h.frames(2);
  // The title is text inside the Hub, so this click lands on the window and not on the backdrop.
  s.h.click("Quarn Hub");
  EXPECT_TRUE(app->view.dialogs.hub);
  s.h.frames(30);  // past the double-click time
  // The display is 1440 by 900, so (5, 890) lies in its bottom left corner, well outside the
  // centred Hub and therefore on the backdrop.
  s.click_at(ImVec2(5.0f, 890.0f));
  EXPECT_FALSE(app->view.dialogs.hub);
}

TEST(chrome_dialogs, CloseRequestAsksAndTheButtonsDecide) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  // This input is passed to handle_close_request directly and not through the frame callback. It
  // shares the command list with the screen, so commands from the close request and from the
  // dialog buttons end up in the same place.
  FrameInput close;
  close.close_requested = true;
  close.commands = &s.commands;

  // A clean project closes after saving the layout and the session.
  handle_close_request(*app, close);
  // An empty list means that no cancel_close was queued, so the window is free to close.
  EXPECT_TRUE(s.commands.list.empty());
  EXPECT_TRUE(fs::exists(box.config / "layout.json"));
  // Removed so that finding the file again further down proves a second write, made by the
  // intercepted close.
  fs::remove(box.config / "layout.json");

  const fs::path project = box.root / "p.quarn";
  std::ofstream(project) << "{}";
  app->document.project_path = project;
  app->edit.dirty = true;
  handle_close_request(*app, close);
  ASSERT_EQ(s.commands.list.size(), 1u);
  // With unsaved changes the close is called off and the dialog is raised instead. The layout and
  // the session are still saved at this point, before the user has answered.
  EXPECT_EQ(s.commands.list.front(), WindowCommand::cancel_close);
  EXPECT_TRUE(fs::exists(box.config / "layout.json"));
  EXPECT_TRUE(fs::exists(core::settings::sessions_dir() / (core::settings::session_key(project) + ".json")));
  app->document.project_path.reset();  // so that saving asks for a path
  EXPECT_TRUE(app->view.dialogs.unsaved_changes);
  // Emptied so that the check after "Save and quit" sees only what that button queued.
  s.commands.list.clear();
  s.h.frames(2);
  EXPECT_TRUE(window_shown("unsaved-changes"));
  EXPECT_TRUE(s.says("This project has unsaved changes. Quitting now loses them."));

  s.h.click("Save and quit");  // the save dialog is cancelled
  s.h.frame();
  // A cancelled save must not count as a save: the dialog stays, the project stays dirty and no
  // close command is queued, so nothing is lost.
  EXPECT_TRUE(app->view.dialogs.unsaved_changes);
  EXPECT_TRUE(app->edit.dirty);
  EXPECT_TRUE(s.commands.list.empty());

  // The changes about to be discarded have their autosave on disk.
  const fs::path recovery = core::settings::recovery_dir();
  ASSERT_TRUE(write_recovery_snapshot(app->edit, app->document));
  ASSERT_EQ(scan_recovery_dir(recovery).size(), 1u);
  s.h.click("Discard and quit");
  EXPECT_FALSE(app->view.dialogs.unsaved_changes);
  EXPECT_TRUE(app->document.quit_confirmed);
  ASSERT_FALSE(s.commands.list.empty());
  // The button queues the close and also sets quit_confirmed. Both are needed: the close comes
  // back as a new request, and without the confirmation it would be intercepted again.
  EXPECT_EQ(s.commands.list.back(), WindowCommand::close);
  s.commands.list.clear();
  handle_close_request(*app, close);  // confirmed: no longer intercepted
  EXPECT_TRUE(s.commands.list.empty());
  // Discarded means gone: the next start offers nothing to recover, and no later
  // autosave of this run brings the snapshot back.
  app->jobs.last_recovery_snapshot = {};
  // The record of the last snapshot was reset just before, so a directory that stays empty cannot
  // be put down to a snapshot written a moment ago.
  write_due_recovery_snapshot(*app);
  EXPECT_TRUE(scan_recovery_dir(recovery).empty());
  // A new editor in the same sandbox plays the next start, since making one fills its list from
  // the recovery directory.
  EXPECT_TRUE(make_editor()->jobs.recoverable.empty());
}

// A termination signal asks nothing: the unsaved work becomes the snapshot the next
// start offers; a clean project or discarded changes leave none.
TEST(chrome_dialogs, ATerminationSignalKeepsTheWorkForTheNextStartWithoutAsking) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  FrameInput close;
  close.close_requested = true;
  close.commands = &s.commands;
  const fs::path recovery = core::settings::recovery_dir();

  // The third argument marks the close as coming from a termination signal. The project is clean
  // here, so only the layout is written.
  handle_close_request(*app, close, true);
  EXPECT_TRUE(scan_recovery_dir(recovery).empty()) << "nothing unsaved";
  EXPECT_TRUE(fs::exists(box.config / "layout.json"));

  app->edit.dirty = true;
  handle_close_request(*app, close, true);
  // The signal path neither cancels the close nor raises the dialog, even with unsaved work; the
  // snapshot takes the place of the question.
  EXPECT_TRUE(s.commands.list.empty()) << "the close is not cancelled";
  EXPECT_FALSE(app->view.dialogs.unsaved_changes);
  const auto kept = scan_recovery_dir(recovery);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept.front().project_path.has_value());
  EXPECT_EQ(make_editor()->jobs.recoverable.size(), 1u);

  // Clears the first snapshot away, as the final check could otherwise not tell an old file from a
  // new one.
  remove_recovery_files(recovery, kept.front().key);
  // The project is still dirty, so the confirmed quit is the one thing that can keep the next call
  // from writing a snapshot.
  app->document.quit_confirmed = true;
  handle_close_request(*app, close, true);
  EXPECT_TRUE(scan_recovery_dir(recovery).empty()) << "discarded changes are no one's to recover";
}

// "Discard" before a New or an Open throws the changes away the same way, with the
// files of a snapshot recovered from an earlier run.
TEST(chrome_dialogs, DiscardingChangesRemovesTheirRecoveryFiles) {
  fixtures::DialogSandbox box("chrome");
  const fs::path recovery = core::settings::recovery_dir();
  auto app = make_editor();
  core::Project earlier = app->project();
  earlier.name = "earlier";
  // This key belongs to the earlier run. The running editor writes under a key of its own, which
  // is why two snapshots exist further down.
  ASSERT_TRUE(write_recovery_snapshot(recovery, "untitled-5-6", std::nullopt, earlier.to_json()));
  app->jobs.recoverable = scan_recovery_dir(recovery);
  ASSERT_EQ(app->jobs.recoverable.size(), 1u);
  recover_session(*app, app->jobs.recoverable[0]);
  // Recovered work counts as unsaved, and the New request below asks before discarding only
  // because of that.
  ASSERT_TRUE(app->edit.dirty);
  ASSERT_TRUE(write_recovery_snapshot(app->edit, app->document));
  // The recovered snapshot remains on disk next to the one this run has just written, so Discard
  // has two sets of files to remove.
  ASSERT_EQ(scan_recovery_dir(recovery).size(), 2u);
  DialogScreen s(*app);
  request_project_action(*app, {ProjectAction::New, std::nullopt});
  s.h.frames(4);  // a window that sizes itself is measured first, then centred
  ASSERT_TRUE(window_shown("discard-changes"));
  s.h.click("Discard");
  EXPECT_EQ(app->edit.status_line, "New project created");
  // Both sets must be gone. A leftover from the earlier run would offer the discarded work again
  // at the next start.
  EXPECT_TRUE(scan_recovery_dir(recovery).empty());
  EXPECT_TRUE(make_editor()->jobs.recoverable.empty());
}

TEST(chrome_menus, ProjectActionsWaitForTheDialogWhileDirty) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  app->edit.dirty = true;
  DialogScreen s(*app);
  s.h.click("File");
  // With a dirty project the menu entry does not run the action but stores it in pending_action,
  // where it waits for the answer of the dialog.
  s.h.click("New project");
  ASSERT_TRUE(app->view.pending_action);
  EXPECT_EQ(app->view.pending_action->action, ProjectAction::New);
  s.h.frame();
  EXPECT_TRUE(window_shown("discard-changes"));
  EXPECT_TRUE(s.says("Starting a new project discards the unsaved changes in this one."));

  // The backdrop of the dialog covers the menu bar, so the second choice comes
  // from the menu function itself, as the keyboard shortcut would.
  request_project_action(*app, {ProjectAction::OpenPath, fs::path("/nowhere/b.quarn")});
  // The second request replaces the first: New becomes OpenPath and the wording of the open dialog
  // follows. The path need not exist, because Cancel drops the action before it runs.
  ASSERT_TRUE(app->view.pending_action);
  EXPECT_EQ(app->view.pending_action->action, ProjectAction::OpenPath);
  s.h.frame();
  EXPECT_TRUE(s.says("Opening another project discards the unsaved changes in this one."));
  s.h.click("Cancel");
  EXPECT_FALSE(app->view.pending_action);
  // Cancel forgets the pending action and leaves the unsaved changes as they were.
  EXPECT_TRUE(app->edit.dirty);
}

TEST(chrome_menus, UndoFollowsTheHistory) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  // Looks the item up among those recorded for the last frame. A missing item fails the inner
  // expectation; returning false alone would let an EXPECT_FALSE pass for an item that was never
  // drawn.
  const auto enabled = [&](const char* label) {
    const ItemRecord* r = s.h.items().find(label);
    EXPECT_NE(r, nullptr) << label;
    return r != nullptr && r->enabled;
  };
  EXPECT_FALSE(enabled("Undo"));
  EXPECT_FALSE(enabled("Redo"));
  core::Project edited = app->project();
  edited.name = "edited";
  // Commits to the history directly, so there is exactly one step to undo. A frame has to follow
  // before the recorded items show the new state.
  core::history_commit(app->edit.history, std::move(edited));
  s.h.frame();
  EXPECT_TRUE(enabled("Undo"));
  EXPECT_FALSE(enabled("Redo"));
  s.h.click("Undo");
  s.h.frame();
  EXPECT_FALSE(enabled("Undo"));
  EXPECT_TRUE(enabled("Redo"));
}

TEST(chrome_menus, PaneTogglesRewriteTheLayoutAndKeepTheMenuOpen) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  const fs::path layout = box.config / "layout.json";
  // The test relies on Preview being open at the start; otherwise the first click would add the
  // pane instead of removing it.
  ASSERT_TRUE(find_tab(app->view.dock, Pane::Preview));
  s.h.click("View");
  s.h.click("Panes");
  s.h.click("Preview");
  EXPECT_FALSE(find_tab(app->view.dock, Pane::Preview));
  // The toggle writes the layout file within the click itself, with no save or close needed.
  ASSERT_TRUE(fs::exists(layout));
  const auto first_write = fs::last_write_time(layout);
  auto read = load_dock_layout(box.config);
  ASSERT_TRUE(read);
  EXPECT_FALSE(find_tab(*read, Pane::Preview));

  s.h.frame();
  ASSERT_NE(s.h.items().find("Timeline"), nullptr);  // the submenu stayed open
  s.h.click("Preview");
  EXPECT_TRUE(find_tab(app->view.dock, Pane::Preview));
  // If the file cannot be read, value_or supplies a default layout, so the expectation never
  // dereferences an empty result.
  EXPECT_TRUE(find_tab(load_dock_layout(box.config).value_or(DockLayout{}), Pane::Preview));
  // Equal times are accepted, as two writes in quick succession can get the same timestamp from
  // the file system.
  EXPECT_GE(fs::last_write_time(layout), first_write);
  // Checking an open pane again adds no second tab: it unchecks it.
  s.h.click("Preview");
  EXPECT_FALSE(find_tab(app->view.dock, Pane::Preview));
}

TEST(chrome_menus, FixedLabelsAndTheUpdateEntry) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  s.h.click("File");
  // The shortcut is part of the label, spaces included, so a changed key hint or padding shows up
  // here as a missing item.
  for (const char* label : {"New project", "Open project…    Ctrl+O", "Import media…    Ctrl+I",
                            "Save              Ctrl+S", "Save as…", "Recent", "Settings…"})
    EXPECT_NE(s.h.items().find(label), nullptr) << label;
  s.h.click("Recent");
  s.h.frame();
  EXPECT_NE(s.h.items().find("(none)"), nullptr);

  // Closes the File menu by clicking an empty spot before Help is opened.
  s.click_at(ImVec2(700.0f, 600.0f));
  s.h.click("Help");
  EXPECT_NE(s.h.items().find("Check for updates…"), nullptr);
  app->jobs.update.state = UpdateState::Available;
  app->jobs.update.release = UpdateInfo{"1.2.3", "", ""};
  s.h.frame();
  // The two labels differ only in the ellipsis: the one with it is the Help entry, which the click
  // below uses to open the update dialog.
  EXPECT_NE(s.h.items().find("Update to v1.2.3…"), nullptr);
  EXPECT_NE(s.h.items().find("Update to v1.2.3"), nullptr);  // the bar's offer
  s.h.click("Update to v1.2.3…");
  EXPECT_TRUE(app->view.dialogs.update_dialog);
}

TEST(chrome_hub, FrameHoldsTheLogoAndTheMinimumWidth) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  // The logo is a texture: this one needs a GPU device for it.
  auto device = gpu::Device::create_headless();
  ASSERT_TRUE(device) << device.error().message();
  // The textures are made from the device and used by the screen, so they are declared between the
  // two and are destroyed after the screen but before the device.
  LogoTextures textures(upload_on(*device));
  DialogScreen s(*app);
  s.logos = &textures;
  // The atlas's stand-in id apart from any texture name the device gives.
  ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(~std::intptr_t{0}));
  s.h.click(kWordmarkLabel);  // the title bar's wordmark opens it
  EXPECT_TRUE(app->view.dialogs.hub);
  s.h.frames(2);
  ASSERT_TRUE(window_shown("about-quarn"));
  const ImGuiWindow* hub = ImGui::FindWindowByName("about-quarn");
  EXPECT_GE(hub->ContentSize.x, kHubMinWidth);
  EXPECT_TRUE(s.says("Quarn Hub"));
  EXPECT_NE(s.h.items().find("Close"), nullptr);
  // The 52-point logo is the one picture inside the Hub.
  int logos = 0;
  // Text and plain shapes are drawn with the font atlas, so a command with any other texture and
  // at least one index must be a picture.
  const ImTextureID fonts = ImGui::GetIO().Fonts->TexID;
  for (const ImDrawCmd& cmd : hub->DrawList->CmdBuffer) {
    if (cmd.TextureId == fonts || cmd.ElemCount == 0) continue;
    // The bounds start inverted, so the first vertex replaces both corners.
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
      // Each index is relative to the vertex offset of its command. With IdxOffset 12 and
      // VtxOffset 100, for i = 0 an index value of 3 at position 12 leads to vertex 103.
      const ImVec2 p = hub->DrawList->VtxBuffer[hub->DrawList->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
      lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
      hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
    // The longer side of the picture has to match the logo size, so the logo may be narrower or
    // lower than a square but not scaled differently.
    EXPECT_NEAR(std::max(hi.x - lo.x, hi.y - lo.y), kHubLogoSize, 0.01f);
    // The picture must be centred in a square slot that starts after the left padding: for a
    // 52-point logo its middle lies 26 points beyond the padding.
    EXPECT_NEAR((lo.x + hi.x) * 0.5f, hub->Pos.x + kDialogPadding + kHubLogoSize * 0.5f, 0.5f);
    ++logos;
  }
  EXPECT_EQ(logos, 1);
  s.h.click("Close");
  EXPECT_FALSE(app->view.dialogs.hub);
}

TEST(chrome_hub, DialogsStayAboveTheDockInTheWholeFrame) {
  fixtures::DialogSandbox box("chrome");
  // The whole frame draws the preview, so this one needs the App and its GPU device.
  auto app = quarn::ui::testing::make_headless_app();
  ASSERT_NE(app, nullptr);
  Harness h{{ImVec2(1440.0f, 900.0f)}};
  WindowCommands commands;
  // The callback runs the complete App::update, so the dock, the panes and the dialogs share one
  // frame and their stacking can be compared.
  h.set_ui([&] {
    FrameInput input;
    input.commands = &commands;
    input.window = {1440.0f, 900.0f, false, false, true};
    (void)app->update(input);
  });
  h.frames(2);
  ASSERT_NE(ImGui::FindWindowByName("##dock-host"), nullptr);
  // ImGui keeps its windows in order from back to front, so a greater index means nearer to the
  // viewer. The named window must exist before its index is asked for.
  const auto display_index = [](const char* name) {
    return ImGui::FindWindowDisplayIndex(ImGui::FindWindowByName(name));
  };
  struct Case {
    const char* id;
    bool* flag;
  } cases[] = {{"about-quarn", &app->view.dialogs.hub}, {"settings", &app->view.dialogs.settings}};
  // Each round lowers its flag again at the end, so the next dialog is tested without the previous
  // one over it.
  for (const Case& c : cases) {
    *c.flag = true;
    h.frames(2);
    ASSERT_TRUE(window_shown(c.id)) << c.id;
    // The backdrop is a window of its own, named after its dialog, such as "##backdrop-settings".
    // The required order is dock, backdrop, dialog.
    const std::string backdrop = std::string("##backdrop-") + c.id;
    EXPECT_GT(display_index(backdrop.c_str()), display_index("##dock-host")) << c.id;
    EXPECT_GT(display_index(c.id), display_index(backdrop.c_str())) << c.id;
    // The pointer over the panes meets the backdrop, not the dock.
    h.move_to(ImVec2(100.0f, 700.0f));
    ASSERT_NE(GImGui->HoveredWindow, nullptr);
    EXPECT_EQ(std::string_view(GImGui->HoveredWindow->Name), backdrop) << c.id;
    *c.flag = false;
  }
  // The floating Performance window stays above the dock as well, below the modals.
  app->view.diagnostics_shown = true;
  app->view.dialogs.hub = true;
  h.frames(2);
  EXPECT_GT(display_index("Performance"), display_index("##dock-host"));
  EXPECT_GT(display_index("##backdrop-about-quarn"), display_index("Performance"));
  app->view.diagnostics_shown = app->view.dialogs.hub = false;
  // Both at once: the later one in the fixed order (the Hub) lies above.
  app->view.dialogs.hub = app->view.dialogs.settings = true;
  h.frames(2);
  EXPECT_GT(display_index("about-quarn"), display_index("##backdrop-about-quarn"));
  // With both open the order is settings, the backdrop of the Hub, then the Hub, so the Hub also
  // covers the settings window.
  EXPECT_GT(display_index("##backdrop-about-quarn"), display_index("settings"));
}

TEST(chrome_hub, LayoutsAndClearingTheCacheKeepTheHubOpen) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  using Kind = HubAction::Kind;
  // The default layout comes last, when two other layouts have been applied, so matching it does
  // not depend on how the editor started.
  struct Case {
    Kind kind;
    DockLayout expected;
  } cases[] = {{Kind::LayoutWideTimeline, wide_timeline_dock_layout()},
               {Kind::LayoutAudioMix, audio_mix_dock_layout()},
               {Kind::LayoutDefault, default_dock_layout()}};
  app->view.dialogs.hub = true;
  for (const Case& c : cases) {
    s.h.frame();
    // Calls the action directly instead of clicking its button; the frame afterwards shows that
    // the Hub is still drawn.
    run_hub_action(*app, {c.kind});
    EXPECT_TRUE(app->view.dialogs.hub) << int(c.kind);
    EXPECT_EQ(app->view.dock, c.expected) << int(c.kind);
    const auto written = load_dock_layout(box.config);
    ASSERT_TRUE(written) << int(c.kind);
    // The layout read back must equal the preset, which checks the write and the read together.
    EXPECT_EQ(*written, c.expected) << int(c.kind);
    s.h.frame();
    EXPECT_TRUE(window_shown("about-quarn")) << int(c.kind);
  }

  run_hub_action(*app, {Kind::ClearCache});
  EXPECT_TRUE(app->view.dialogs.hub);
  EXPECT_EQ(app->edit.status_line, "Cleared 0 MB of cache");
  s.h.frame();
  EXPECT_TRUE(window_shown("about-quarn"));
}

TEST(chrome_hub, ActionsThatLeaveTheHub) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  using Kind = HubAction::Kind;

  // With unsaved changes a project action waits for "discard-changes".
  app->edit.dirty = true;
  struct Pending {
    HubAction action;
    ProjectAction expected;
    std::optional<fs::path> path;
  } pending[] = {{{Kind::NewProject}, ProjectAction::New, std::nullopt},
                 {{Kind::OpenProject}, ProjectAction::Open, std::nullopt},
                 {HubAction::open_recent("/films/Trip.quarn"), ProjectAction::OpenPath, fs::path("/films/Trip.quarn")}};
  for (const Pending& c : pending) {
    app->view.dialogs.hub = true;
    s.h.frame();
    run_hub_action(*app, c.action);
    // The Hub closes inside run_hub_action, before any further frame, so the discard dialog does
    // not have to share the screen with it.
    EXPECT_FALSE(app->view.dialogs.hub);
    ASSERT_TRUE(app->view.pending_action);
    EXPECT_EQ(app->view.pending_action->action, c.expected);
    EXPECT_EQ(app->view.pending_action->path, c.path);
    s.h.frame();
    EXPECT_FALSE(window_shown("about-quarn"));
    EXPECT_TRUE(window_shown("discard-changes"));
    // Dropped by hand, as a Cancel would do, so that the next round starts without a waiting
    // action.
    app->view.pending_action.reset();
    s.h.frame();
  }
  EXPECT_TRUE(app->edit.dirty);

  // Clean, New runs at once.
  app->edit.dirty = false;
  // The file need not exist. The path is set so that its disappearance below shows that New has
  // really run.
  app->document.project_path = box.root / "old.quarn";
  app->view.dialogs.hub = true;
  run_hub_action(*app, {Kind::NewProject});
  EXPECT_FALSE(app->view.dialogs.hub);
  EXPECT_FALSE(app->view.pending_action);
  EXPECT_FALSE(app->document.project_path);

  // Settings open at the section asked for, with no capture left over.
  app->view.dialogs.hub = true;
  // A capture and a message left from an earlier visit must be cleared on opening; otherwise the
  // next key press would be taken as a new binding.
  app->view.capturing_shortcut = core::ShortcutAction::Undo;
  app->view.shortcut_message = "Conflict: earlier";
  run_hub_action(*app, HubAction::open_settings(SettingsSection::Shortcuts));
  EXPECT_FALSE(app->view.dialogs.hub);
  EXPECT_TRUE(app->view.dialogs.settings);
  EXPECT_EQ(app->view.settings_section, SettingsSection::Shortcuts);
  EXPECT_FALSE(app->view.capturing_shortcut);
  EXPECT_FALSE(app->view.shortcut_message);
  s.h.frame();
  EXPECT_TRUE(window_shown("settings"));
  EXPECT_FALSE(window_shown("about-quarn"));
  // A single Escape is enough to close settings, which confirms that no capture was left to
  // swallow it.
  s.press_escape();
  EXPECT_FALSE(app->view.dialogs.settings);

  app->view.dialogs.hub = true;
  run_hub_action(*app, {Kind::OpenUpdateDialog});
  EXPECT_FALSE(app->view.dialogs.hub);
  EXPECT_TRUE(app->view.dialogs.update_dialog);
  s.h.frame();
  EXPECT_TRUE(window_shown("update-dialog"));

  // A save that the dialog cancels still leaves the Hub.
  app->view.dialogs.update_dialog = false;
  app->edit.dirty = true;
  // The New action above left no project path, so plain Save has to ask for one just as Save as
  // does, and both end in the cancelled dialog.
  for (const Kind kind : {Kind::SaveProject, Kind::SaveProjectAs}) {
    app->view.dialogs.hub = true;
    run_hub_action(*app, {kind});
    EXPECT_FALSE(app->view.dialogs.hub) << int(kind);
    EXPECT_TRUE(app->edit.dirty) << int(kind);
  }
}

// Builds a frame with one key press, giving the same modifiers to the event and to the input as a
// whole.
core::KeyInput press_of(core::Key key, core::KeyModifiers mods = {}) { return {{{key, true, false, mods}}, mods}; }

core::KeyModifiers ctrl() {
  core::KeyModifiers m;
  // Both fields are set, because combos are compared as a whole and a binding with only one of
  // them would not be equal.
  m.ctrl = m.command = true;
  return m;
}

TEST(chrome_shortcut_capture, EscapeCancelsAndASecondEscapeClosesSettings) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  const core::Keymap before = app->keymap;
  app->view.dialogs.settings = true;
  app->view.capturing_shortcut = core::ShortcutAction::Undo;
  app->view.shortcut_message = "Conflict: earlier";
  s.h.frame();
  s.press_escape();
  EXPECT_FALSE(app->view.capturing_shortcut);
  EXPECT_FALSE(app->view.shortcut_message);
  EXPECT_TRUE(app->view.dialogs.settings);
  // Cancelling leaves the map as it was, and the missing file at the end shows that nothing was
  // written either.
  EXPECT_EQ(app->keymap, before);
  s.h.frame();
  EXPECT_TRUE(window_shown("settings"));
  s.press_escape();
  EXPECT_FALSE(app->view.dialogs.settings);
  EXPECT_FALSE(fs::exists(box.config / core::kKeymapFileName));
}

TEST(chrome_shortcut_capture, ModifierAloneAndReleasesWaitThenAGoodKeyIsSaved) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  app->view.dialogs.settings = true;
  app->view.capturing_shortcut = core::ShortcutAction::Undo;
  s.h.frame();

  // Ctrl held alone makes no key event; a release is no press.
  s.press({{}, ctrl()});
  EXPECT_EQ(app->view.capturing_shortcut, core::ShortcutAction::Undo);
  // The second field of the event is false, which makes this a release; the capture keeps waiting
  // and writes nothing.
  s.press({{{core::Key::Z, false, false, ctrl()}}, ctrl()});
  EXPECT_EQ(app->view.capturing_shortcut, core::ShortcutAction::Undo);
  EXPECT_FALSE(fs::exists(box.config / core::kKeymapFileName));

  core::KeyModifiers ctrl_alt = ctrl();
  ctrl_alt.alt = true;
  app->view.shortcut_message = "Conflict: earlier";
  // Only the first press of the frame counts.
  s.press({{{core::Key::U, true, false, ctrl_alt}, {core::Key::K, true, false, {}}}, ctrl_alt});
  EXPECT_FALSE(app->view.capturing_shortcut);
  EXPECT_FALSE(app->view.shortcut_message);
  EXPECT_TRUE(app->view.dialogs.settings);
  // The expected list has a single combo: the new one replaces the earlier keys of Undo instead of
  // joining them, and the K pressed in the same frame is ignored.
  const std::vector<core::KeyCombo> bound{{core::Key::U, ctrl_alt}};
  EXPECT_EQ(app->keymap.bindings.at(core::ShortcutAction::Undo), bound);
  EXPECT_EQ(app->edit.status_line, "Rebound " + std::string(core::display_name(core::ShortcutAction::Undo)));
  ASSERT_TRUE(fs::exists(box.config / core::kKeymapFileName));
  const core::Keymap read = core::load_keymap_file(box.config);
  // The file must load back as the whole map held in memory, not just the changed entry.
  EXPECT_EQ(read, app->keymap);
  EXPECT_EQ(read.bindings.at(core::ShortcutAction::Undo), bound);

  // The next frame's presses are ordinary shortcuts again.
  s.press(press_of(core::Key::J));
  EXPECT_EQ(app->keymap, read);
}

TEST(chrome_shortcut_capture, RejectedKeysKeepTheMapInMemoryAndOnDisk) {
  fixtures::DialogSandbox box("chrome");
  auto app = make_editor();
  DialogScreen s(*app);
  // An empty result means the save succeeded. Writing the file first gives the later checks exact
  // content to compare with.
  ASSERT_EQ(core::save_keymap(app->keymap, box.config), std::nullopt);
  const std::string file_before = fixtures::read_file(box.config / core::kKeymapFileName);
  const core::Keymap before = app->keymap;
  const core::KeyCombo redo = before.bindings.at(core::ShortcutAction::Redo).front();
  ASSERT_TRUE(before.bindings.count(core::ShortcutAction::Undo));
  // Undo has keys and SaveProjectAs has none, so the cases cover both. Comparing whole maps would
  // also reveal an empty entry left behind by the rejected attempt.
  ASSERT_FALSE(before.bindings.count(core::ShortcutAction::SaveProjectAs));

  struct Case {
    core::ShortcutAction action;
    core::KeyCombo combo;
    std::string message_prefix;
  } cases[] = {
      {core::ShortcutAction::Undo, redo, "Conflict: Duplicate keybinding detected: "},
      // An action without keys stays without an entry.
      {core::ShortcutAction::SaveProjectAs, redo, "Conflict: Duplicate keybinding detected: "},
      // A key that keymap.json cannot hold.
      {core::ShortcutAction::Undo, {core::Key::Home, ctrl()}, "The key Home cannot be used in a shortcut"},
  };
  app->view.dialogs.settings = true;
  for (const Case& c : cases) {
    const std::string what = std::string(core::keymap_name(c.action)) + " " + c.combo.structured();
    app->view.capturing_shortcut = c.action;
    s.h.frame();
    // The rejected press also ends the capture, so every round has to start it again, while the
    // settings window stays open.
    s.press({{{c.combo.key, true, false, c.combo.modifiers}}, c.combo.modifiers});
    EXPECT_FALSE(app->view.capturing_shortcut) << what;
    EXPECT_TRUE(app->view.dialogs.settings) << what;
    EXPECT_EQ(app->keymap, before) << what;
    ASSERT_TRUE(app->view.shortcut_message) << what;
    EXPECT_TRUE(app->view.shortcut_message->starts_with(c.message_prefix)) << *app->view.shortcut_message;
    // The status line leaves out the "Conflict: " prefix: "Conflict: Duplicate…" becomes
    // "Rejected: Duplicate…". The message for Home has no such prefix and is used whole.
    const std::string why = app->view.shortcut_message->starts_with("Conflict: ")
                                ? app->view.shortcut_message->substr(std::string_view("Conflict: ").size())
                                : *app->view.shortcut_message;
    EXPECT_EQ(app->edit.status_line, "Rejected: " + why) << what;
    EXPECT_EQ(fixtures::read_file(box.config / core::kKeymapFileName), file_before) << what;
  }
}

}  // namespace
}  // namespace quarn::ui
