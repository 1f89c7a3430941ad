// Textures, buffers, samplers, bind groups and their layouts, and the queue's writes.
#include <fmt/core.h>

#include "objects.hpp"

namespace quarn::gpu {
namespace detail {
namespace {

// Must agree with pixel_format and pixel_type in objects.hpp, which describe the same formats on
// the client side. A new format needs a case in all three, or it is stored as RGBA8.
GLenum internal_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return GL_R8;
    case TextureFormat::Rgba16Float: return GL_RGBA16F;
    default: return GL_RGBA8;
  }
}

GLint address(AddressMode m) {
  switch (m) {
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    default: return GL_CLAMP_TO_EDGE;
  }
}

// GL folds both choices into one enum: the first word is the filter within a level, the last the
// filter between levels. Nearest with a Linear mip filter gives GL_NEAREST_MIPMAP_LINEAR.
GLint min_filter(FilterMode min, FilterMode mip) {
  if (min == FilterMode::Linear) return mip == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  return mip == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

}  // namespace

TextureObject::~TextureObject() {
  // Handles are shared, so the last one can go at any moment; the device's own context must be
  // current before its names are deleted. The other destructors here follow the same rule.
  device->activate();
  if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &name);
}

BufferObject::~BufferObject() {
  device->activate();
  // From here on the pointer in mapped is invalid.
  if (map_state == MapState::Mapped) glUnmapNamedBuffer(name);
  glDeleteBuffers(1, &name);
}

SamplerObject::~SamplerObject() {
  device->activate();
  glDeleteSamplers(1, &name);
}

}  // namespace detail

TextureView Texture::create_view() const {
  TextureView view;
  // No GL view object is made. The view shares the whole texture and keeps it alive after the
  // Texture handle is gone.
  view.obj_ = obj_;
  return view;
}
// An empty view gives 0, which GL never hands out as a texture name. The Texture getters below
// need a handle that holds an object.
std::uint32_t TextureView::native_handle() const noexcept { return obj_ ? obj_->name : 0; }
// Reads the size actually stored: 1 for a texture whose requested size was refused.
std::uint32_t Texture::width() const noexcept { return obj_->desc.size.width; }
std::uint32_t Texture::height() const noexcept { return obj_->desc.size.height; }
TextureFormat Texture::format() const noexcept { return obj_->desc.format; }
std::uint32_t Texture::usage() const noexcept { return obj_->desc.usage; }

// The requested size, so 0 for an empty buffer although its GL storage is 4 bytes.
std::uint64_t Buffer::size() const noexcept { return obj_->size; }
std::uint32_t Buffer::usage() const noexcept { return obj_->usage; }

// Never returns an empty handle. A refused description is reported and replaced by a small size,
// so code that carries on has an object to work with.
Texture Device::create_texture(const TextureDescriptor& d) const {
  state_->activate();
  auto obj = std::make_shared<detail::TextureObject>();
  obj->device = state_;
  obj->label = d.label;
  obj->desc = d;
  if (d.size.width == 0 || d.size.height == 0 || d.size.depth_or_array_layers != 1 || d.mip_level_count == 0 ||
      d.sample_count != 1) {
    state_->report(ErrorKind::Validation,
                   fmt::format("Texture \"{}\": only non-empty 2-D single-sample textures are supported ({}x{}x{})",
                               d.label, d.size.width, d.size.height, d.size.depth_or_array_layers));
    // The copy in obj is changed, not d, so the size check below sees 1x1 and the later getters
    // and write_texture bounds follow the real storage.
    obj->desc.size = {1, 1, 1};
    obj->desc.mip_level_count = 1;
  }
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  if (obj->desc.size.width > static_cast<std::uint32_t>(max_size) ||
      obj->desc.size.height > static_cast<std::uint32_t>(max_size)) {
    state_->report(ErrorKind::Validation, fmt::format("Texture \"{}\": {}x{} exceeds the device limit of {}", d.label,
                                                      d.size.width, d.size.height, max_size));
    obj->desc.size = {1, 1, 1};
  }
  glCreateTextures(GL_TEXTURE_2D, 1, &obj->name);
  // The storage is immutable: size, level count and format are fixed from here on, and only the
  // contents can change.
  glTextureStorage2D(obj->name, static_cast<GLsizei>(obj->desc.mip_level_count), detail::internal_format(d.format),
                     static_cast<GLsizei>(obj->desc.size.width), static_cast<GLsizei>(obj->desc.size.height));
  if (!d.label.empty()) glObjectLabel(GL_TEXTURE, obj->name, static_cast<GLsizei>(d.label.size()), d.label.data());
  state_->check_gl("create_texture");
  Texture t;
  t.obj_ = std::move(obj);
  return t;
}

