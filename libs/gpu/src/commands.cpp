// Command encoders, submission and read mapping. Commands are recorded as data and
// replayed on the context at submit, in order, followed by a fence that stands for
// the submission's index.
#include <algorithm>

#include <fmt/core.h>

#include "objects.hpp"

namespace quarn::gpu {
namespace {

using detail::BufferObject;
using detail::Command;
using detail::DeviceState;

// The switch has no default, so a compiler can warn when a new factor is added but not handled
// here. The return after it only catches values outside the enumeration.
GLenum blend_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::Src: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

// Add shares the default with values that are not listed, so an unknown operation blends as a
// plain sum.
GLenum blend_operation(BlendOperation op) {
  switch (op) {
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum topology(PrimitiveTopology t) {
  switch (t) {
    case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveTopology::LineList: return GL_LINES;
    case PrimitiveTopology::PointList: return GL_POINTS;
    default: return GL_TRIANGLES;
  }
}

// True while a mapping is pending as well as once it is ready. The GPU is therefore kept away from
// a buffer from map_async() until unmap() or a failed mapping.
bool mapped(const BufferObject& b) { return b.map_state != BufferObject::MapState::Unmapped; }

// Replays one command buffer; holds the state between commands of a pass.
class Executor {
 public:
  explicit Executor(DeviceState& device) : device_(device) {}

  // Each command is handed to the call operator that takes its type. Errors found on the way are
  // reported and only the command concerned is dropped; the replay goes on with the next one.
  void run(const std::vector<Command>& commands) {
    for (const auto& c : commands) std::visit([this](const auto& op) { (*this)(op); }, c.op);
    // A list that stops inside a render pass would otherwise leave the framebuffer, the clip
    // control and the debug group set for whatever runs next on the context.
    if (in_render_) end_render();
    // A shared context (the window's) must not keep our samplers on its texture units.
    for (GLuint unit : units_) {
      glBindSampler(unit, 0);
      glBindTextureUnit(unit, 0);
    }
  }

  void operator()(const detail::BeginRenderPass& op) {
    auto& t = *op.target;
    if (!(t.desc.usage & TextureUsage::RenderAttachment)) {
      device_.report(ErrorKind::Validation,
                     fmt::format("Render pass \"{}\": \"{}\" lacks RenderAttachment usage", op.label, t.label));
    }
    // The framebuffer is made on the first pass that draws to the texture and kept in the texture
    // object, so later passes reuse it.
    if (!t.framebuffer) {
      glCreateFramebuffers(1, &t.framebuffer);
      glNamedFramebufferTexture(t.framebuffer, GL_COLOR_ATTACHMENT0, t.name, 0);
    }
    // The length of -1 tells OpenGL that the label ends with a null character. The group is popped
    // in end_render(), so the two must stay paired.
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, op.label.empty() ? "render_pass" : op.label.c_str());
    in_render_ = true;
    // The target and the store operation are kept because end_render() needs them after this
    // command is done.
    target_ = op.target;
    store_ = op.store;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(t.desc.size.width), static_cast<GLsizei>(t.desc.size.height));
    // Texture row 0 is the top of the target and clip-space y points up, as in WebGPU.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // These tests may have been left on by other users of the context. The scissor test and
    // rasterizer discard also affect clears, so they have to be off before the clear below. With
    // GL_FRAMEBUFFER_SRGB off, shader output is written without conversion to sRGB.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_RASTERIZER_DISCARD);
    if (op.load.kind == LoadKind::Clear) {
      const GLfloat c[4] = {static_cast<GLfloat>(op.load.clear_value.r), static_cast<GLfloat>(op.load.clear_value.g),
                            static_cast<GLfloat>(op.load.clear_value.b), static_cast<GLfloat>(op.load.clear_value.a)};
      // The colour mask applies to clears too. Without this reset, a channel that was masked off
      // earlier would keep its old contents.
      glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearNamedFramebufferfv(t.framebuffer, GL_COLOR, 0, c);
    }
  }

  // No OpenGL state is needed to begin a compute pass. The flag is what allows Dispatch commands
  // and tells EndPass to pop the debug group.
  void operator()(const detail::BeginComputePass& op) {
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, op.label.empty() ? "compute_pass" : op.label.c_str());
    in_compute_ = true;
  }

