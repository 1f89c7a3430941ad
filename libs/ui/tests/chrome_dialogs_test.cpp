// The modal dialogs, the close request and the menus on a real App (headless GPU) in
// the headless toolkit harness, with a stand-in `zenity` for the save dialog.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/core/settings/file_names.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/gpu/gpu.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/chrome/menus.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using testing::has_text;

struct Sandbox {
  fs::path root, config, bin;
  std::string old_path;
  Sandbox() {
    const char* base = std::getenv("QUARN_TEST_TMP");
    root = fs::path(base ? base : fs::temp_directory_path().string()) / ("chrome-" + std::to_string(::getpid()));
    fs::remove_all(root);
    config = root / "config";
    bin = root / "bin";
    for (const auto& d : {config, root / "cache", bin}) fs::create_directories(d);
    setenv("QUARN_CONFIG_DIR", config.c_str(), 1);
    setenv("QUARN_CACHE_DIR", (root / "cache").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    // A save dialog that the user always cancels.
    std::ofstream(bin / "zenity") << "#!/bin/sh\nexit 1\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
  }
  ~Sandbox() {
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(root);
  }
};

std::unique_ptr<App> make_app() { return quarn::ui::testing::make_headless_app(); }

// Whether the toolkit window of that name was drawn in the last frame.
bool shown(const char* id) {
  const ImGuiWindow* w = ImGui::FindWindowByName(id);
  return w != nullptr && w->Active;
}

// The dialogs and the menu bar, driven like the frame loop does; `escape` presses
// Escape in the next frame only.
struct Screen {
  App& app;
  Harness h{{ImVec2(1440.0f, 900.0f)}};
  WindowCommands commands;
  bool escape = false;
  explicit Screen(App& a) : app(a) {
    h.set_ui([this] {
      FrameInput input;
      input.commands = &commands;
      if (escape) input.keys.events.push_back({core::Key::Escape, true, false, {}});
      escape = false;
      main_menu_bar(app, {{0, 0}, {1200, 32}});
      show_modal_dialogs(app, input);
    });
    h.frame();
  }
  // A primary click where no item is, as a user closes an open menu.
  void click_at(ImVec2 p) {
    h.move_to(p);
    ImGui::GetIO().MouseDown[0] = true;
    h.frame();
    ImGui::GetIO().MouseDown[0] = false;
    h.frames(30);
  }
  void press_escape() {
    escape = true;
    h.frame();
  }
  bool says(std::string_view text) { return has_text(h.draw_data(), text); }
};

TEST(chrome_dialogs, RecoverCountsTheOthersAndIgnoresEscape) {
  Sandbox box;
  auto app = make_app();
  const fs::path dir = core::settings::recovery_dir();
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(write_recovery_snapshot(dir, key, std::nullopt, "{}"));
  app->jobs.recoverable = scan_recovery_dir(dir);
  ASSERT_EQ(app->jobs.recoverable.size(), 3u);
  Screen s(*app);
  s.h.frame();  // a window that sizes itself is measured in its first frame
  EXPECT_TRUE(shown("recover"));
  EXPECT_TRUE(s.says("Recover unsaved work"));
  EXPECT_TRUE(s.says("A previous session ended with unsaved changes in an unsaved project."));
  EXPECT_TRUE(s.says("2 other project(s) also have unsaved work."));

  s.press_escape();
  s.h.frame();
  EXPECT_TRUE(shown("recover"));
  EXPECT_EQ(app->jobs.recoverable.size(), 3u);

  const std::string first = app->jobs.recoverable.front().key;
  s.h.click("Discard");
  s.h.frame();
  EXPECT_FALSE(fs::exists(dir / (first + ".quarn.autosave")));
  EXPECT_FALSE(fs::exists(dir / (first + ".json")));
  ASSERT_EQ(app->jobs.recoverable.size(), 2u);
  EXPECT_TRUE(s.says("1 other project(s) also have unsaved work."));

  s.h.click("Discard");
  s.h.frame();
  ASSERT_EQ(app->jobs.recoverable.size(), 1u);
  EXPECT_TRUE(shown("recover"));
  EXPECT_FALSE(s.says("other project(s)"));

  s.h.click("Discard");
  s.h.frame();
  EXPECT_TRUE(app->jobs.recoverable.empty());
  EXPECT_FALSE(shown("recover"));
}

TEST(chrome_dialogs, EscapeClosesTheDismissibleDialogs) {
  Sandbox box;
  auto app = make_app();
  Screen s(*app);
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
  };
  for (const auto& c : cases) {
    c.open();
    s.h.frames(2);
    EXPECT_TRUE(shown(c.id)) << c.id;
    s.press_escape();
    EXPECT_FALSE(c.still_open()) << c.id;
    s.h.frame();
    EXPECT_FALSE(shown(c.id)) << c.id;
  }

