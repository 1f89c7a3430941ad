#pragma once
// The App as the program makes it with no project, for tests that drive it whole,
// and the editor model alone for tests that need no GPU.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "quarn/ui/app/app.hpp"

namespace quarn::ui::testing {

// On the headless GPU device; null, with the reason added as a test failure, when
// the device or the App cannot be made. The settings' start-up update check is
// turned off first (so too for EditorSuite): no harness app asks the real server.
[[nodiscard]] std::unique_ptr<App> make_headless_app();

// A folder of this process's own named `name` in the test folder (QUARN_TEST_TMP, else
// the system's), emptied first.
[[nodiscard]] std::filesystem::path fresh_test_folder(const std::string& name);

// Points the configuration and cache roots at "config" and "cache" below `root`,
// made when missing.
void use_roots_under(const std::filesystem::path& root);

// One App for a whole suite, over configuration and cache roots of the suite's own
// in the test folder (the configuration root is resolved once per process).
class AppSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static inline App* app_ = nullptr;
  static inline std::filesystem::path* root_ = nullptr;
};

// The same with the editor model alone: no GPU device, no GL context.
class EditorSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static inline Editor* app_ = nullptr;
  static inline std::filesystem::path* root_ = nullptr;
};

}  // namespace quarn::ui::testing