Buffer Device::create_buffer(const BufferDescriptor& d) const {
  state_->activate();
  auto obj = std::make_shared<detail::BufferObject>();
  obj->device = state_;
  obj->label = d.label;
  obj->size = d.size;
  obj->usage = d.usage;
  // The mask leaves whatever goes beyond the two permitted flags: MapRead | CopyDst leaves 0 and
  // passes, MapRead | Uniform leaves Uniform and is reported. Creation continues either way.
  if ((d.usage & BufferUsage::MapRead) && (d.usage & ~(BufferUsage::MapRead | BufferUsage::CopyDst))) {
    state_->report(ErrorKind::Validation, fmt::format("Buffer \"{}\": MapRead combines only with CopyDst", d.label));
  }
  if (d.mapped_at_creation) {
    state_->report(ErrorKind::Validation, fmt::format("Buffer \"{}\": mapping at creation is not supported", d.label));
  }
  glCreateBuffers(1, &obj->name);
  // Immutable storage accepts glNamedBufferSubData only with this bit, and write_buffer depends on
  // it.
  GLbitfield flags = GL_DYNAMIC_STORAGE_BIT;
  // Mapping for reading must be allowed when the storage is made; it cannot be added later. The
  // client storage bit is just a placement hint.
  if (d.usage & BufferUsage::MapRead) flags |= GL_MAP_READ_BIT | GL_CLIENT_STORAGE_BIT;
  // OpenGL refuses empty storage; a zero-sized buffer still gets a name.
  glNamedBufferStorage(obj->name, static_cast<GLsizeiptr>(d.size > 0 ? d.size : 4), nullptr, flags);
  if (!d.label.empty()) glObjectLabel(GL_BUFFER, obj->name, static_cast<GLsizei>(d.label.size()), d.label.data());
  state_->check_gl("create_buffer");
  Buffer b;
  b.obj_ = std::move(obj);
  return b;
}

Sampler Device::create_sampler(const SamplerDescriptor& d) const {
  state_->activate();
  auto obj = std::make_shared<detail::SamplerObject>();
  obj->device = state_;
  obj->label = d.label;
  glCreateSamplers(1, &obj->name);
  const GLuint s = obj->name;
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, detail::address(d.address_mode_u));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, detail::address(d.address_mode_v));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_R, detail::address(d.address_mode_w));
  // Magnification reads the base level alone, so it has no mipmap variants and needs no
  // min_filter-style helper.
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, detail::min_filter(d.min_filter, d.mipmap_filter));
  glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
  glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
  // GL rejects an anisotropy below 1, so smaller values are raised to 1, which means none.
  glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(d.max_anisotropy < 1 ? 1 : d.max_anisotropy));
  if (!d.label.empty()) glObjectLabel(GL_SAMPLER, s, static_cast<GLsizei>(d.label.size()), d.label.data());
  state_->check_gl("create_sampler");
  Sampler out;
  out.obj_ = std::move(obj);
  return out;
}

// Pure bookkeeping with no GL calls, so no context is activated. Entries are kept even when a rule
// is broken; the report is the only sign.
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& d) const {
  auto obj = std::make_shared<detail::BindGroupLayoutObject>();
  obj->device = state_;
  obj->label = d.label;
  obj->entries = d.entries;
  int samplers = 0;
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    if (std::holds_alternative<SamplerBindingLayout>(d.entries[i].type)) ++samplers;
    // Compares each entry with the earlier ones only, so a pair is reported once and an entry is
    // never compared with itself.
    for (std::size_t j = 0; j < i; ++j) {
      if (d.entries[i].binding == d.entries[j].binding) {
        state_->report(ErrorKind::Validation, fmt::format("Bind group layout \"{}\": binding {} appears twice", d.label,
                                                          d.entries[i].binding));
      }
    }
  }
  // OpenGL pairs samplers with texture units, so a group's textures share its one sampler.
  if (samplers > 1) {
    state_->report(ErrorKind::Validation, fmt::format("Bind group layout \"{}\": at most one sampler", d.label));
  }
  BindGroupLayout out;
  out.obj_ = std::move(obj);
  return out;
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& d) const {
  auto obj = std::make_shared<detail::PipelineLayoutObject>();
  obj->device = state_;
  obj->label = d.label;
  std::vector<std::uint32_t> seen;
  for (const auto& g : d.bind_group_layouts) {
    // An empty layout is stored too, so that a group's position in the vector stays equal to its
    // index.
    obj->groups.push_back(g.obj_);
    if (!g.obj_) continue;
    for (const auto& e : g.obj_->entries) {
      // Binding numbers are OpenGL binding points, shared by all groups of a pipeline.
      for (auto b : seen) {
        if (b == e.binding) {
          state_->report(ErrorKind::Validation,
                         fmt::format("Pipeline layout \"{}\": binding {} is used by two groups", d.label, e.binding));
        }
      }
      // Bindings gather across groups: if group 0 has 0 and 1 and group 1 has 1, the second 1 is
      // found here and reported.
      seen.push_back(e.binding);
    }
  }
  PipelineLayout out;
  out.obj_ = std::move(obj);
  return out;
}