  // One command ends both kinds of pass, so the flags decide what has to be undone. The pipeline
  // and the bind groups are dropped, and the next pass must set its own.
  void operator()(const detail::EndPass&) {
    if (in_render_) end_render();
    if (in_compute_) {
      in_compute_ = false;
      glPopDebugGroup();
    }
    pipeline_.reset();
    groups_.clear();
  }

  void operator()(const detail::SetPipeline& op) { pipeline_ = op.pipeline; }

  void operator()(const detail::SetBindGroup& op) {
    // Growing the list fills the gaps with null pointers. Setting index 2 first gives three
    // entries with 0 and 1 empty, which bind_groups() reports only if the pipeline's layout needs
    // them.
    if (groups_.size() <= op.index) groups_.resize(op.index + 1);
    groups_[op.index] = op.group;
  }

  void operator()(const detail::SetVertexBuffer& op) {
    // Skipped slots get an empty binding, and a draw whose pipeline uses such a slot is refused.
    if (vertex_buffers_.size() <= op.slot) vertex_buffers_.resize(op.slot + 1);
    vertex_buffers_[op.slot] = {op.buffer, op.offset};
  }

  // The pipeline, buffers and groups set so far are only remembered, and all OpenGL state is
  // applied here. The order of the set commands before a draw therefore does not matter, and
  // nothing depends on what the previous draw left behind.
  void operator()(const detail::Draw& op) {
    if (!in_render_ || !pipeline_ || pipeline_->compute) {
      return device_.report(ErrorKind::Validation, "draw: no render pipeline is set in a render pass");
    }
    const auto& p = *pipeline_;
    glUseProgram(p.program);
    glBindVertexArray(p.vertex_array);
    // The pipeline decides how many slots are needed. Buffers set in slots beyond that are
    // ignored.
    for (std::size_t slot = 0; slot < p.vertex_buffers.size(); ++slot) {
      if (slot >= vertex_buffers_.size() || !vertex_buffers_[slot].buffer) {
        return device_.report(ErrorKind::Validation, fmt::format("draw: vertex buffer {} is not set", slot));
      }
      // The vertex array belongs to the pipeline and may still hold the buffers of an earlier
      // draw, so every slot is attached again. The stride comes from the pipeline, the offset from
      // the set command.
      glVertexArrayVertexBuffer(p.vertex_array, static_cast<GLuint>(slot), vertex_buffers_[slot].buffer->name,
                                static_cast<GLintptr>(vertex_buffers_[slot].offset),
                                static_cast<GLsizei>(p.vertex_buffers[slot].array_stride));
    }
    // A render pass has one colour attachment, so only the first target counts. A pipeline without
    // targets gets the defaults of ColorTargetState.
    const ColorTargetState target = p.targets.empty() ? ColorTargetState{} : p.targets.front();
    const auto m = target.write_mask;
    glColorMaski(0, (m & ColorWrites::Red) != 0, (m & ColorWrites::Green) != 0, (m & ColorWrites::Blue) != 0,
                 (m & ColorWrites::Alpha) != 0);
    if (target.blend) {
      const auto& b = *target.blend;
      glEnablei(GL_BLEND, 0);
      glBlendFuncSeparatei(0, blend_factor(b.color.src_factor), blend_factor(b.color.dst_factor),
                           blend_factor(b.alpha.src_factor), blend_factor(b.alpha.dst_factor));
      glBlendEquationSeparatei(0, blend_operation(b.color.operation), blend_operation(b.alpha.operation));
    } else {
      // Blending is switched off explicitly, because an earlier draw in the same pass may have
      // enabled it.
      glDisablei(GL_BLEND, 0);
    }
    if (p.primitive.cull_mode == CullMode::None) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(p.primitive.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(p.primitive.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
    // bind_groups() has already reported the reason, so the draw is dropped without a second
    // error.
    if (!bind_groups(p)) return;
    // The first instance shifts the attributes that are read per instance. In OpenGL gl_InstanceID
    // still counts from 0.
    glDrawArraysInstancedBaseInstance(topology(p.primitive.topology), static_cast<GLint>(op.first_vertex),
                                      static_cast<GLsizei>(op.vertex_count), static_cast<GLsizei>(op.instance_count),
                                      op.first_instance);
  }

  // Needs an open compute pass and a compute pipeline, the mirror image of the check in Draw.
  void operator()(const detail::Dispatch& op) {
    if (!in_compute_ || !pipeline_ || !pipeline_->compute) {
      return device_.report(ErrorKind::Validation, "dispatch: no compute pipeline is set in a compute pass");
    }
    glUseProgram(pipeline_->program);
    if (!bind_groups(*pipeline_)) return;
    glDispatchCompute(op.x, op.y, op.z);
    // Storage writes are incoherent in OpenGL; later copies, draws and reads must see them.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
  }

  // Usage, mapping and ranges are checked at replay, when the mapping state is the one that
  // counts. Each offset is compared with the buffer size before it is subtracted, so the unsigned
  // difference cannot wrap: with 256 bytes and an offset of 192, at most 64 bytes may be copied.
  // Offsets and size must be multiples of 4, and a copy within one buffer is refused.
  void operator()(const detail::CopyBufferToBuffer& op) {
    const auto& src = *op.source;
    const auto& dst = *op.destination;
    if (!(src.usage & BufferUsage::CopySrc) || !(dst.usage & BufferUsage::CopyDst) || mapped(src) || mapped(dst) ||
        op.source_offset > src.size || op.size > src.size - op.source_offset || op.destination_offset > dst.size ||
        op.size > dst.size - op.destination_offset || op.size % 4 || op.source_offset % 4 ||
        op.destination_offset % 4 || (op.source == op.destination)) {
      return device_.report(ErrorKind::Validation, fmt::format("copy_buffer_to_buffer: {} bytes from \"{}\" to \"{}\" "
                                                               "are not allowed",
                                                               op.size, src.label, dst.label));
    }
    // An empty copy is dropped only after the checks, so wrong usage is reported even when there
    // is nothing to copy.
    if (op.size == 0) return;
    glCopyNamedBufferSubData(src.name, dst.name, static_cast<GLintptr>(op.source_offset),
                             static_cast<GLintptr>(op.destination_offset), static_cast<GLsizeiptr>(op.size));
  }

  void operator()(const detail::CopyTextureToBuffer& op) {
    const auto& t = *op.source;
    const auto& b = *op.destination;
    const std::uint32_t bpp = bytes_per_texel(t.desc.format);
    const std::uint64_t row = std::uint64_t{op.size.width} * bpp;
    // The last row needs no padding after it. For 100 texels of 4 bytes, 512 bytes per row, 3 rows
    // and offset 0, the row holds 400 bytes and 512 * 2 + 400 = 1424 bytes are needed.
    const std::uint64_t needed =
        op.size.height == 0 ? 0
                            : op.layout.offset + std::uint64_t{op.layout.bytes_per_row} * (op.size.height - 1) + row;
    // Bytes per row must be a whole number of texels because OpenGL takes the row length in
    // texels. Only mip level 0 and a single layer can be read. The origin is checked before it is
    // subtracted, as in the buffer copy.
    if (!(t.desc.usage & TextureUsage::CopySrc) || !(b.usage & BufferUsage::CopyDst) || mapped(b) ||
        op.layout.bytes_per_row < row || op.layout.bytes_per_row % bpp || needed > b.size || op.mip_level != 0 ||
        op.origin.x > t.desc.size.width || op.size.width > t.desc.size.width - op.origin.x ||
        op.origin.y > t.desc.size.height || op.size.height > t.desc.size.height - op.origin.y ||
        op.size.depth_or_array_layers != 1) {
      return device_.report(ErrorKind::Validation,
                            fmt::format("copy_texture_to_buffer: \"{}\" to \"{}\" is not allowed", t.label, b.label));
    }
    // This has to come before the read. With a height of 0 the offset was not part of the needed
    // size, and the subtraction of the offset from the buffer size below could wrap.
    if (op.size.width == 0 || op.size.height == 0) return;
    // While a pack buffer is bound, OpenGL takes the last argument of the read as a byte offset
    // into that buffer and not as a pointer. That is why the offset is cast to one.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, b.name);
    // The default alignment of 4 would round rows up, for example from 6 bytes to 8. With 1, the
    // row length alone sets the distance between rows: 512 bytes at 4 bytes per texel become 128
    // texels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(op.layout.bytes_per_row / bpp));
    glGetTextureSubImage(t.name, 0, static_cast<GLint>(op.origin.x), static_cast<GLint>(op.origin.y), 0,
                         static_cast<GLsizei>(op.size.width), static_cast<GLsizei>(op.size.height), 1,
                         detail::pixel_format(t.desc.format), detail::pixel_type(t.desc.format),
                         static_cast<GLsizei>(b.size - op.layout.offset),
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(op.layout.offset)));
    // Back to the OpenGL defaults, so that other reads on a shared context are not affected, and
    // no later read lands in this buffer by accident.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }

 private:
  struct VertexBinding {
    std::shared_ptr<BufferObject> buffer;
    std::uint64_t offset = 0;
  };

  // Binds the groups the pipeline's layout asks for and ignores extra ones. It reports the first
  // problem and returns false, upon which the caller must skip its draw or dispatch. Groups bound
  // before the failure stay bound. A pipeline without a layout needs no groups and succeeds.
  bool bind_groups(const detail::PipelineObject& p) {
    const std::size_t count = p.layout ? p.layout->groups.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i >= groups_.size() || !groups_[i]) {
        device_.report(ErrorKind::Validation, fmt::format("\"{}\": bind group {} is not set", p.label, i));
        return false;
      }
      const auto& g = *groups_[i];
      if (g.layout != p.layout->groups[i]) {
        device_.report(ErrorKind::Validation,
                       fmt::format("\"{}\": bind group \"{}\" does not match layout {}", p.label, g.label, i));
        return false;
      }
      for (const auto& [binding, tex] : g.textures) {
        // Binding numbers are used directly as texture units, without the group index, so textures
        // in different groups of one pipeline need different numbers.
        glBindTextureUnit(binding, tex->name);
        // One sampler serves all textures of the group. Sampler 0 makes OpenGL fall back to the
        // parameters stored in the texture itself.
        glBindSampler(binding, g.sampler ? g.sampler->name : 0);
        // Each unit is noted once, so that run() can clear it when the command buffer is done.
        if (std::find(units_.begin(), units_.end(), binding) == units_.end()) units_.push_back(binding);
      }
      for (const auto& [binding, buf] : g.buffers) {
        // Checked for each draw or dispatch, as the buffer may have been mapped after the group
        // was made or the command recorded.
        if (mapped(*buf.buffer)) {
          device_.report(ErrorKind::Validation, fmt::format("\"{}\" is used while mapped", buf.buffer->label));
          return false;
        }
        // Storage and uniform buffers have separate binding points in OpenGL, so the same number
        // can be used once for each kind.
        glBindBufferRange(buf.storage ? GL_SHADER_STORAGE_BUFFER : GL_UNIFORM_BUFFER, binding, buf.buffer->name,
                          static_cast<GLintptr>(buf.offset), static_cast<GLsizeiptr>(buf.size));
      }
    }
    return true;
  }

