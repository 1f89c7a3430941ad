/*
 * Builds the whole App or the bare Editor for tests, inside a folder that belongs to one test
 * suite and one process. Each suite's set-up makes the folder, points the configuration and cache
 * variables into it and only then creates the object, which would otherwise meet the user's own
 * roots. Tear-down goes the other way: the object is deleted first, then the folder beneath it.
 */
#include "quarn/ui/testing/headless_app.hpp"

#include <cstdlib>
#include <string>
#include <utility>

#include <unistd.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/gpu/gpu.hpp"

namespace quarn::ui::testing {

namespace {

// The harness's applications never ask the real update server; the update tests
// start their checks themselves.
void no_start_up_update_check() { core::settings::set_check_on_startup(false); }

}  // namespace

std::unique_ptr<App> make_headless_app() {
  no_start_up_update_check();
  // Either failure below is added to the running test as non-fatal and gives null, so a fixture
  // has to check app_ before using it.
  auto device = gpu::Device::create_headless();
  if (!device) {
    ADD_FAILURE() << "no headless GPU device: " << device.error().message();
    return nullptr;
  }
  GpuContext gpu{device->adapter_name(), "Gl", *device, device->queue()};
  RenderState render{*device, device->queue()};
  auto app = App::create(std::nullopt, std::move(gpu), std::move(render));
  if (!app) {
    ADD_FAILURE() << app.error().message();
    return nullptr;
  }
  return std::move(*app);
}

std::filesystem::path fresh_test_folder(const std::string& name) {
  namespace fs = std::filesystem;
  const char* base = std::getenv("QUARN_TEST_TMP");
  // The process id in the name keeps test processes that run side by side out of each other's
  // folders.
  fs::path folder =
      fs::path(base ? base : fs::temp_directory_path().string()) / (name + "-" + std::to_string(::getpid()));
  // The folder does not exist after this; whoever uses it creates it, as use_roots_under() does
  // along with its subfolders.
  fs::remove_all(folder);
  return folder;
}

void use_roots_under(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "cache");
  ::setenv("QUARN_CONFIG_DIR", (root / "config").c_str(), 1);
  ::setenv("QUARN_CACHE_DIR", (root / "cache").c_str(), 1);
}

void AppSuite::SetUpTestSuite() {
  root_ =
      new std::filesystem::path(fresh_test_folder(::testing::UnitTest::GetInstance()->current_test_suite()->name()));
  use_roots_under(*root_);
  // Held as a raw pointer so that TearDownTestSuite decides when it is destroyed, not the end of
  // the program.
  app_ = make_headless_app().release();
}

void AppSuite::TearDownTestSuite() {
  delete app_;
  app_ = nullptr;
  if (root_ != nullptr) std::filesystem::remove_all(*root_);
  delete root_;
  root_ = nullptr;
}

void EditorSuite::SetUpTestSuite() {
  root_ =
      new std::filesystem::path(fresh_test_folder(::testing::UnitTest::GetInstance()->current_test_suite()->name()));
  use_roots_under(*root_);
  // Comes after use_roots_under(), so the settings call meets the suite's roots.
  no_start_up_update_check();
  app_ = Editor::create(std::nullopt).release();
}

void EditorSuite::TearDownTestSuite() {
  delete app_;
  app_ = nullptr;
  if (root_ != nullptr) std::filesystem::remove_all(*root_);
  delete root_;
  root_ = nullptr;
}

}  // namespace quarn::ui::testing