// Walks the layout and looks up a resource for each of its entries. A bad entry is reported and
// left out while the rest are still filled in, so the result can be partial.
BindGroup Device::create_bind_group(const BindGroupDescriptor& d) const {
  auto obj = std::make_shared<detail::BindGroupObject>();
  obj->device = state_;
  obj->label = d.label;
  BindGroup out;
  if (!d.layout || !d.layout->obj_) {
    state_->report(ErrorKind::Validation, fmt::format("Bind group \"{}\": no layout", d.label));
    // The returned group holds an object with a null layout and no resources.
    out.obj_ = std::move(obj);
    return out;
  }
  obj->layout = d.layout->obj_;
  for (const auto& le : obj->layout->entries) {
    const BindGroupEntry* entry = nullptr;
    for (const auto& e : d.entries) {
      // No break, so with two entries for one binding the last wins. Entries whose binding the
      // layout lacks are never looked at.
      if (e.binding == le.binding) entry = &e;
    }
    // Only reports. Whether the entry is then skipped depends on the continue that follows the
    // call.
    const auto fail = [&](std::string_view what) {
      state_->report(ErrorKind::Validation,
                     fmt::format("Bind group \"{}\": binding {}: {}", d.label, le.binding, what));
    };
    if (!entry) {
      fail("no resource");
      continue;
    }
    if (const auto* bl = std::get_if<BufferBindingLayout>(&le.type)) {
      const auto* bb = std::get_if<BufferBinding>(&entry->resource);
      if (!bb || !bb->buffer || !bb->buffer->obj_) {
        fail("a buffer is expected");
        continue;
      }
      const auto& buf = bb->buffer->obj_;
      // Every buffer type other than Uniform is bound as storage.
      const bool storage = bl->type != BufferBindingType::Uniform;
      if (!(buf->usage & (storage ? BufferUsage::Storage : BufferUsage::Uniform))) {
        // No continue here: a buffer lacking the usage flag is reported yet still bound.
        fail(storage ? "the buffer lacks Storage usage" : "the buffer lacks Uniform usage");
      }
      // Without an explicit size the range runs to the end: 256 bytes at offset 64 gives 192. An
      // offset past the end gives 0 and is refused next.
      const std::uint64_t size = bb->size ? *bb->size : (bb->offset <= buf->size ? buf->size - bb->offset : 0);
      // The offset is compared first so that the unsigned subtraction cannot wrap. With 256 bytes,
      // offset 64 and size 200, only 192 remain and the range is refused.
      if (bb->offset > buf->size || size > buf->size - bb->offset || size == 0) {
        fail("the range lies outside the buffer");
        continue;
      }
      // The shared pointers stored here and below keep the resources alive as long as the group,
      // even if the caller drops its handles.
      obj->buffers[le.binding] = {buf, bb->offset, size, storage};
    } else if (std::holds_alternative<SamplerBindingLayout>(le.type)) {
      const auto* s = std::get_if<const Sampler*>(&entry->resource);
      if (!s || !*s || !(*s)->obj_) {
        fail("a sampler is expected");
        continue;
      }
      // There is one slot for the whole group, so a second sampler entry would replace the first.
      obj->sampler = (*s)->obj_;
    } else {
      // Whatever is neither buffer nor sampler in the layout is treated as a texture.
      const auto* v = std::get_if<const TextureView*>(&entry->resource);
      if (!v || !*v || !(*v)->obj_) {
        fail("a texture view is expected");
        continue;
      }
      if (!((*v)->obj_->desc.usage & TextureUsage::TextureBinding)) fail("the texture lacks TextureBinding usage");
      obj->textures[le.binding] = (*v)->obj_;
    }
  }
  out.obj_ = std::move(obj);
  return out;
}

