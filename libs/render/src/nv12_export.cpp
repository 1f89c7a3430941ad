// The NV12 converter's GPU objects, the conversion and the read-back.
#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/core.h>

#include <quarn/render/nv12_export.hpp>

namespace quarn::render {

// Creates a ring of slots, each with a storage, a uniform and a read-back buffer, so that several
// frames can be in flight.
std::expected<Nv12Converter, RenderError> Nv12Converter::create(const GpuContext& gpu, std::uint32_t width,
                                                                std::uint32_t height, std::size_t slots,
                                                                gpu::TextureFormat input) {
  // Each chroma sample serves a 2 x 2 block of pixels, so odd sizes have no whole chroma plane.
  if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0) {
    return std::unexpected(RenderError::invalid_dimensions(
        fmt::format("NV12 export needs an even width and height greater than 0, not {}x{}", width, height)));
  }
  const gpu::Device& device = gpu.device;
  Nv12Converter c;
  c.width = width;
  c.height = height;
  c.size = std::uint64_t{width} * height * 3 / 2;
  // The shader writes whole 4-byte words, so rows are padded to a multiple of 4, by the same rule
  // as its own stride. For 6 x 4, size is 36, row_stride 8 and padded_size 48.
  c.row_stride = (width + 3) / 4 * 4;
  c.padded_size = std::uint64_t{c.row_stride} * height * 3 / 2;

  // The define must precede the shader text so that its #ifdef picks the float path, which skips
  // the rounding to 8-bit steps.
  const std::string source = input == gpu::TextureFormat::Rgba16Float
                                 ? std::string("#define QUARN_FLOAT_INPUT 1\n") + kNv12ShaderSource
                                 : std::string(kNv12ShaderSource);
  gpu::ShaderModule module = device.create_shader_module({"nv12_compute_shader", source});
  using gpu::ShaderStage::Compute;
  c.bind_group_layout = device.create_bind_group_layout(
      {"nv12_bgl",
       {{0, Compute, gpu::TextureBindingLayout{gpu::TextureSampleType::UnfilterableFloat, false}},
        {1, Compute, gpu::BufferBindingLayout{gpu::BufferBindingType::Storage}},
        {2, Compute, gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform}}}});
  gpu::PipelineLayout layout = device.create_pipeline_layout({"nv12_pipeline_layout", {c.bind_group_layout}});
  c.pipeline = device.create_compute_pipeline({"nv12_pipeline", &layout, &module, "cs"});

  // Rounds the buffer up to a multiple of 256, so 48 becomes 256; only padded_size bytes are
  // copied and mapped.
  const std::uint64_t readback_size = (c.padded_size + 255) / 256 * 256;
  // At least one slot must exist, since convert and read_back take the frame index modulo the slot
  // count.
  slots = std::max<std::size_t>(slots, 1);
  c.map_outcome_.resize(slots);
  for (std::size_t s = 0; s < slots; ++s) {
    c.storage.push_back(device.create_buffer({fmt::format("nv12_storage_buffer_{}", s), c.padded_size,
                                              gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc}));
  }
  for (std::size_t s = 0; s < slots; ++s) {
    c.uniforms.push_back(device.create_buffer(
        {fmt::format("nv12_uniform_buffer_{}", s), 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}));
  }
  for (std::size_t s = 0; s < slots; ++s) {
    c.readback.push_back(device.create_buffer({fmt::format("nv12_readback_buffer_{}", s), readback_size,
                                               gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}));
  }
  return c;
}

