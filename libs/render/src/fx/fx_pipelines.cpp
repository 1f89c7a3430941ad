// The effect pipelines, their layer textures, the pass runner and the composite.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/core.h>

#include <quarn/render/fx/fx_pipelines.hpp>

namespace quarn::render {
namespace {

using gpu::ShaderStage::Fragment;
using gpu::ShaderStage::Vertex;

// The vertex state has no buffers because both shaders derive positions from gl_VertexID. The
// descriptor borrows layout and module by address, so both must live until create_render_pipeline
// returns.
gpu::RenderPipeline make_pipeline(const gpu::Device& device, std::string label, const gpu::PipelineLayout& layout,
                                  const gpu::ShaderModule& module, std::optional<gpu::BlendState> blend) {
  gpu::RenderPipelineDescriptor p;
  p.label = std::move(label);
  p.layout = &layout;
  p.vertex = {&module, "vs", {}};
  // With culling off, the winding of the full-layer triangle or of a placed quad never decides
  // whether it is drawn.
  p.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
  // An empty blend makes the output replace what the target held, as the effect passes need; the
  // composite passes a real blend state.
  p.fragment = gpu::FragmentState{&module, "fs", {{gpu::TextureFormat::Rgba8Unorm, blend, gpu::ColorWrites::All}}};
  return device.create_render_pipeline(p);
}

// Kind-specific guards the shaders cannot make: smoothstep with equal edges is undefined.
void guard_params(std::string_view kind, FxParams& params) {
  // p0[2] is the width that the shader adds to p0.y for the second edge. With p0.y at 0.5, a width
  // of 0 gives edges 0.5 and about 0.500001. fmax also replaces a NaN.
  if (kind == "vignette") params.p0[2] = std::fmax(params.p0[2], 1e-6f);
}

}  // namespace

FxPipelines FxPipelines::create(const GpuContext& gpu) {
  const gpu::Device& device = gpu.device;
  FxPipelines fx;
  const gpu::TextureBindingLayout layer{gpu::TextureSampleType::Float, false};
  const gpu::SamplerBindingLayout filtering{gpu::SamplerBindingType::Filtering};
  const gpu::BufferBindingLayout uniform{gpu::BufferBindingType::Uniform};
  // These slots must agree with the header's bindings and with the group built in run_passes: 0 is
  // the pass input, 1 the effect's input, 2 the sampler, 3 the uniforms. Both stages see the
  // uniforms because the header declares the block outside its stage guards.
  fx.fx_layout = device.create_bind_group_layout(
      {"fx_layout",
       {{0, Fragment, layer}, {1, Fragment, layer}, {2, Fragment, filtering}, {3, Vertex | Fragment, uniform}}});
  const gpu::PipelineLayout pass_layout = device.create_pipeline_layout({"fx_pipeline_layout", {fx.fx_layout}});
  for (const FxPassRow& row : fx_pass_table()) {
    // The header goes first because the pass bodies use its names. Each table name must be one
    // that fx_pass_source knows: it returns nullptr for others, which must not be appended to a
    // string.
    const std::string text = std::string(kFxHeaderSource) + "\n" + fx_pass_source(row.name);
    const gpu::ShaderModule module = device.create_shader_module({std::string(row.name), text});
    fx.passes.push_back({row.name, row.passes, make_pipeline(device, std::string(row.name), pass_layout, module, {})});
  }
  // There is no second texture here, so the uniforms move to binding 2, the number given to
  // placed_quad_glsl for this shader.
  fx.composite_layout = device.create_bind_group_layout(
      {"fx_composite_layout", {{0, Fragment, layer}, {1, Fragment, filtering}, {2, Vertex | Fragment, uniform}}});
  const gpu::PipelineLayout composite_layout =
      device.create_pipeline_layout({"fx_composite_pipeline_layout", {fx.composite_layout}});
  const gpu::ShaderModule composite = device.create_shader_module({"fx_composite", kFxCompositeSource});
  // The shader has already scaled colour by opacity, hence a source factor of One. A layer value
  // of 0.8 at opacity 0.5 over 0.2 gives 0.4 + 0.2 * 0.5 = 0.5.
  const gpu::BlendComponent premultiplied{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha,
                                          gpu::BlendOperation::Add};
  fx.composite_pipeline =
      make_pipeline(device, "fx_composite", composite_layout, composite, gpu::BlendState{premultiplied, premultiplied});
  fx.sampler = device.create_sampler(compositor_sampler_descriptor());
  // 48 bytes is the std140 size of the header's block: two vec4 (32), a vec2 (8) and two floats
  // (8).
  fx.fx_uniforms = device.create_buffer({"fx_uniforms", 48, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  fx.composite_uniforms =
      device.create_buffer({"fx_composite_uniforms", 64, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  return fx;
}

// Rebuilds the three layer textures only when size or format changes. The caller draws the layer
// into the returned view 0, where run_passes starts reading. The reference points into targets, so
// it lasts only until the next rebuild.
const gpu::TextureView& FxPipelines::ensure_targets(const GpuContext& gpu, std::uint32_t width, std::uint32_t height,
                                                    gpu::TextureFormat format) {
  if (!targets || targets->width != width || targets->height != height || targets->format != format) {
    FxLayerTextures t;
    t.width = width;
    t.height = height;
    t.format = format;
    for (std::size_t i = 0; i < 3; ++i) {
      t.textures[i] =
          gpu.device.create_texture({fmt::format("fx_intermediate_{}", i),
                                     {width, height, 1},
                                     1,
                                     1,
                                     format,
                                     gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
      t.views[i] = t.textures[i].create_view();
    }
    targets = std::move(t);
  }
  return targets->views[0];
}

// Runs the effects in order, each reading the texture the one before it wrote, and returns the
// index of the texture that holds the result. With no effects, or only unknown kinds, that is 0,
// the layer as drawn.
std::uint32_t FxPipelines::run_passes(const GpuContext& gpu, std::span<const core::Effect* const> effects,
                                      core::Time clip_time) {
  if (!targets) return 0;
  const float texel[2] = {1.0f / float(targets->width), 1.0f / float(targets->height)};
  // Scales radii given for a 1080-row picture to this layer: at 540 rows the factor is 0.5, so a
  // blur keeps its size relative to the picture.
  const float layer_scale = float(targets->height) / 1080.0f;
  std::uint32_t current = 0;
  for (const core::Effect* effect : effects) {
    const auto pass = std::find_if(passes.begin(), passes.end(), [&](const Pass& p) { return p.name == effect->kind; });
    // A kind without a pipeline is skipped and leaves current alone, so the next effect reads the
    // same input.
    if (pass == passes.end()) continue;
    FxParams params = pack_effect_params(*effect, clip_time);
    guard_params(effect->kind, params);
    const std::uint32_t orig = current;
    for (std::uint32_t k = 0; k < pass->count; ++k) {
      // Steps through the two textures that are not orig, so the second pass can still read the
      // effect's input. From orig 2, two passes write 0 and then 1. A third would write orig
      // itself, so an effect may have at most two passes.
      const std::uint32_t output = (orig + 1 + k) % 3;
      FxUniforms u;
      std::copy(params.p0.begin(), params.p0.end(), u.p0);
      std::copy(params.p1.begin(), params.p1.end(), u.p1);
      u.texel[0] = texel[0];
      u.texel[1] = texel[1];
      u.pass_index = float(k);
      u.layer_scale = layer_scale;
      // All passes share this one buffer, so each pass is submitted before the next write replaces
      // its values.
      gpu.queue.write_buffer(fx_uniforms, 0, u.bytes());
      const gpu::BindGroup group = gpu.device.create_bind_group({"fx_pass",
                                                                 &fx_layout,
                                                                 {{0, &targets->views[current]},
                                                                  {1, &targets->views[orig]},
                                                                  {2, &sampler},
                                                                  {3, gpu::BufferBinding{&fx_uniforms, 0, {}}}}});
      gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
      gpu::RenderPassEncoder rp = encoder.begin_render_pass(
          {"fx_pass", {{&targets->views[output], gpu::LoadOp::clear({0, 0, 0, 1}), gpu::StoreOp::Store}}});
      rp.set_pipeline(pass->pipeline);
      rp.set_bind_group(0, group);
      rp.draw(3, 1, 0, 0);
      rp.end();
      gpu.queue.submit(encoder.finish());
      current = output;
    }
  }
  return current;
}

// Places layer texture index on the target with the quad, rotation and opacity in uniforms.
// Without targets it draws nothing.
void FxPipelines::composite(const GpuContext& gpu, std::uint32_t index, const gpu::TextureView& target,
                            const RenderUniforms& uniforms, bool clear) {
  if (!targets) return;
  if (index > 2) core::contract_violation("an effect layer index is 0, 1 or 2");
  gpu.queue.write_buffer(composite_uniforms, 0, sanitized(uniforms).bytes());
  const gpu::BindGroup group = gpu.device.create_bind_group(
      {"fx_composite",
       &composite_layout,
       {{0, &targets->views[index]}, {1, &sampler}, {2, gpu::BufferBinding{&composite_uniforms, 0, {}}}}});
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  // The first layer clears the target to opaque black; later ones load it so that they blend over
  // the layers below.
  gpu::RenderPassEncoder rp = encoder.begin_render_pass(
      {"fx_composite",
       {{&target, clear ? gpu::LoadOp::clear({0, 0, 0, 1}) : gpu::LoadOp::load(), gpu::StoreOp::Store}}});
  rp.set_pipeline(composite_pipeline);
  rp.set_bind_group(0, group);
  rp.draw(6, 1, 0, 0);
  rp.end();
  gpu.queue.submit(encoder.finish());
}

// Sanitizes before sizing, so the layer size comes from the same values that the draw will use.
void draw_effected_layer(FrameRenderer& renderer, const GpuContext& gpu, const video::DecodedFrame& frame,
                         const RenderUniforms& layer_uniforms, std::span<const core::Effect* const> effects,
                         core::Time clip_time, bool first) {
  const RenderUniforms u = sanitized(layer_uniforms);
  draw_effected_layer_sized(renderer, gpu, frame, u, effects, clip_time, first,
                            fx_layer_size(u, frame.width, frame.height, renderer.width, renderer.height));
}

void draw_effected_layer_sized(FrameRenderer& renderer, const GpuContext& gpu, const video::DecodedFrame& frame,
                               const RenderUniforms& layer_uniforms, std::span<const core::Effect* const> effects,
                               core::Time clip_time, bool first, std::array<std::uint32_t, 2> layer_size) {
  const RenderUniforms u = sanitized(layer_uniforms);
  // The lower bound keeps lh, and the sizes that run_passes divides by, above zero.
  const std::uint32_t lw = std::clamp<std::uint32_t>(layer_size[0], 1, 8192);
  const std::uint32_t lh = std::clamp<std::uint32_t>(layer_size[1], 1, 8192);
  // The pipelines are made on first use and held locally during the draw; renderer.fx is empty
  // until the last line hands them back for reuse.
  std::shared_ptr<FxPipelines> fx = std::move(renderer.fx);
  if (!fx) fx = std::make_shared<FxPipelines>(FxPipelines::create(gpu));
  const gpu::TextureView& layer = fx->ensure_targets(gpu, lw, lh, renderer.target.format());

  // The first draw applies only the crop and colour conversion and fills the whole layer. Opacity,
  // placement and rotation are neutral here because the composite applies them; otherwise they
  // would count twice.
  RenderUniforms into = u;
  into.opacity = 1.0f;
  into.src_dims[0] = float(frame.width);
  into.src_dims[1] = float(frame.height);
  into.quad_origin[0] = into.quad_origin[1] = 0.0f;
  into.quad_size[0] = into.quad_size[1] = 1.0f;
  into.rotation = 0.0f;
  into.target_aspect = float(lw) / float(lh);
  renderer.draw_frame_into(gpu, frame, into, layer);

  const std::uint32_t result = fx->run_passes(gpu, effects, clip_time);

  // The crop is already applied, so the composite samples the full layer. Opacity, quad and
  // rotation keep the caller's values.
  RenderUniforms out = u;
  out.crop_min[0] = out.crop_min[1] = 0.0f;
  out.crop_max[0] = out.crop_max[1] = 1.0f;
  out.full_range = out.matrix = out.chroma_siting = 0.0f;
  out.src_dims[0] = float(lw);
  out.src_dims[1] = float(lh);
  fx->composite(gpu, result, renderer.target_view, out, first);
  renderer.fx = std::move(fx);
}

}  // namespace quarn::render
