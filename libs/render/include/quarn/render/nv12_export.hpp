#pragma once
// RGBA to NV12 on the GPU for export: one compute pass into a storage buffer, a copy
// into a mappable buffer, and a read-back. A ring of slots (two by default, used by
// frame parity) lets the GPU convert frame i while the caller reads earlier frames
// back; frame i uses slot i modulo the slot count.
//
// Rows in GPU memory are padded to a multiple of 4 bytes, so that every tile of
// 4 x 2 pixels writes whole words; the read-back drops the padding, and the bytes
// returned are the exact NV12 image of the frame.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <quarn/gpu/gpu.hpp>
#include <quarn/render/gpu_context.hpp>
#include <quarn/render/render_error.hpp>

namespace quarn::render {

// Byte for byte the compute shader's std140 block `Nv12Uniforms`.
struct Nv12Uniforms {
  std::uint32_t width = 0;   // frame width in pixels
  std::uint32_t height = 0;  // frame height in pixels
  float matrix = 1.0f;       // 1 BT.709, 0 BT.601 (2 is treated as BT.709)
  float full_range = 0.0f;   // 1 full 0..255, 0 limited

  std::array<std::byte, 16> bytes() const noexcept {
    static_assert(std::endian::native == std::endian::little);
    std::array<std::byte, 16> out;
    std::memcpy(out.data(), this, 16);
    return out;
  }
};
static_assert(sizeof(Nv12Uniforms) == 16);

class Nv12Converter {
 public:
  // InvalidDimensions for a zero or odd width or height: NV12 has one chroma pair
  // per 2 x 2 block, and such frames cannot be converted exactly. `slots` is at least 1.
  // `input` is the format of the frames it converts: an 8-bit one is taken as bytes,
  // a float one as it is.
  [[nodiscard]] static std::expected<Nv12Converter, RenderError> create(
      const GpuContext& gpu, std::uint32_t width, std::uint32_t height, std::size_t slots = 2,
      gpu::TextureFormat input = gpu::TextureFormat::Rgba8Unorm);

  // Converts `rgba` into slot frame_index % slots and asks for that slot's read mapping;
  // returns the submission that does the work. `matrix`: 0 BT.601, 1 BT.709, 2 BT.2020.
  gpu::SubmissionIndex convert(const GpuContext& gpu, const gpu::Texture& rgba, std::uint8_t matrix, bool full_range,
                               std::uint64_t frame_index);
  // Waits (5 s at most) for `submission`, then returns the `size` NV12 bytes of slot
  // frame_index % slots. A slot must be read back before it is converted into again.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> read_back(const GpuContext& gpu,
                                                                                std::uint64_t frame_index,
                                                                                gpu::SubmissionIndex submission);

  gpu::ComputePipeline pipeline;
  gpu::BindGroupLayout bind_group_layout;
  std::vector<gpu::Buffer> storage;
  std::vector<gpu::Buffer> uniforms;
  std::vector<gpu::Buffer> readback;
  std::uint64_t size = 0;  // width x height x 3 / 2
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t row_stride = 0;   // width rounded up to a multiple of 4
  std::uint64_t padded_size = 0;  // row_stride x height x 3 / 2, the bytes on the GPU

 private:
  using MapOutcome = std::optional<std::expected<void, gpu::Error>>;
  std::vector<std::shared_ptr<MapOutcome>> map_outcome_;
};

// Workgroups of the conversion for a frame size: 8 x 8 tiles of 4 x 2 pixels each.
constexpr std::array<std::uint32_t, 2> nv12_dispatch_size(std::uint32_t width, std::uint32_t height) noexcept {
  const std::uint32_t tiles_x = (width + 3) / 4;
  const std::uint32_t tiles_y = height / 2;
  return {(tiles_x + 7) / 8, (tiles_y + 7) / 8};
}

extern const char* const kNv12ShaderSource;

}  // namespace quarn::render
