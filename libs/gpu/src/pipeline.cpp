// Shader modules and pipelines: GLSL stages compiled from one module text per
// entry point, linked into a program, with the fixed-function state kept beside it.
#include <algorithm>

#include <fmt/core.h>

#include "objects.hpp"

namespace quarn::gpu {
namespace detail {
namespace {

// The text of one stage: the module with its stage and entry point defined.
std::string stage_source(const std::string& code, const char* stage_macro, const std::string& entry) {
  return fmt::format("#version 450 core\n#define {} 1\n#define {} main\n#line 1\n{}", stage_macro, entry, code);
}

// Returns the shader name even when compilation fails; the failure is only reported. The caller
// owns the name until link() deletes it.
GLuint compile(DeviceState& device, GLenum stage, const std::string& text, const std::string& label) {
  GLuint shader = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The log length counts the terminating NUL and is 0 when there is no log, hence the minimum
    // of one character. Formatting through c_str() then drops the NUL.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    device.report(ErrorKind::Validation, fmt::format("Shader \"{}\" does not compile: {}", label, log.c_str()));
  }
  return shader;
}

// Consumes the shaders: their names must not be used after this call, whether or not linking
// worked. A program that failed to link is still returned, after a report.
GLuint link(DeviceState& device, std::initializer_list<GLuint> shaders, const std::string& label) {
  GLuint program = glCreateProgram();
  for (GLuint s : shaders) glAttachShader(program, s);
  glLinkProgram(program);
  for (GLuint s : shaders) {
    // A deleted shader lingers while it is attached, so it is detached first. The linked program
    // keeps its own executable and needs neither.
    glDetachShader(program, s);
    glDeleteShader(s);
  }
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    device.report(ErrorKind::Validation, fmt::format("Pipeline \"{}\" does not link: {}", label, log.c_str()));
  }
  if (!label.empty()) glObjectLabel(GL_PROGRAM, program, static_cast<GLsizei>(label.size()), label.data());
  return program;
}

GLint components(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return 1;
    case VertexFormat::Float32x2: return 2;
    case VertexFormat::Float32x3: return 3;
    // Any format not named above counts as four components. The caller passes GL_FLOAT for all of
    // them, so a non-float format would need changes there too.
    default: return 4;
  }
}

}  // namespace

PipelineObject::~PipelineObject() {
  // The last handle may be dropped while another context is current, and GL names mean something
  // only in their own context.
  device->activate();
  if (vertex_array) glDeleteVertexArrays(1, &vertex_array);
  // Program 0, left when a pipeline had no module, is silently ignored by GL.
  glDeleteProgram(program);
}

std::optional<UniformBlockInfo> reflect_uniform_block(const PipelineObject& p, std::string_view name) {
  p.device->activate();
  // A string_view need not end in NUL, which the GL call requires.
  const std::string block(name);
  const GLuint index = glGetProgramResourceIndex(p.program, GL_UNIFORM_BLOCK, block.c_str());
  // Also the result for a block the linker dropped because no stage uses it.
  if (index == GL_INVALID_INDEX) return std::nullopt;
  UniformBlockInfo info;
  GLint size = 0, count = 0;
  glGetActiveUniformBlockiv(p.program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
  glGetActiveUniformBlockiv(p.program, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count);
  info.data_size = static_cast<std::uint32_t>(size);
  std::vector<GLint> indices(static_cast<std::size_t>(count));
  if (count > 0) glGetActiveUniformBlockiv(p.program, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices.data());
  for (GLint u : indices) {
    // The order of props fixes the order of values: values[0] is the byte offset, values[1] the
    // name length including its NUL.
    const GLenum props[] = {GL_OFFSET, GL_NAME_LENGTH};
    GLint values[2] = {};
    glGetProgramResourceiv(p.program, GL_UNIFORM, static_cast<GLuint>(u), 2, props, 2, nullptr, values);
    std::string member(static_cast<std::size_t>(std::max(values[1], 1)), '\0');
    glGetProgramResourceName(p.program, GL_UNIFORM, static_cast<GLuint>(u), values[1], nullptr, member.data());
    // Cuts the terminator off: "Block.member" has length 13 as reported by GL and 12 characters
    // afterwards.
    member.resize(member.find('\0') == std::string::npos ? member.size() : member.find('\0'));
    // Members are reported as "Block.member"; keep the member's own name.
    if (const auto dot = member.rfind('.'); dot != std::string::npos) member.erase(0, dot + 1);
    info.members.push_back({member, static_cast<std::uint32_t>(values[0])});
  }
  // GL promises no order for the active uniform indices, so members are sorted into memory order
  // for the caller.
  std::sort(info.members.begin(), info.members.end(),
            [](const UniformMember& a, const UniformMember& b) { return a.offset < b.offset; });
  return info;
}

}  // namespace detail