  // A shortcut capture keeps the settings window open on Escape.
  app->view.dialogs.settings = true;
  app->view.capturing_shortcut = core::ShortcutAction::Undo;
  s.h.frame();
  s.press_escape();
  EXPECT_TRUE(app->view.dialogs.settings);
  app->view.capturing_shortcut.reset();
  s.press_escape();
  EXPECT_FALSE(app->view.dialogs.settings);

  // A click on the backdrop closes the Hub; one inside it does not.
  app->view.dialogs.hub = true;
  s.h.frames(2);
  s.h.click("Quarn Hub");
  EXPECT_TRUE(app->view.dialogs.hub);
  s.h.frames(30);  // past the double-click time
  s.click_at(ImVec2(5.0f, 890.0f));
  EXPECT_FALSE(app->view.dialogs.hub);
}

TEST(chrome_dialogs, CloseRequestAsksAndTheButtonsDecide) {
  Sandbox box;
  auto app = make_app();
  Screen s(*app);
  FrameInput close;
  close.close_requested = true;
  close.commands = &s.commands;

  // A clean project closes after saving the layout and the session.
  handle_close_request(*app, close);
  EXPECT_TRUE(s.commands.list.empty());
  EXPECT_TRUE(fs::exists(box.config / "layout.json"));
  fs::remove(box.config / "layout.json");

  const fs::path project = box.root / "p.quarn";
  std::ofstream(project) << "{}";
  app->document.project_path = project;
  app->document.dirty = true;
  handle_close_request(*app, close);
  ASSERT_EQ(s.commands.list.size(), 1u);
  EXPECT_EQ(s.commands.list.front(), WindowCommand::cancel_close);
  EXPECT_TRUE(fs::exists(box.config / "layout.json"));
  EXPECT_TRUE(fs::exists(core::settings::sessions_dir() / (core::settings::session_key(project) + ".json")));
  app->document.project_path.reset();  // so that saving asks for a path
  EXPECT_TRUE(app->view.dialogs.unsaved_changes);
  s.commands.list.clear();
  s.h.frames(2);
  EXPECT_TRUE(shown("unsaved-changes"));
  EXPECT_TRUE(s.says("This project has unsaved changes. Quitting now loses them."));

  s.h.click("Save and quit");  // the save dialog is cancelled
  s.h.frame();
  EXPECT_TRUE(app->view.dialogs.unsaved_changes);
  EXPECT_TRUE(app->document.dirty);
  EXPECT_TRUE(s.commands.list.empty());

  s.h.click("Discard and quit");
  EXPECT_FALSE(app->view.dialogs.unsaved_changes);
  EXPECT_TRUE(app->document.quit_confirmed);
  ASSERT_FALSE(s.commands.list.empty());
  EXPECT_EQ(s.commands.list.back(), WindowCommand::close);
  s.commands.list.clear();
  handle_close_request(*app, close);  // confirmed: no longer intercepted
  EXPECT_TRUE(s.commands.list.empty());
}

