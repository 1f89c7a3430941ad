#pragma once
// Plain descriptor types of the GPU layer. They follow the shape of WebGPU's
// descriptors so that rendering code reads like a WebGPU program; the layer maps
// them onto OpenGL 4.5 core.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn::gpu {

class Buffer;
class Sampler;
class TextureView;
class BindGroupLayout;
class PipelineLayout;
class ShaderModule;

// Index of a queue submission; 0 means "nothing submitted yet".
using SubmissionIndex = std::uint64_t;

// Rgba16Float holds what 8 bits per channel would round or clip away (colours a
// picture's chroma puts outside 0..1, blends of partial opacity); its texels are
// written and read as IEEE half floats.
enum class TextureFormat : std::uint8_t { Rgba8Unorm, R8Unorm, Rgba16Float };

// Bytes per texel of a format.
constexpr std::uint32_t bytes_per_texel(TextureFormat format) noexcept {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return 4u;
    case TextureFormat::R8Unorm: return 1u;
    case TextureFormat::Rgba16Float: return 8u;
  }
  return 4u;
}

namespace TextureUsage {
inline constexpr std::uint32_t CopySrc = 1u << 0;
inline constexpr std::uint32_t CopyDst = 1u << 1;
inline constexpr std::uint32_t TextureBinding = 1u << 2;
inline constexpr std::uint32_t RenderAttachment = 1u << 4;
}  // namespace TextureUsage

namespace BufferUsage {
inline constexpr std::uint32_t MapRead = 1u << 0;
inline constexpr std::uint32_t CopySrc = 1u << 2;
inline constexpr std::uint32_t CopyDst = 1u << 3;
inline constexpr std::uint32_t Vertex = 1u << 5;
inline constexpr std::uint32_t Uniform = 1u << 6;
inline constexpr std::uint32_t Storage = 1u << 7;
}  // namespace BufferUsage

namespace ShaderStage {
inline constexpr std::uint32_t Vertex = 1u << 0;
inline constexpr std::uint32_t Fragment = 1u << 1;
inline constexpr std::uint32_t Compute = 1u << 2;
}  // namespace ShaderStage

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

struct TextureDescriptor {
  std::string label;
  Extent3d size;
  std::uint32_t mip_level_count = 1;
  std::uint32_t sample_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;
};

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
  bool mapped_at_creation = false;
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::uint16_t max_anisotropy = 1;
};

// Shader modules are GLSL 4.50 text without the #version line. For each entry
// point the layer compiles the text once with QUARN_VERTEX, QUARN_FRAGMENT or
// QUARN_COMPUTE defined and the entry point's name defined as `main`, so one text
// holds the stages of a pipeline as WGSL modules do. Bindings are written in GLSL
// as `layout(binding = N)` with the bind group layout's binding number N.
struct ShaderModuleDescriptor {
  std::string label;
  std::string code;
};

enum class BufferBindingType : std::uint8_t { Uniform, Storage, ReadOnlyStorage };
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering };
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat };

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::Uniform;
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;
};
struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
};
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::Float;
  bool multisampled = false;
};

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = 0;
  std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout> type;
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayout> bind_group_layouts;
};

// A whole buffer when size is absent.
struct BufferBinding {
  const Buffer* buffer = nullptr;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  std::variant<BufferBinding, const Sampler*, const TextureView*> resource;
};

struct BindGroupDescriptor {
  std::string label;
  const BindGroupLayout* layout = nullptr;
  std::vector<BindGroupEntry> entries;
};

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4 };
enum class VertexStepMode : std::uint8_t { Vertex, Instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x2;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

enum class PrimitiveTopology : std::uint8_t { TriangleList, TriangleStrip, LineList, PointList };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

enum class BlendFactor : std::uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

namespace ColorWrites {
inline constexpr std::uint32_t Red = 1u << 0;
inline constexpr std::uint32_t Green = 1u << 1;
inline constexpr std::uint32_t Blue = 1u << 2;
inline constexpr std::uint32_t Alpha = 1u << 3;
inline constexpr std::uint32_t All = 0xfu;
}  // namespace ColorWrites

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;  // none: the output replaces the target
  std::uint32_t write_mask = ColorWrites::All;
};

struct VertexState {
  const ShaderModule* module = nullptr;
  std::string entry_point;
  std::vector<VertexBufferLayout> buffers;
};

struct FragmentState {
  const ShaderModule* module = nullptr;
  std::string entry_point;
  std::vector<ColorTargetState> targets;
};

struct MultisampleState {
  std::uint32_t count = 1;
  std::uint32_t mask = ~0u;
  bool alpha_to_coverage_enabled = false;
};

struct RenderPipelineDescriptor {
  std::string label;
  const PipelineLayout* layout = nullptr;
  VertexState vertex;
  PrimitiveState primitive;
  MultisampleState multisample;
  std::optional<FragmentState> fragment;
};

struct ComputePipelineDescriptor {
  std::string label;
  const PipelineLayout* layout = nullptr;
  const ShaderModule* module = nullptr;
  std::string entry_point;
};

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

enum class LoadKind : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

struct LoadOp {
  LoadKind kind = LoadKind::Load;
  Color clear_value;
  static LoadOp clear(Color c) { return {LoadKind::Clear, c}; }
  static LoadOp load() { return {LoadKind::Load, {}}; }
};

struct RenderPassColorAttachment {
  const TextureView* view = nullptr;
  LoadOp load;
  StoreOp store = StoreOp::Store;
};

struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
};

struct ImageCopyTexture {
  const class Texture* texture = nullptr;
  std::uint32_t mip_level = 0;
  Origin3d origin;
};

struct TextureDataLayout {
  std::uint64_t offset = 0;
  std::uint32_t bytes_per_row = 0;
  std::uint32_t rows_per_image = 0;
};

struct ImageCopyBuffer {
  const Buffer* buffer = nullptr;
  TextureDataLayout layout;
};

enum class MapMode : std::uint8_t { Read };

}  // namespace quarn::gpu