  // Puts back the OpenGL defaults that the pass and its draws changed, because the context may be
  // shared with a window. The target is released last, since discarding its contents still needs
  // the framebuffer.
  void end_render() {
    // Tells the driver that the contents are no longer needed, so it may skip keeping them. The
    // texture's contents are undefined afterwards.
    if (store_ == StoreOp::Discard) {
      const GLenum attachment = GL_COLOR_ATTACHMENT0;
      glInvalidateNamedFramebufferData(target_->framebuffer, 1, &attachment);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDisablei(GL_BLEND, 0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPopDebugGroup();
    in_render_ = false;
    target_.reset();
  }

  DeviceState& device_;
  bool in_render_ = false;
  bool in_compute_ = false;
  StoreOp store_ = StoreOp::Store;
  std::shared_ptr<detail::TextureObject> target_;
  std::shared_ptr<detail::PipelineObject> pipeline_;
  // Indexed by group number; a null entry has not been set in this pass.
  std::vector<std::shared_ptr<detail::BindGroupObject>> groups_;
  std::vector<VertexBinding> vertex_buffers_;
  // Texture units touched by this command buffer, without duplicates.
  std::vector<GLuint> units_;
};

}  // namespace

CommandEncoder Device::create_command_encoder(std::string_view) const {
  CommandEncoder e;
  e.device_ = state_;
  e.commands_ = std::make_shared<std::vector<Command>>();
  return e;
}

void CommandEncoder::push(Command command) { commands_->push_back(std::move(command)); }

// Only records the pass; the framebuffer and the clear come at submit. An encoder has one pass
// open at a time, tracked by in_pass_.
RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& d) {
  if (in_pass_) device_->report(ErrorKind::Validation, "begin_render_pass: a pass is still open");
  if (d.color_attachments.size() != 1 || !d.color_attachments[0].view || !d.color_attachments[0].view->obj_) {
    device_->report(ErrorKind::Validation,
                    fmt::format("Render pass \"{}\": exactly one colour attachment is supported", d.label));
    in_pass_ = true;
    // Without an encoder behind it, the returned pass accepts all calls and records nothing, so
    // the caller need not check for failure.
    return RenderPassEncoder(nullptr);
  }
  const auto& a = d.color_attachments[0];
  push({detail::BeginRenderPass{d.label, a.view->obj_, a.load, a.store}});
  in_pass_ = true;
  // The pass encoder points back to this object, so the command encoder must neither move nor go
  // away while the pass is in use.
  return RenderPassEncoder(this);
}

ComputePassEncoder CommandEncoder::begin_compute_pass(std::string_view label) {
  if (in_pass_) device_->report(ErrorKind::Validation, "begin_compute_pass: a pass is still open");
  push({detail::BeginComputePass{std::string(label)}});
  in_pass_ = true;
  return ComputePassEncoder(this);
}

// Copies are only allowed between passes. What can change before submit, such as a mapping, is
// left to the replay, as are the ranges.
void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
  if (in_pass_ || !source.obj_ || !destination.obj_) {
    return device_->report(ErrorKind::Validation, "copy_buffer_to_buffer: inside a pass or without buffers");
  }
  push({detail::CopyBufferToBuffer{source.obj_, source_offset, destination.obj_, destination_offset, size}});
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination,
                                            const Extent3d& size) {
  if (in_pass_ || !source.texture || !source.texture->obj_ || !destination.buffer || !destination.buffer->obj_) {
    return device_->report(ErrorKind::Validation, "copy_texture_to_buffer: inside a pass or without objects");
  }
  push({detail::CopyTextureToBuffer{source.texture->obj_, source.mip_level, source.origin, destination.buffer->obj_,
                                    destination.layout, size}});
}

