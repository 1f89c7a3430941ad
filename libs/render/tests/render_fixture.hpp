#pragma once
// A headless GPU context for renderer tests; GPU errors fail the test that caused them.
// Also the bounding box the tests measure drawn pixels with.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/gpu/gpu.hpp>
#include <quarn/render/gpu_context.hpp>

namespace quarn::render::testing {

// The smallest rectangle holding every pixel added, edges included; x1 < x0 while empty.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  void add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = gpu::Device::create_headless();
    ASSERT_TRUE(d.has_value()) << d.error().message();
    d->set_error_handler([this](const gpu::Error& e) { errors.push_back(e.message()); });
    gpu = GpuContext::from_device(*d);
  }
  void TearDown() override {
    for (const auto& e : errors) ADD_FAILURE() << "GPU error: " << e;
  }

  // The RGBA bytes of a texture, rows packed.
  std::vector<std::uint8_t> read_rgba(const gpu::Texture& texture) {
    const std::uint32_t row = texture.width() * 4;
    const std::uint32_t stride = (row + 255) / 256 * 256;
    const std::uint64_t size = std::uint64_t{stride} * texture.height();
    gpu::Buffer staging =
        gpu.device.create_buffer({"test_readback", size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
    encoder.copy_texture_to_buffer({&texture, 0, {}}, {&staging, {0, stride, texture.height()}},
                                   {texture.width(), texture.height(), 1});
    const auto index = gpu.queue.submit(encoder.finish());
    staging.map_async(gpu::MapMode::Read, 0, size, nullptr);
    EXPECT_TRUE(gpu.device.wait(index, std::chrono::seconds(30)).has_value());
    std::vector<std::uint8_t> out(std::size_t{row} * texture.height());
    const auto view = staging.get_mapped_range(0, size);
    EXPECT_EQ(view.size(), size);
    if (view.size() == size) {
      for (std::uint32_t y = 0; y < texture.height(); ++y)
        std::memcpy(out.data() + std::size_t{y} * row, view.data() + std::size_t{y} * stride, row);
    }
    staging.unmap();
    return out;
  }

  // An RGBA8 texture holding `pixels` (rows packed).
  gpu::Texture rgba_texture(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& pixels) {
    gpu::Texture t = gpu.device.create_texture(
        {"test_rgba",
         {w, h, 1},
         1,
         1,
         gpu::TextureFormat::Rgba8Unorm,
         gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc});
    gpu.queue.write_texture({&t, 0, {}}, std::as_bytes(std::span(pixels)), {0, w * 4, h}, {w, h, 1});
    return t;
  }

  GpuContext gpu;
  std::vector<std::string> errors;
};

}  // namespace quarn::render::testing
