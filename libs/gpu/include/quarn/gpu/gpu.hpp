#pragma once
// The GPU layer: WebGPU-shaped objects and operations on one OpenGL 4.5 core
// context. A device owns one context and is used by one thread at a time (a headless
// one moves to another thread once the first lets go of it); every object keeps its
// device alive, so objects may outlive the Device handle they came from.
//
// Objects are cheap reference-counted handles, as in WebGPU: a bind group keeps the
// textures, samplers and buffers it binds alive, a command buffer the objects it
// uses. Failures that a call cannot return go to the device's error handler
// (by default the log, target "quarn_gpu").

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/gpu/error.hpp>
#include <quarn/gpu/types.hpp>

namespace quarn::gpu {

namespace detail {
struct DeviceState;
struct TextureObject;
struct BufferObject;
struct SamplerObject;
struct BindGroupLayoutObject;
struct BindGroupObject;
struct PipelineLayoutObject;
struct ShaderModuleObject;
struct PipelineObject;
struct Command;
}  // namespace detail

class TextureView {
 public:
  TextureView() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  // The OpenGL texture name, for showing the view through the GUI toolkit's
  // OpenGL backend on the same context.
  std::uint32_t native_handle() const noexcept;
  std::shared_ptr<detail::TextureObject> obj_;
};

class Texture {
 public:
  Texture() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  // The default view: the whole texture, its format, every mip level.
  TextureView create_view() const;
  std::uint32_t width() const noexcept;
  std::uint32_t height() const noexcept;
  TextureFormat format() const noexcept;
  std::uint32_t usage() const noexcept;
  std::shared_ptr<detail::TextureObject> obj_;
};

class Sampler {
 public:
  Sampler() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  std::shared_ptr<detail::SamplerObject> obj_;
};

// A completed read mapping, or why it failed.
using MapCallback = std::function<void(std::expected<void, Error>)>;

class Buffer {
 public:
  Buffer() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  std::uint64_t size() const noexcept;
  std::uint32_t usage() const noexcept;
  // Asks for bytes [offset, offset + size) to be readable once the work submitted so
  // far has finished. The callback runs inside a later Device::poll or wait, or at
  // once with an error (buffer without MapRead, already mapped or pending, range out
  // of bounds, offset not a multiple of 8 or size not of 4).
  void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, MapCallback callback) const;
  // The mapped bytes [offset, offset + size) of a completed mapping; empty when that
  // range is not mapped.
  std::span<const std::byte> get_mapped_range(std::uint64_t offset, std::uint64_t size) const;
  void unmap() const;
  bool is_mapped() const noexcept;
  std::shared_ptr<detail::BufferObject> obj_;
};

class BindGroupLayout {
 public:
  BindGroupLayout() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  std::shared_ptr<detail::BindGroupLayoutObject> obj_;
};

class BindGroup {
 public:
  BindGroup() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  std::shared_ptr<detail::BindGroupObject> obj_;
};

class PipelineLayout {
 public:
  PipelineLayout() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  std::shared_ptr<detail::PipelineLayoutObject> obj_;
};

class ShaderModule {
 public:
  ShaderModule() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  std::shared_ptr<detail::ShaderModuleObject> obj_;
};

// One member of a std140 uniform block as the driver laid it out.
struct UniformMember {
  std::string name;
  std::uint32_t offset = 0;
};
struct UniformBlockInfo {
  std::uint32_t data_size = 0;
  std::vector<UniformMember> members;  // in increasing offset
};

class RenderPipeline {
 public:
  RenderPipeline() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  // The driver's layout of a uniform block of the linked program (for checking
  // host records against their shader declarations); none when there is no such block.
  std::optional<UniformBlockInfo> uniform_block(std::string_view block_name) const;
  std::shared_ptr<detail::PipelineObject> obj_;
};

class ComputePipeline {
 public:
  ComputePipeline() = default;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  std::optional<UniformBlockInfo> uniform_block(std::string_view block_name) const;
  std::shared_ptr<detail::PipelineObject> obj_;
};

class CommandBuffer {
 public:
  CommandBuffer() = default;
  std::shared_ptr<std::vector<detail::Command>> commands_;
};