// Records and submits one frame's conversion, then requests the mapping that read_back collects.
// With 3 slots, frames 0 and 3 share slot 0, so frame 0 must be read back before frame 3 is
// converted.
gpu::SubmissionIndex Nv12Converter::convert(const GpuContext& gpu, const gpu::Texture& rgba, std::uint8_t matrix,
                                            bool full_range, std::uint64_t frame_index) {
  const std::size_t s = frame_index % storage.size();
  Nv12Uniforms u;
  u.width = width;
  u.height = height;
  u.matrix = matrix == 0 ? 0.0f : matrix == 2 ? 2.0f : 1.0f;
  u.full_range = full_range ? 1.0f : 0.0f;
  const auto bytes = u.bytes();
  gpu.queue.write_buffer(uniforms[s], 0, bytes);

  const gpu::TextureView view = rgba.create_view();
  const gpu::BindGroup group = gpu.device.create_bind_group({"nv12_bg",
                                                             &bind_group_layout,
                                                             {{0, &view},
                                                              {1, gpu::BufferBinding{&storage[s], 0, std::nullopt}},
                                                              {2, gpu::BufferBinding{&uniforms[s], 0, std::nullopt}}}});

  gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  gpu::ComputePassEncoder pass = encoder.begin_compute_pass("nv12_cpass");
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  // The groups must cover row_stride / 4 by height / 2 tiles. At 1920 x 1080 that is 480 x 540
  // tiles, or 60 x 68 groups of 8 x 8; the shader returns early for tiles past the edge.
  const auto [x, y] = nv12_dispatch_size(width, height);
  pass.dispatch_workgroups(x, y, 1);
  pass.end();
  // The storage buffer has no map usage, so the result goes through the slot's read-back buffer.
  encoder.copy_buffer_to_buffer(storage[s], 0, readback[s], 0, padded_size);
  const gpu::SubmissionIndex index = gpu.queue.submit(encoder.finish());

  // The callback shares ownership of the outcome, so it can still write its result after the slot
  // has dropped or replaced its pointer.
  auto outcome = std::make_shared<MapOutcome>();
  map_outcome_[s] = outcome;
  readback[s].map_async(gpu::MapMode::Read, 0, padded_size,
                        [outcome](std::expected<void, gpu::Error> r) { *outcome = std::move(r); });
  return index;
}

// Takes the index convert returned and the same frame_index, which selects the slot.
std::expected<std::vector<std::uint8_t>, RenderError> Nv12Converter::read_back(const GpuContext& gpu,
                                                                               std::uint64_t frame_index,
                                                                               gpu::SubmissionIndex submission) {
  const std::size_t s = frame_index % storage.size();
  // A timeout returns before the slot's outcome is taken, so it stays there for a later call.
  if (!gpu.device.wait(submission, std::chrono::seconds(kReadBackTimeoutSeconds))) {
    return std::unexpected(RenderError::gpu_wait_timeout());
  }
  // Taking the outcome makes each mapping readable once; a second call for the same frame fails
  // below.
  const auto outcome = std::move(map_outcome_[s]);
  // A null pointer means no request was made, an empty outcome that the callback has not run. A
  // failed mapping is reported separately below.
  if (!outcome || !outcome->has_value()) {
    return std::unexpected(RenderError::buffer_map_failed(
        {gpu::ErrorKind::BufferMap, "no mapping of the slot was requested or completed"}));
  }
  if (!**outcome) return std::unexpected(RenderError::buffer_map_failed((**outcome).error()));

  const auto mapped = readback[s].get_mapped_range(0, padded_size);
  if (mapped.size() != padded_size) {
    return std::unexpected(
        RenderError::buffer_map_failed({gpu::ErrorKind::BufferMap, "the mapped range is not readable"}));
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  // Widths that are multiples of 4 have no padding, so one copy moves both planes.
  if (row_stride == width) {
    std::memcpy(out.data(), mapped.data(), out.size());
  } else {
    // Luma rows, then height / 2 chroma rows, each `width` bytes out of `row_stride`.
    const std::size_t rows = std::size_t{height} + height / 2;
    // For 6 x 4 this copies 4 + 2 rows of 6 bytes; the first chroma row moves from offset 32 to
    // 24.
    for (std::size_t r = 0; r < rows; ++r) {
      std::memcpy(out.data() + r * width, mapped.data() + r * row_stride, width);
    }
  }
  // Unmapping waits until the bytes are copied out, and must precede the slot's next use as a copy
  // destination.
  readback[s].unmap();
  return out;
}

}  // namespace quarn::render
