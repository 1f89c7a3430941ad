#pragma once
// A test's own folder for the configuration and cache roots, and stand-in programs
// (the file dialog, the browser) found first on PATH.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "files.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui::fixtures {

// The empty folder `name` of this process's own in the test folder, made anew.
inline std::filesystem::path made_test_folder(const std::string& name) {
  std::filesystem::path folder = testing::fresh_test_folder(name);
  std::filesystem::create_directories(folder);
  return folder;
}

// The same, removed with everything in it at the end.
struct TestFolder {
  std::filesystem::path root;
  explicit TestFolder(const std::string& name) : root(made_test_folder(name)) {}
  ~TestFolder() { std::filesystem::remove_all(root); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
};

// The folder `name` in the test folder with "config" and "cache" as the roots below
// it; removed with everything in it at the end.
struct TestRoots {
  std::filesystem::path root, config, cache;
  explicit TestRoots(const std::string& name)
      : root(testing::fresh_test_folder(name)), config(root / "config"), cache(root / "cache") {
    testing::use_roots_under(root);
  }
  ~TestRoots() { std::filesystem::remove_all(root); }
  TestRoots(const TestRoots&) = delete;
  TestRoots& operator=(const TestRoots&) = delete;
};

// A folder put in front of PATH for programs the editor runs; PATH is set back at
// the end.
class StandInPrograms {
 public:
  explicit StandInPrograms(std::filesystem::path bin) : bin_(std::move(bin)) {
    std::filesystem::create_directories(bin_);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  }
  ~StandInPrograms() { setenv("PATH", old_path_.c_str(), 1); }
  StandInPrograms(const StandInPrograms&) = delete;
  StandInPrograms& operator=(const StandInPrograms&) = delete;

  const std::filesystem::path& bin() const noexcept { return bin_; }
  // The shell script `name` in the folder, runnable by its owner.
  void add(const std::string& name, std::string_view script) const {
    write_file(bin_ / name, script);
    std::filesystem::permissions(bin_ / name, std::filesystem::perms::owner_all);
  }

 private:
  std::filesystem::path bin_;
  std::string old_path_;
};

// A file dialog that the user always cancels.
inline constexpr std::string_view kCancelledDialog = "#!/bin/sh\nexit 1\n";

// Roots of its own, HOME there too, and a zenity that is always cancelled: the
// editor's dialogs and menus run without a desktop.
struct DialogSandbox : TestRoots {
  StandInPrograms programs;
  explicit DialogSandbox(const std::string& name) : TestRoots(name), programs(root / "bin") {
    setenv("HOME", root.c_str(), 1);
    programs.add("zenity", kCancelledDialog);
  }
};

}  // namespace quarn::ui::fixtures
