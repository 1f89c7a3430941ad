#include "quarn/ui/shell/region_cache.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include <GL/gl.h>
#include <GL/glext.h>

#include "quarn/log/log.hpp"

namespace quarn::ui {

namespace {

constexpr std::string_view kTarget = "quarn_ui::region_cache";

// The vector's own == compares std::byte one at a time; keys run to megabytes.
bool same_bytes(const std::vector<std::byte>& a, const std::vector<std::byte>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

struct RegionCache::Entry {
  GLuint texture = 0;
  GLuint framebuffer = 0;
  int width = 0, height = 0;  // of the texture
  PixelBox box;
  std::vector<std::byte> key;  // the region's last frame
  bool valid = false;          // the copy holds the pixels of `key`
  bool failed = false;         // a copy went wrong: the cache stops
  bool blend = false;          // blending as it was before the copy was drawn
  bool seen = false;           // marked in the frame being prepared
  bool from_copy = false;      // the last frame drew the region from the copy

  void release() {
    if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    if (texture != 0) glDeleteTextures(1, &texture);
    framebuffer = texture = 0;
    width = height = 0;
    valid = false;
  }

  bool storage() {
    if (framebuffer != 0 && width == box.width && height == box.height) return true;
    release();
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, box.width, box.height);
    // Drawn texel for pixel: the quad's texel centres land on the pixel centres.
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    if (glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      release();
      return false;
    }
    width = box.width;
    height = box.height;
    return true;
  }
};

namespace {

GLuint bound_draw_framebuffer() {
  GLint fb = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
  return static_cast<GLuint>(fb);
}

void fail(RegionCache::Entry& e, std::string_view what) {
  log::warn(kTarget, "Drawing regions from copies stops: {}", what);
  e.valid = false;
  e.failed = true;
}

// After the region's commands: their pixels, with what lay beneath, into the copy. A
// blit obeys the scissor test, which the back end leaves on between its draws; the
// named framebuffer calls change no binding.
void copy_out(const ImDrawList* /*list*/, const ImDrawCmd* cmd) {
  auto& e = *static_cast<RegionCache::Entry*>(cmd->UserCallbackData);
  if (!e.storage()) return fail(e, "no framebuffer for a copy");
  while (glGetError() != GL_NO_ERROR) {
  }
  const GLuint target = bound_draw_framebuffer();
  const PixelBox b = e.box;
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBlitNamedFramebuffer(target, e.framebuffer, b.x, b.y, b.x + b.width, b.y + b.height, 0, 0, b.width, b.height,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
  e.valid = glGetError() == GL_NO_ERROR;
  if (scissor) glEnable(GL_SCISSOR_TEST);
  if (!e.valid) fail(e, "the framebuffer did not copy");
}

// The copy goes back as a textured quad in the back end's own pipeline, not a blit: a
// blit into the framebuffer being drawn makes a software rasteriser finish everything
// before it first. Unblended, the quad's pixels are the copy's texels exactly.
void blend_off(const ImDrawList* /*list*/, const ImDrawCmd* cmd) {
  auto& e = *static_cast<RegionCache::Entry*>(cmd->UserCallbackData);
  e.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  glDisable(GL_BLEND);
}

void blend_back(const ImDrawList* /*list*/, const ImDrawCmd* cmd) {
  const auto& e = *static_cast<const RegionCache::Entry*>(cmd->UserCallbackData);
  if (e.blend) glEnable(GL_BLEND);
}

// Replaces the region's commands, between its two marks, by the copy's quad.
void draw_copy_instead(ImDrawData& data, ImDrawList& list, const RegionFrame& frame, RegionCache::Entry& e) {
  const float fb_height = static_cast<float>(static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y));
  const PixelBox b = e.box;
  const ImVec2 s = data.FramebufferScale, o = data.DisplayPos;
  const ImVec2 lo(static_cast<float>(b.x) / s.x + o.x, (fb_height - static_cast<float>(b.y + b.height)) / s.y + o.y);
  const ImVec2 hi(static_cast<float>(b.x + b.width) / s.x + o.x, (fb_height - static_cast<float>(b.y)) / s.y + o.y);

  ImDrawCmd& quad = list.CmdBuffer[frame.begin_cmd + 1];
  quad = ImDrawCmd();
  // The quad bounds its pixels; a scissor of the whole display cannot round them away.
  quad.ClipRect = ImVec4(o.x, o.y, o.x + data.DisplaySize.x, o.y + data.DisplaySize.y);
  quad.TextureId = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(e.texture));
  quad.VtxOffset = static_cast<unsigned>(list.VtxBuffer.Size);
  quad.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
  quad.ElemCount = 6;
  // The copy's rows run from the bottom, as the framebuffer's do.
  const ImU32 white = IM_COL32_WHITE;
  list.VtxBuffer.push_back(ImDrawVert{lo, ImVec2(0.0f, 1.0f), white});
  list.VtxBuffer.push_back(ImDrawVert{ImVec2(hi.x, lo.y), ImVec2(1.0f, 1.0f), white});
  list.VtxBuffer.push_back(ImDrawVert{hi, ImVec2(1.0f, 0.0f), white});
  list.VtxBuffer.push_back(ImDrawVert{ImVec2(lo.x, hi.y), ImVec2(0.0f, 0.0f), white});
  for (const ImDrawIdx i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(i);
  data.TotalVtxCount += 4;
  data.TotalIdxCount += 6;

  ImDrawCmd& begin = list.CmdBuffer[frame.begin_cmd];
  begin.UserCallback = &blend_off;
  begin.UserCallbackData = &e;
  ImDrawCmd& end = list.CmdBuffer[frame.end_cmd];
  end.UserCallback = &blend_back;
  end.UserCallbackData = &e;
  list.CmdBuffer.erase(list.CmdBuffer.begin() + frame.begin_cmd + 2, list.CmdBuffer.begin() + frame.end_cmd);
}

}  // namespace

RegionCache::RegionCache() { set_cached_regions_enabled(true); }

RegionCache::~RegionCache() {
  set_cached_regions_enabled(false);
  for (auto& [id, e] : entries_) e->release();
}

bool RegionCache::target_copies_exactly() {
  const GLuint target = bound_draw_framebuffer();
  if (checked_target_ == static_cast<int>(target)) return true;
  // Eight bits a channel and one sample a pixel go to the copy's RGBA8 and back
  // unchanged; a multisampled framebuffer cannot be copied from pixel for pixel.
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  const GLenum attachment = target == 0 ? GL_BACK_LEFT : GL_COLOR_ATTACHMENT0;
  bool exact = samples == 0;
  for (const GLenum size : {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                            GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE}) {
    GLint bits = 0;
    glGetNamedFramebufferAttachmentParameteriv(target, attachment, size, &bits);
    exact = exact && bits <= 8;
  }
  exact = exact && glGetError() == GL_NO_ERROR;
  if (!exact) {
    log::warn(kTarget, "Drawing regions from copies is off: the framebuffer does not copy exactly");
    return false;
  }
  checked_target_ = static_cast<int>(target);
  return true;
}

void RegionCache::pass() {
  (void)take_region_marks();
  for (auto& [id, e] : entries_) {
    e->key.clear();
    e->valid = false;
    e->from_copy = false;
  }
}

RegionCacheFrame RegionCache::prepare(ImDrawData& data, ImVec4 clear) {
  RegionCacheFrame result;
  const std::vector<RegionMark> marks = take_region_marks();
  for (const auto& [id, e] : entries_) broken_ = broken_ || e->failed;
  if (!broken_ && !marks.empty() && !target_copies_exactly()) broken_ = true;
  if (broken_) {
    set_cached_regions_enabled(false);
    for (auto& [id, e] : entries_) e->release();
    entries_.clear();
    return result;
  }
  if (!data.Valid) return result;
  const RegionContext context{clear, ImGui::GetIO().Fonts->TexID};
  struct Found {
    Entry* entry;
    RegionFrame frame;
  };
  std::vector<Found> found;
  for (auto& [id, e] : entries_) e->seen = false;
  // Every key is read before any list is edited: a region's key holds what lies
  // beneath it, which may be another region.
  for (const RegionMark& mark : marks) {
    auto& slot = entries_[mark.id];
    if (!slot) slot = std::make_unique<Entry>();
    Entry& e = *slot;
    if (e.seen) continue;  // one region to an id
    e.seen = true;
    auto frame = find_region(data, mark, context, std::move(spare_key_));
    if (!frame) {
      e.key.clear();
      e.valid = false;
      e.from_copy = false;
      continue;
    }
    found.push_back({&e, std::move(*frame)});
  }
  std::erase_if(entries_, [](auto& item) {
    if (item.second->seen) return false;
    item.second->release();
    return true;
  });

  // From the last command back, so that taking one region's commands out leaves the
  // places found for the others in the same list as they were.
  std::ranges::sort(found, [](const Found& a, const Found& b) {
    return std::pair(a.frame.list, a.frame.begin_cmd) > std::pair(b.frame.list, b.frame.begin_cmd);
  });
  for (Found& f : found) {
    Entry& e = *f.entry;
    ImDrawList& list = *data.CmdLists[f.frame.list];
    const bool same = e.box == f.frame.box && same_bytes(e.key, f.frame.key);
    if (same && e.valid) {
      draw_copy_instead(data, list, f.frame, e);
      spare_key_ = std::move(f.frame.key);
      e.from_copy = true;
      ++result.drawn_from_copy;
      continue;
    }
    // A region is copied once it stayed the same for a frame, or at once when it was
    // steady before this change (a click in a still timeline): one that changes every
    // frame, as while scrolling, is never copied in vain.
    const bool copy = same || e.from_copy;
    if (!same) {
      e.box = f.frame.box;
      spare_key_ = std::move(e.key);
      e.key = std::move(f.frame.key);
    } else {
      spare_key_ = std::move(f.frame.key);
    }
    e.valid = false;
    e.from_copy = false;
    if (copy) {
      ImDrawCmd& end = list.CmdBuffer[f.frame.end_cmd];
      end.UserCallback = &copy_out;
      end.UserCallbackData = &e;
      ++result.copied;
      result.copied_box = box_union(result.copied_box, e.box);
    }
  }
  return result;
}

}  // namespace quarn::ui
