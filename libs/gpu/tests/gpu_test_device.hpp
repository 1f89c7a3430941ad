/*
 * Gives a test its own headless device and queue, and gathers the messages that reach the device's
 * error handler, so that tear-down turns them into failures unless the test set expect_errors. A
 * texture read-back copies into a staging buffer, submits, and passes the submission index on to
 * the buffer read. That step requests the mapping first, then waits for the index, checks that the
 * callback ran, and strips the row padding.
 */
#pragma once
// A headless device for tests whose GL and layer errors fail the test that caused them.

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/gpu/gpu.hpp>

namespace quarn::gpu::testing {

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = Device::create_headless();
    ASSERT_TRUE(d.has_value()) << d.error().message();
    device = *d;
    // The handler captures the fixture, so the device must not report once the fixture is gone.
    device.set_error_handler([this](const Error& e) { errors.push_back(e.message()); });
    queue = device.queue();
  }
  void TearDown() override {
    if (!expect_errors) {
      for (const auto& e : errors) ADD_FAILURE() << "GPU error: " << e;
    }
  }

  template <typename T>
  static std::span<const std::byte> bytes(const std::vector<T>& v) {
    return std::as_bytes(std::span(v));
  }

  // Copies a whole RGBA8 or R8 texture into a buffer and reads it back, rows packed.
  std::vector<std::uint8_t> read_texture(const Texture& texture) {
    const std::uint32_t bpp = bytes_per_texel(texture.format());
    const std::uint32_t row = texture.width() * bpp;
    // Rounds the row up to a multiple of 256: a 5-byte row takes 256 bytes, a 257-byte row takes
    // 512.
    const std::uint32_t stride = (row + 255) / 256 * 256;
    const std::uint64_t size = std::uint64_t{stride} * texture.height();
    Buffer staging = device.create_buffer({"test_readback", size, BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder encoder = device.create_command_encoder();
    encoder.copy_texture_to_buffer({&texture, 0, {}}, {&staging, {0, stride, texture.height()}},
                                   {texture.width(), texture.height(), 1});
    const SubmissionIndex index = queue.submit(encoder.finish());
    return read_buffer(staging, index, size, row, stride, texture.height());
  }

  // Maps a read-back buffer after `index`, returning `rows` rows of `row` bytes taken every `stride`.
  std::vector<std::uint8_t> read_buffer(const Buffer& buffer, SubmissionIndex index, std::uint64_t size,
                                        std::uint32_t row, std::uint32_t stride, std::uint32_t rows) {
    bool mapped = false;
    buffer.map_async(MapMode::Read, 0, size, [&](std::expected<void, Error> r) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
      mapped = r.has_value();
    });
    auto waited = device.wait(index, std::chrono::seconds(10));
    EXPECT_TRUE(waited.has_value()) << waited.error().message();
    EXPECT_TRUE(mapped);
    std::vector<std::uint8_t> out(std::size_t{row} * rows);
    const auto view = buffer.get_mapped_range(0, size);
    // After a failed mapping the result stays all zeros at its full size, so callers can still
    // index it.
    if (view.size() == size) {
      for (std::uint32_t y = 0; y < rows; ++y)
        std::memcpy(out.data() + std::size_t{y} * row, view.data() + std::size_t{y} * stride, row);
    }
    buffer.unmap();
    return out;
  }

  Device device;
  Queue queue;
  std::vector<std::string> errors;
  bool expect_errors = false;
};

}  // namespace quarn::gpu::testing