CommandBuffer CommandEncoder::finish() {
  // A forgotten end() is reported and then made good, so that the replay still finds an EndPass
  // for the open pass.
  if (in_pass_) {
    device_->report(ErrorKind::Validation, "finish: a pass is still open");
    push({detail::EndPass{}});
    in_pass_ = false;
  }
  CommandBuffer b;
  // The list moves to the command buffer, and a fresh one lets the encoder record again.
  b.commands_ = std::move(commands_);
  commands_ = std::make_shared<std::vector<Command>>();
  return b;
}

// A pipeline without an object is ignored here. The draw that follows then reports the missing
// pipeline, unless an earlier one is still set.
void RenderPassEncoder::set_pipeline(const RenderPipeline& pipeline) {
  if (encoder_ && pipeline.obj_) encoder_->push({detail::SetPipeline{pipeline.obj_}});
}
void RenderPassEncoder::set_bind_group(std::uint32_t index, const BindGroup& group) {
  if (encoder_ && group.obj_) encoder_->push({detail::SetBindGroup{index, group.obj_}});
}
// The optional size has no effect, since OpenGL attaches a vertex buffer by offset and stride
// alone. An offset equal to the buffer size is accepted.
void RenderPassEncoder::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                          std::optional<std::uint64_t>) {
  if (encoder_ && buffer.obj_) {
    if (!(buffer.obj_->usage & BufferUsage::Vertex) || offset > buffer.obj_->size) {
      encoder_->device_->report(ErrorKind::Validation,
                                fmt::format("set_vertex_buffer: \"{}\" cannot be a vertex buffer", buffer.obj_->label));
      return;
    }
    encoder_->push({detail::SetVertexBuffer{slot, buffer.obj_, offset}});
  }
}
void RenderPassEncoder::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                             std::uint32_t first_instance) {
  if (encoder_) encoder_->push({detail::Draw{vertex_count, instance_count, first_vertex, first_instance}});
}
// Drops the link to the encoder, so a second end() or any later call on this pass does nothing.
// Clearing in_pass_ allows copies and new passes again.
void RenderPassEncoder::end() {
  if (!encoder_) return;
  encoder_->push({detail::EndPass{}});
  encoder_->in_pass_ = false;
  encoder_ = nullptr;
}