std::optional<UniformBlockInfo> RenderPipeline::uniform_block(std::string_view name) const {
  // Needs a handle that holds an object. create_render_pipeline returns one even after reporting
  // an error.
  return detail::reflect_uniform_block(*obj_, name);
}
std::optional<UniformBlockInfo> ComputePipeline::uniform_block(std::string_view name) const {
  return detail::reflect_uniform_block(*obj_, name);
}

// Touches no GL. The text is compiled when a pipeline picks a stage and entry point, so a syntax
// error surfaces there, under this module's label.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& d) const {
  auto obj = std::make_shared<detail::ShaderModuleObject>();
  obj->device = state_;
  obj->label = d.label;
  obj->code = d.code;
  ShaderModule out;
  out.obj_ = std::move(obj);
  return out;
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& d) const {
  auto& s = *state_;
  s.activate();
  auto obj = std::make_shared<detail::PipelineObject>();
  obj->device = state_;
  obj->label = d.label;
  obj->primitive = d.primitive;
  obj->vertex_buffers = d.vertex.buffers;
  if (d.layout) obj->layout = d.layout->obj_;
  // Reported only; creation goes on and yields a single-sample pipeline.
  if (d.multisample.count != 1 || d.multisample.alpha_to_coverage_enabled) {
    s.report(ErrorKind::Validation, fmt::format("Pipeline \"{}\": multisampling is not supported", d.label));
  }
  if (!d.vertex.module || !d.vertex.module->obj_) {
    s.report(ErrorKind::Validation, fmt::format("Pipeline \"{}\": no vertex module", d.label));
    // The handle still holds an object, with program and vertex_array at 0, so callers can use and
    // destroy it like any other.
    RenderPipeline out;
    out.obj_ = std::move(obj);
    return out;
  }
  const auto& vs_module = *d.vertex.module->obj_;
  GLuint vs = detail::compile(
      s, GL_VERTEX_SHADER, detail::stage_source(vs_module.code, "QUARN_VERTEX", d.vertex.entry_point), vs_module.label);
  if (d.fragment && d.fragment->module && d.fragment->module->obj_) {
    const auto& fs_module = *d.fragment->module->obj_;
    GLuint fs = detail::compile(s, GL_FRAGMENT_SHADER,
                                detail::stage_source(fs_module.code, "QUARN_FRAGMENT", d.fragment->entry_point),
                                fs_module.label);
    obj->program = detail::link(s, {vs, fs}, d.label);
    obj->targets = d.fragment->targets;
  } else {
    // Without a usable fragment module the program has a vertex stage alone and targets stays
    // empty.
    obj->program = detail::link(s, {vs}, d.label);
  }
  glCreateVertexArrays(1, &obj->vertex_array);
  for (std::size_t slot = 0; slot < d.vertex.buffers.size(); ++slot) {
    const auto& layout = d.vertex.buffers[slot];
    for (const auto& a : layout.attributes) {
      // Only formats and slots are recorded here, no buffers. A Float32x2 at offset 12 in slot 1
      // becomes two floats read 12 bytes into each element of whatever buffer is bound to binding
      // 1.
      glEnableVertexArrayAttrib(obj->vertex_array, a.shader_location);
      glVertexArrayAttribFormat(obj->vertex_array, a.shader_location, detail::components(a.format), GL_FLOAT, GL_FALSE,
                                static_cast<GLuint>(a.offset));
      glVertexArrayAttribBinding(obj->vertex_array, a.shader_location, static_cast<GLuint>(slot));
    }
    // Divisor 1 advances the slot once per instance, 0 once per vertex.
    glVertexArrayBindingDivisor(obj->vertex_array, static_cast<GLuint>(slot),
                                layout.step_mode == VertexStepMode::Instance ? 1 : 0);
  }
  s.check_gl("create_render_pipeline");
  RenderPipeline out;
  out.obj_ = std::move(obj);
  return out;
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& d) const {
  auto& s = *state_;
  s.activate();
  auto obj = std::make_shared<detail::PipelineObject>();
  obj->device = state_;
  obj->label = d.label;
  obj->compute = true;
  if (d.layout) obj->layout = d.layout->obj_;
  if (!d.module || !d.module->obj_) {
    // Program stays 0, but the returned handle still holds an object.
    s.report(ErrorKind::Validation, fmt::format("Pipeline \"{}\": no compute module", d.label));
  } else {
    GLuint cs = detail::compile(s, GL_COMPUTE_SHADER,
                                detail::stage_source(d.module->obj_->code, "QUARN_COMPUTE", d.entry_point),
                                d.module->obj_->label);
    obj->program = detail::link(s, {cs}, d.label);
  }
  s.check_gl("create_compute_pipeline");
  ComputePipeline out;
  out.obj_ = std::move(obj);
  return out;
}

}  // namespace quarn::gpu
