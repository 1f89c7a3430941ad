#pragma once
// The OpenGL objects behind the layer's handles. Private to libs/gpu.

#include <quarn/gpu/gpu.hpp>

#define GL_GLEXT_PROTOTYPES
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <GL/glcorearb.h>

namespace quarn::gpu::detail {

// The client-side layout of a format's texels in uploads and read-backs.
inline GLenum pixel_format(TextureFormat f) { return f == TextureFormat::R8Unorm ? GL_RED : GL_RGBA; }
inline GLenum pixel_type(TextureFormat f) { return f == TextureFormat::Rgba16Float ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE; }

struct DeviceState {
  MakeCurrent make_current;
  std::function<void()> release;  // destroys an owned context (headless only)
  std::function<void()> unbind;   // makes no context current on the calling thread (headless only)
  ErrorHandler handler;
  std::uint64_t errors = 0;
  bool debug_output = false;
  std::string renderer;

  SubmissionIndex last_submitted = 0;
  SubmissionIndex last_completed = 0;
  std::deque<std::pair<SubmissionIndex, GLsync>> fences;

  struct PendingMap {
    std::shared_ptr<BufferObject> buffer;
    SubmissionIndex after = 0;
    MapCallback callback;
  };
  std::vector<PendingMap> pending_maps;

  ~DeviceState();
  // Makes this device's context current on the calling thread when it is not.
  void activate();
  // Leaves an owned context current on no thread, when it is current on this one.
  void deactivate();
  void report(ErrorKind kind, std::string message);
  // Reports GL errors the debug output did not already deliver.
  void check_gl(const char* where);
  // Marks submissions up to `index` complete and drops their fences.
  void retire_through(SubmissionIndex index);
  // Runs the callbacks of mappings whose work has finished.
  void complete_maps();
  // Non-blocking probe of the oldest fences.
  void poll_fences();
};

// Base of every object: keeps its device (and so its context) alive.
struct Object {
  std::shared_ptr<DeviceState> device;
  std::string label;
};

struct TextureObject : Object {
  GLuint name = 0;
  GLuint framebuffer = 0;  // made on first use as a render attachment
  TextureDescriptor desc;
  ~TextureObject();
};

struct BufferObject : Object {
  GLuint name = 0;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
  enum class MapState { Unmapped, Pending, Mapped } map_state = MapState::Unmapped;
  std::uint64_t map_offset = 0;
  std::uint64_t map_size = 0;
  const std::byte* mapped = nullptr;
  ~BufferObject();
};

struct SamplerObject : Object {
  GLuint name = 0;
  ~SamplerObject();
};

struct BindGroupLayoutObject : Object {
  std::vector<BindGroupLayoutEntry> entries;
};

struct BoundBuffer {
  std::shared_ptr<BufferObject> buffer;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool storage = false;
};

struct BindGroupObject : Object {
  std::shared_ptr<BindGroupLayoutObject> layout;
  // binding -> resource
  std::map<std::uint32_t, BoundBuffer> buffers;
  std::map<std::uint32_t, std::shared_ptr<TextureObject>> textures;
  std::shared_ptr<SamplerObject> sampler;  // applied to every texture unit of the group
};

struct PipelineLayoutObject : Object {
  std::vector<std::shared_ptr<BindGroupLayoutObject>> groups;
};

struct ShaderModuleObject : Object {
  std::string code;
};

struct PipelineObject : Object {
  bool compute = false;
  GLuint program = 0;
  GLuint vertex_array = 0;
  std::vector<VertexBufferLayout> vertex_buffers;
  PrimitiveState primitive;
  std::vector<ColorTargetState> targets;
  std::shared_ptr<PipelineLayoutObject> layout;
  ~PipelineObject();
};

struct BeginRenderPass {
  std::string label;
  std::shared_ptr<TextureObject> target;
  LoadOp load;
  StoreOp store = StoreOp::Store;
};
struct EndPass {};
struct BeginComputePass {
  std::string label;
};
struct SetPipeline {
  std::shared_ptr<PipelineObject> pipeline;
};
struct SetBindGroup {
  std::uint32_t index = 0;
  std::shared_ptr<BindGroupObject> group;
};
struct SetVertexBuffer {
  std::uint32_t slot = 0;
  std::shared_ptr<BufferObject> buffer;
  std::uint64_t offset = 0;
};
struct Draw {
  std::uint32_t vertex_count = 0, instance_count = 0, first_vertex = 0, first_instance = 0;
};
struct Dispatch {
  std::uint32_t x = 0, y = 0, z = 0;
};
struct CopyBufferToBuffer {
  std::shared_ptr<BufferObject> source;
  std::uint64_t source_offset = 0;
  std::shared_ptr<BufferObject> destination;
  std::uint64_t destination_offset = 0;
  std::uint64_t size = 0;
};
struct CopyTextureToBuffer {
  std::shared_ptr<TextureObject> source;
  std::uint32_t mip_level = 0;
  Origin3d origin;
  std::shared_ptr<BufferObject> destination;
  TextureDataLayout layout;
  Extent3d size;
};

struct Command {
  std::variant<BeginRenderPass, EndPass, BeginComputePass, SetPipeline, SetBindGroup, SetVertexBuffer, Draw, Dispatch,
               CopyBufferToBuffer, CopyTextureToBuffer>
      op;
};

// Shared by the render and compute pipelines.
std::optional<UniformBlockInfo> reflect_uniform_block(const PipelineObject& pipeline, std::string_view name);

}  // namespace quarn::gpu::detail