void ComputePassEncoder::set_pipeline(const ComputePipeline& pipeline) {
  if (encoder_ && pipeline.obj_) encoder_->push({detail::SetPipeline{pipeline.obj_}});
}
void ComputePassEncoder::set_bind_group(std::uint32_t index, const BindGroup& group) {
  if (encoder_ && group.obj_) encoder_->push({detail::SetBindGroup{index, group.obj_}});
}
void ComputePassEncoder::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  if (encoder_) encoder_->push({detail::Dispatch{x, y, z}});
}
// Works as in the render pass: the encoder is free again and this object becomes inert.
void ComputePassEncoder::end() {
  if (!encoder_) return;
  encoder_->push({detail::EndPass{}});
  encoder_->in_pass_ = false;
  encoder_ = nullptr;
}

// Runs the buffers in the order given and returns an index for the whole batch, which
// Device::wait() accepts. Even an empty batch gets an index and a fence.
SubmissionIndex Queue::submit(std::span<const CommandBuffer> buffers) const {
  auto& s = *device_;
  s.activate();
  for (const auto& b : buffers) {
    // Only the buffer without commands is skipped; the others still run and the submission still
    // counts.
    if (!b.commands_) {
      s.report(ErrorKind::Validation, "submit: a command buffer was submitted twice or never finished");
      continue;
    }
    // Each buffer gets a new executor, so no pipeline, group or vertex buffer carries over from
    // the one before.
    Executor(s).run(*b.commands_);
  }
  glUseProgram(0);
  glBindVertexArray(0);
  s.check_gl("submit");
  const SubmissionIndex index = ++s.last_submitted;
  // Fences are appended with rising indices. Device::wait() and retire_through() rely on that
  // order.
  s.fences.emplace_back(index, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  // Starts the work now, so that the GPU runs while the caller goes on.
  glFlush();
  return index;
}

// Only checks and queues the request. The mapping itself is made by Device::poll() or
// Device::wait(), which also call the callback on their thread. If a check fails, the callback
// runs at once, before this returns.
void Buffer::map_async(MapMode, std::uint64_t offset, std::uint64_t size, MapCallback callback) const {
  auto& b = *obj_;
  auto& s = *b.device;
  const auto fail = [&](std::string message) {
    if (callback) callback(std::unexpected(Error{ErrorKind::BufferMap, std::move(message)}));
  };
  if (!(b.usage & BufferUsage::MapRead)) return fail(fmt::format("\"{}\" was not made for reading", b.label));
  if (b.map_state == BufferObject::MapState::Mapped) return fail(fmt::format("\"{}\" is already mapped", b.label));
  if (b.map_state == BufferObject::MapState::Pending) {
    return fail(fmt::format("\"{}\" already has a mapping pending", b.label));
  }
  // The range must lie inside the buffer and not be empty. With 64 bytes, offset 16 and size 48
  // just fit, as 64 - 16 = 48. The offset is compared first so that the subtraction cannot wrap.
  if (offset % 8 || size % 4 || offset > b.size || size > b.size - offset || size == 0) {
    return fail(
        fmt::format("bytes {}..{} cannot be mapped from \"{}\" ({} bytes)", offset, offset + size, b.label, b.size));
  }
  b.map_state = BufferObject::MapState::Pending;
  b.map_offset = offset;
  b.map_size = size;
  // Any submission made so far may still write to the buffer, so the mapping waits for the latest
  // one. Submissions made afterwards cannot touch it, because the replay refuses buffers with a
  // pending mapping.
  s.pending_maps.push_back({obj_, s.last_submitted, std::move(callback)});
}

// The offset counts from the start of the buffer, not of the mapping. With bytes 64 to 192 mapped,
// offset 96 and size 32 start 32 bytes into the mapping and fit in the 96 that remain. Anything
// outside gives an empty span. The span is valid only until unmap().
std::span<const std::byte> Buffer::get_mapped_range(std::uint64_t offset, std::uint64_t size) const {
  const auto& b = *obj_;
  if (b.map_state != BufferObject::MapState::Mapped || offset < b.map_offset || offset - b.map_offset > b.map_size ||
      size > b.map_size - (offset - b.map_offset)) {
    return {};
  }
  return {b.mapped + (offset - b.map_offset), static_cast<std::size_t>(size)};
}

// Ends a finished mapping or cancels a pending one. A cancelled request still gets its callback,
// with an error.
void Buffer::unmap() const {
  auto& b = *obj_;
  auto& s = *b.device;
  s.activate();
  if (b.map_state == BufferObject::MapState::Mapped) {
    glUnmapNamedBuffer(b.name);
  } else if (b.map_state == BufferObject::MapState::Pending) {
    for (auto it = s.pending_maps.begin(); it != s.pending_maps.end(); ++it) {
      if (it->buffer.get() == &b) {
        // The callback is moved out first because erasing the entry destroys it. The entry is gone
        // and the state reset before the call, so the callback sees a buffer that is no longer
        // pending.
        auto callback = std::move(it->callback);
        s.pending_maps.erase(it);
        b.map_state = BufferObject::MapState::Unmapped;
        if (callback)
          callback(
              std::unexpected(Error{ErrorKind::BufferMap, "The buffer was unmapped before the mapping completed"}));
        // The iterator is invalid after the erase, and there is no second entry to look for, as
        // map_async() refuses a buffer that is already pending.
        break;
      }
    }
  }
  b.map_state = BufferObject::MapState::Unmapped;
  b.mapped = nullptr;
}

// False while a mapping is still pending, unlike the check used in the replay.
bool Buffer::is_mapped() const noexcept { return obj_->map_state == BufferObject::MapState::Mapped; }

}  // namespace quarn::gpu