class CommandEncoder;

class RenderPassEncoder {
 public:
  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group);
  // The whole rest of the buffer from offset when size is absent.
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                         std::optional<std::uint64_t> size = std::nullopt);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
            std::uint32_t first_instance = 0);
  void end();

 private:
  friend class CommandEncoder;
  explicit RenderPassEncoder(CommandEncoder* encoder) : encoder_(encoder) {}
  CommandEncoder* encoder_ = nullptr;
};

class ComputePassEncoder {
 public:
  void set_pipeline(const ComputePipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group);
  void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
  void end();

 private:
  friend class CommandEncoder;
  explicit ComputePassEncoder(CommandEncoder* encoder) : encoder_(encoder) {}
  CommandEncoder* encoder_ = nullptr;
};

// Records commands; nothing reaches the GPU before the finished buffer is submitted.
// Passes must be ended before the next command is recorded.
class CommandEncoder {
 public:
  RenderPassEncoder begin_render_pass(const RenderPassDescriptor& descriptor);
  ComputePassEncoder begin_compute_pass(std::string_view label = {});
  void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                             std::uint64_t destination_offset, std::uint64_t size);
  // Rows of a texture region into a buffer; bytes_per_row must hold a row of the region.
  void copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination, const Extent3d& size);
  CommandBuffer finish();

 private:
  friend class Device;
  friend class RenderPassEncoder;
  friend class ComputePassEncoder;
  void push(detail::Command command);
  std::shared_ptr<detail::DeviceState> device_;
  std::shared_ptr<std::vector<detail::Command>> commands_;
  bool in_pass_ = false;
};

class Queue {
 public:
  Queue() = default;
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;
  void write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                     const TextureDataLayout& layout, const Extent3d& size) const;
  // Runs the command buffers in order and returns the index of this submission.
  SubmissionIndex submit(std::span<const CommandBuffer> buffers) const;
  SubmissionIndex submit(const CommandBuffer& buffer) const { return submit(std::span(&buffer, 1)); }

 private:
  friend class Device;
  std::shared_ptr<detail::DeviceState> device_;
};

// Makes the caller's context current on the calling thread; false on failure.
using MakeCurrent = std::function<bool()>;

class Device {
 public:
  // A device of its own on EGL's surfaceless platform (Mesa): for tests and export.
  // NoAdapter when no such display exists, DeviceRequestFailed when no OpenGL 4.5
  // core context can be made on it.
  [[nodiscard]] static std::expected<Device, Error> create_headless();
  // A device on a context the caller owns (the window's). The context must be
  // current on the calling thread; `make_current` restores it when another device
  // was used on the thread in between.
  [[nodiscard]] static std::expected<Device, Error> from_current_context(MakeCurrent make_current);

  Device() = default;
  explicit operator bool() const noexcept { return state_ != nullptr; }

  Queue queue() const;
  void set_error_handler(ErrorHandler handler) const;
  // Errors reported to the handler since the device was made.
  std::uint64_t error_count() const noexcept;
  // The GL_RENDERER text of the context.
  std::string adapter_name() const;

  ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
  ComputePipeline create_compute_pipeline(const ComputePipelineDescriptor& descriptor) const;
  Texture create_texture(const TextureDescriptor& descriptor) const;
  Sampler create_sampler(const SamplerDescriptor& descriptor) const;
  Buffer create_buffer(const BufferDescriptor& descriptor) const;
  BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
  CommandEncoder create_command_encoder(std::string_view label = {}) const;

  // Lets go of a headless device's context on the calling thread, so that another
  // thread may use the device from now on; the next call here takes it again. Nothing
  // for a device on a caller's context, or one not current here.
  void release_thread() const;

  // Completes whatever already finished on the GPU (running map callbacks) without waiting.
  void poll() const;
  // Waits until `submission` has finished, at most `timeout`, then completes the
  // mappings that became ready. Timeout when the time passes first.
  [[nodiscard]] std::expected<void, Error> wait(SubmissionIndex submission, std::chrono::nanoseconds timeout) const;

  std::shared_ptr<detail::DeviceState> state_;
};

}  // namespace quarn::gpu