TEST(chrome_menus, ProjectActionsWaitForTheDialogWhileDirty) {
  Sandbox box;
  auto app = make_app();
  app->document.dirty = true;
  Screen s(*app);
  s.h.click("File");
  s.h.click("New project");
  ASSERT_TRUE(app->view.pending_action);
  EXPECT_EQ(app->view.pending_action->action, ProjectAction::New);
  s.h.frame();
  EXPECT_TRUE(shown("discard-changes"));
  EXPECT_TRUE(s.says("Starting a new project discards the unsaved changes in this one."));

  // The backdrop of the dialog covers the menu bar, so the second choice comes
  // from the menu function itself, as the keyboard shortcut would.
  request_project_action(*app, {ProjectAction::OpenPath, fs::path("/nowhere/b.quarn")});
  ASSERT_TRUE(app->view.pending_action);
  EXPECT_EQ(app->view.pending_action->action, ProjectAction::OpenPath);
  s.h.frame();
  EXPECT_TRUE(s.says("Opening another project discards the unsaved changes in this one."));
  s.h.click("Cancel");
  EXPECT_FALSE(app->view.pending_action);
  EXPECT_TRUE(app->document.dirty);
}

TEST(chrome_menus, UndoFollowsTheHistory) {
  Sandbox box;
  auto app = make_app();
  Screen s(*app);
  const auto enabled = [&](const char* label) {
    const ItemRecord* r = s.h.items().find(label);
    EXPECT_NE(r, nullptr) << label;
    return r != nullptr && r->enabled;
  };
  EXPECT_FALSE(enabled("Undo"));
  EXPECT_FALSE(enabled("Redo"));
  core::Project edited = app->project();
  edited.name = "edited";
  core::history_commit(*app->document.history, std::move(edited));
  s.h.frame();
  EXPECT_TRUE(enabled("Undo"));
  EXPECT_FALSE(enabled("Redo"));
  s.h.click("Undo");
  s.h.frame();
  EXPECT_FALSE(enabled("Undo"));
  EXPECT_TRUE(enabled("Redo"));
}

TEST(chrome_menus, PaneTogglesRewriteTheLayoutAndKeepTheMenuOpen) {
  Sandbox box;
  auto app = make_app();
  Screen s(*app);
  const fs::path layout = box.config / "layout.json";
  ASSERT_TRUE(find_tab(app->view.dock, Pane::Preview));
  s.h.click("View");
  s.h.click("Panes");
  s.h.click("Preview");
  EXPECT_FALSE(find_tab(app->view.dock, Pane::Preview));
  ASSERT_TRUE(fs::exists(layout));
  const auto first_write = fs::last_write_time(layout);
  auto read = load_dock_layout(box.config);
  ASSERT_TRUE(read);
  EXPECT_FALSE(find_tab(*read, Pane::Preview));

  s.h.frame();
  ASSERT_NE(s.h.items().find("Timeline"), nullptr);  // the submenu stayed open
  s.h.click("Preview");
  EXPECT_TRUE(find_tab(app->view.dock, Pane::Preview));
  EXPECT_TRUE(find_tab(load_dock_layout(box.config).value_or(DockLayout{}), Pane::Preview));
  EXPECT_GE(fs::last_write_time(layout), first_write);
  // Checking an open pane again adds no second tab: it unchecks it.
  s.h.click("Preview");
  EXPECT_FALSE(find_tab(app->view.dock, Pane::Preview));
}

TEST(chrome_menus, FixedLabelsAndTheUpdateEntry) {
  Sandbox box;
  auto app = make_app();
  Screen s(*app);
  s.h.click("File");
  for (const char* label : {"New project", "Open project…    Ctrl+O", "Import media…    Ctrl+I",
                            "Save              Ctrl+S", "Save as…", "Recent", "Settings…"})
    EXPECT_NE(s.h.items().find(label), nullptr) << label;
  s.h.click("Recent");
  s.h.frame();
  EXPECT_NE(s.h.items().find("(none)"), nullptr);

  s.click_at(ImVec2(700.0f, 600.0f));
  s.h.click("Help");
  EXPECT_NE(s.h.items().find("Check for updates…"), nullptr);
  app->jobs.update.state = UpdateState::Available;
  app->jobs.update.release = UpdateInfo{"1.2.3", "", ""};
  s.h.frame();
  EXPECT_NE(s.h.items().find("Update to v1.2.3…"), nullptr);
  EXPECT_NE(s.h.items().find("Update to v1.2.3"), nullptr);  // the bar's offer
  s.h.click("Update to v1.2.3…");
  EXPECT_TRUE(app->view.dialogs.update_dialog);
}

}  // namespace
}  // namespace quarn::ui