// Either writes the whole span or reports and leaves the buffer untouched; the checks come before
// the GL call.
void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
  auto& s = *device_;
  s.activate();
  const auto& b = buffer.obj_;
  if (!b) return s.report(ErrorKind::Validation, "write_buffer: no buffer");
  if (!(b->usage & BufferUsage::CopyDst)) {
    return s.report(ErrorKind::Validation, fmt::format("write_buffer: \"{}\" lacks CopyDst usage", b->label));
  }
  // Testing the offset first keeps the subtraction from wrapping: in a 16-byte buffer, 8 bytes at
  // offset 12 exceed the 4 that remain. Offset and length must both be multiples of 4.
  if (offset > b->size || data.size() > b->size - offset || offset % 4 || data.size() % 4) {
    return s.report(ErrorKind::Validation,
                    fmt::format("write_buffer: {} bytes at {} do not fit \"{}\" ({} bytes) in whole words", data.size(),
                                offset, b->label, b->size));
  }
  // Refuses a pending mapping as well as a finished one, so data awaited by a reader is not
  // overwritten.
  if (b->map_state != detail::BufferObject::MapState::Unmapped) {
    return s.report(ErrorKind::Validation, fmt::format("write_buffer: \"{}\" is mapped", b->label));
  }
  // Placed after the checks, so an empty write to an unsuitable buffer is still reported.
  if (data.empty()) return;
  glNamedBufferSubData(b->name, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()), data.data());
  s.check_gl("write_buffer");
}

void Queue::write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data, const TextureDataLayout& layout,
                          const Extent3d& size) const {
  auto& s = *device_;
  s.activate();
  if (!dst.texture || !dst.texture->obj_) return s.report(ErrorKind::Validation, "write_texture: no texture");
  const auto& t = *dst.texture->obj_;
  if (!(t.desc.usage & TextureUsage::CopyDst)) {
    return s.report(ErrorKind::Validation, fmt::format("write_texture: \"{}\" lacks CopyDst usage", t.label));
  }
  // An empty region is a quiet success. Leaving here also keeps size.height - 1 below from
  // wrapping at height 0.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  const std::uint32_t bpp = bytes_per_texel(t.desc.format);
  const std::uint32_t level_w = std::max(1u, t.desc.size.width >> dst.mip_level);
  const std::uint32_t level_h = std::max(1u, t.desc.size.height >> dst.mip_level);
  const std::uint64_t row_bytes = std::uint64_t{size.width} * bpp;
  // Each origin is tested before it is subtracted from the level's extent. On a level 100 wide, a
  // 20 wide region at x 90 is refused because only 10 texels remain.
  if (dst.mip_level >= t.desc.mip_level_count || size.depth_or_array_layers != 1 || dst.origin.z != 0 ||
      dst.origin.x > level_w || size.width > level_w - dst.origin.x || dst.origin.y > level_h ||
      size.height > level_h - dst.origin.y) {
    return s.report(ErrorKind::Validation, fmt::format("write_texture: the region lies outside \"{}\"", t.label));
  }
  // The stride must be whole texels because GL takes its row length in texels, not bytes. A
  // rows_per_image of 0 means it was not given.
  if (layout.bytes_per_row < row_bytes || layout.bytes_per_row % bpp ||
      (layout.rows_per_image != 0 && layout.rows_per_image < size.height)) {
    return s.report(ErrorKind::Validation, fmt::format("write_texture: {} bytes per row cannot hold a row of {} bytes",
                                                       layout.bytes_per_row, row_bytes));
  }
  // The last row needs no padding after it: 4x3 RGBA8 with 32 bytes per row takes 32 * 2 + 16 = 80
  // bytes, not 96.
  const std::uint64_t needed = layout.offset + std::uint64_t{layout.bytes_per_row} * (size.height - 1) + row_bytes;
  if (needed > data.size()) {
    return s.report(ErrorKind::Validation,
                    fmt::format("write_texture: {} bytes given, {} needed", data.size(), needed));
  }
  // GL's default alignment of 4 would expect padding after rows such as three R8 texels; with 1,
  // the row length alone sets the stride.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // In texels: 32 bytes per row at 4 bytes each gives 8, even when the region is only 4 wide.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(layout.bytes_per_row / bpp));
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // With an unpack buffer bound, GL would take the data pointer as an offset into that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // GL has read the client memory by the time this returns, so the caller may free it.
  glTextureSubImage2D(t.name, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                      static_cast<GLint>(dst.origin.y), static_cast<GLsizei>(size.width),
                      static_cast<GLsizei>(size.height), detail::pixel_format(t.desc.format),
                      detail::pixel_type(t.desc.format), data.data() + layout.offset);
  // Unpack state belongs to the context, so row length and alignment go back to GL's defaults for
  // other uploads in it.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  s.check_gl("write_texture");
}

}  // namespace quarn::gpu
