// The file dialogs through a stand-in `zenity` on PATH: every kind carries its
// caller's title, and a request to end the program ends an open dialog with all it
// started, leaving the request queued for the frame loop.
#include "quarn/platform/desktop/file_dialogs.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform_test_support.hpp"
#include "quarn/platform/window.hpp"
#include "quarn/testing/process_files.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::platform {
namespace {
namespace fs = std::filesystem;

// A `zenity` that writes its arguments down and runs `body`.
struct StandIn {
  test::ScratchDir dir{"dialog-titles"};
  test::ScopedEnv env;
  explicit StandIn(const std::string& body) {
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "zenity")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir / "args.txt").string() << "\"\n"
        << body << "\n";
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    env.set("PATH", (dir / "bin").string());
  }
  [[nodiscard]] std::string args() const { return slurp(dir / "args.txt"); }
};

TEST(FileDialogs, EveryKindOfDialogCarriesItsCallersTitle) {
  StandIn zenity("exit 1");
  auto dialogs = make_subprocess_file_dialogs({});
  const std::vector<FileFilter> filters{{"Quarn project", {"quarn"}}};
  ASSERT_TRUE(dialogs->open_file("Open Project", filters, std::nullopt));
  EXPECT_NE(zenity.args().find("--title=Open Project\n"), std::string::npos) << zenity.args();
  ASSERT_TRUE(dialogs->open_files("Import Media", filters, std::nullopt));
  EXPECT_NE(zenity.args().find("--title=Import Media\n"), std::string::npos) << zenity.args();
  ASSERT_TRUE(dialogs->save_file("Export", filters, std::nullopt, "a.mp4"));
  EXPECT_NE(zenity.args().find("--title=Export\n"), std::string::npos) << zenity.args();
  ASSERT_TRUE(dialogs->pick_folder("Choose Cache Folder", std::nullopt));
  EXPECT_NE(zenity.args().find("--title=Choose Cache Folder\n"), std::string::npos) << zenity.args();
  // kdialog takes the title as a separate argument.
  const auto k = kdialog_arguments({DialogMode::Save, filters, std::nullopt, "a.quarn", "Save Project"});
  ASSERT_GE(k.size(), 2u);
  EXPECT_EQ(k[k.size() - 2], "--title");
  EXPECT_EQ(k.back(), "Save Project");
}

TEST(FileDialogs, TerminationRequestEndsTheOpenDialogAndWhatItStartedAndStaysQueued) {
  // The dialog starts a helper of its own, as a desktop's file chooser may.
  test::ScratchDir notes{"dialog-helper"};
  const fs::path note = notes / "helper.txt", by_itself = notes / "ended-by-itself";
  StandIn zenity("/bin/sleep 600 & echo $! > \"" + note.string() + "\"; /bin/sleep 30; : > \"" + by_itself.string() +
                 "\"");
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  bool asked = false;
  auto dialogs = make_subprocess_file_dialogs(
      [&] {
        // SDL's handler turns the signal into its quit event, as it does for the editor.
        if (!asked && !slurp(note).empty()) {
          asked = true;
          ::kill(::getpid(), SIGTERM);
        }
      },
      std::chrono::milliseconds(5));
  auto choice = dialogs->open_file("Open Project", {}, std::nullopt);
  // Ended at the request, not by itself.
  EXPECT_FALSE(fs::exists(by_itself));
  ASSERT_TRUE(choice) << choice.error().message();
  EXPECT_FALSE(*choice);  // as if cancelled: no "File dialog failed" on the status line
  EXPECT_TRUE(asked);
  const pid_t helper = static_cast<pid_t>(std::stol(slurp(note)));
  // Killed and reaped by the dialog's watcher: gone, or a zombie of init's.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = test::process_ended(helper);
    if (!gone) SDL_Delay(5);
  }
  EXPECT_TRUE(gone);
  if (!gone) ::kill(helper, SIGKILL);
  EXPECT_TRUE(quit_requested());  // left for the frame loop's close request
  SDL_Quit();
}

}  // namespace
}  // namespace quarn::platform
