#include "quarn/ui/testing/headless_app.hpp"

#include <utility>

#include <gtest/gtest.h>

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

}  // namespace quarn::ui::testing
