#include "quarn/ui/testing/headless_app.hpp"

#include <cstdlib>
#include <string>
#include <utility>

#include <unistd.h>

#include "quarn/gpu/gpu.hpp"

namespace quarn::ui::testing {

std::unique_ptr<App> make_headless_app() {
  auto device = gpu::Device::create_headless();
  if (!device) {
    ADD_FAILURE() << "no headless GPU device: " << device.error().message;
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

void AppSuite::SetUpTestSuite() {
  namespace fs = std::filesystem;
  const char* base = std::getenv("QUARN_TEST_TMP");
  const std::string suite = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
  root_ = new fs::path(fs::path(base ? base : fs::temp_directory_path().string()) /
                       (suite + "-" + std::to_string(::getpid())));
  fs::remove_all(*root_);
  fs::create_directories(*root_ / "config");
  fs::create_directories(*root_ / "cache");
  ::setenv("QUARN_CONFIG_DIR", (*root_ / "config").c_str(), 1);
  ::setenv("QUARN_CACHE_DIR", (*root_ / "cache").c_str(), 1);
  app_ = make_headless_app().release();
}

void AppSuite::TearDownTestSuite() {
  delete app_;
  app_ = nullptr;
  if (root_ != nullptr) std::filesystem::remove_all(*root_);
  delete root_;
  root_ = nullptr;
}

}  // namespace quarn::ui::testing
