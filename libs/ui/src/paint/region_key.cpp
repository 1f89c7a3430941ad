/*
 * Finds a marked region in finished draw data and builds a byte key of what determines its pixels,
 * so equal keys can stand for an equal picture. The key takes in the target, the region's own
 * commands, indices and vertices, and the triangles beneath it that may touch its box. Boxes are
 * in framebuffer pixels with rows counted from the bottom, as OpenGL scissors are. Whenever the
 * draw data cannot settle the picture, find_region gives no result.
 */
#include "quarn/ui/paint/region_key.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "quarn/ui/paint/texture_upload.hpp"

namespace quarn::ui {

namespace {

// The framebuffer as the OpenGL 3 back end maps the draw data onto it.
struct Target {
  ImVec2 offset;
  ImVec2 scale;
  int width = 0, height = 0;
};

Target target_of(const ImDrawData& data) {
  const PixelBox fb = framebuffer_box(data);
  return {data.DisplayPos, data.FramebufferScale, fb.width, fb.height};
}

// Appends raw bytes to a vector it does not own. The constructor clears the old contents but keeps
// the capacity, so a reused buffer need not grow again.
class KeyWriter {
 public:
  explicit KeyWriter(std::vector<std::byte>& out) : out_(out) { out_.clear(); }
  template <class T>
  void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    put_bytes(&value, sizeof(T));
  }
  // Appended without resize's zero fill: a region's vertices run to megabytes.
  void put_bytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::byte*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
  }
  void put_box(const PixelBox& b) {
    put(b.x);
    put(b.y);
    put(b.width);
    put(b.height);
  }

 private:
  std::vector<std::byte>& out_;
};

bool is_marker(const ImDrawCmd& cmd) { return cmd.UserCallback == &region_marker; }

// Every triangle of `cmd` that may touch `box`, with the part of its scissor in the
// box; false when one of them is textured by something other than the font atlas,
// whose pixels the draw data does not tell.
bool put_beneath(KeyWriter& key, const ImDrawData& data, const ImDrawList& list, const ImDrawCmd& cmd, const Target& t,
                 const PixelBox& box, ImTextureID font_atlas) {
  const std::optional<PixelBox> scissor = backend_scissor(data, cmd);
  // A command that draws nothing in the box adds nothing and does not count as a failure.
  if (!scissor) return true;
  const PixelBox clipped = box_intersection(*scissor, box);
  if (clipped.empty()) return true;
  // A pixel is touched when its centre is covered; a box one pixel wider on each side
  // keeps the test on the safe side of rounding.
  const float left = static_cast<float>(clipped.x - 1), right = static_cast<float>(clipped.x + clipped.width + 1);
  const float bottom = static_cast<float>(clipped.y - 1), top = static_cast<float>(clipped.y + clipped.height + 1);
  const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
  const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
  // The scissor and texture are written only once a triangle qualifies, so commands that miss the
  // box leave the key unchanged.
  bool header = false;
  for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
    const ImDrawVert* v[3] = {&vtx[idx[i]], &vtx[idx[i + 1]], &vtx[idx[i + 2]]};
    float x0 = v[0]->pos.x, x1 = x0, y0 = v[0]->pos.y, y1 = y0;
    for (const ImDrawVert* p : v) {
      x0 = std::min(x0, p->pos.x);
      x1 = std::max(x1, p->pos.x);
      y0 = std::min(y0, p->pos.y);
      y1 = std::max(y1, p->pos.y);
    }
    const float fx0 = (x0 - t.offset.x) * t.scale.x, fx1 = (x1 - t.offset.x) * t.scale.x;
    // Rows from the bottom: the top of the triangle on screen is its highest row.
    const float fy1 = static_cast<float>(t.height) - (y0 - t.offset.y) * t.scale.y;
    const float fy0 = static_cast<float>(t.height) - (y1 - t.offset.y) * t.scale.y;
    // Compares bounding boxes, so a slanted triangle may be kept without touching the box. That
    // can change the key needlessly but does not miss a triangle.
    if (fx1 < left || fx0 > right || fy1 < bottom || fy0 > top) continue;
    // Tested only after the overlap, so a foreign texture elsewhere on the screen does not rule
    // the region out.
    if (cmd.GetTexID() != font_atlas) return false;
    if (!header) {
      key.put_box(clipped);
      key.put(cmd.GetTexID());
      header = true;
    }
    // Vertices are written out in drawing order instead of their indices, so a mere shift of their
    // place in the buffers leaves these bytes alone.
    for (const ImDrawVert* p : v) key.put(*p);
  }
  return true;
}

}  // namespace

// True for callbacks whose effect on the picture is unknown; region markers and ImGui's render
// state reset are the known ones.
bool foreign_callback(const ImDrawCmd& cmd) noexcept {
  return cmd.UserCallback != nullptr && !is_marker(cmd) && cmd.UserCallback != ImDrawCallback_ResetRenderState;
}

PixelBox box_intersection(const PixelBox& a, const PixelBox& b) noexcept {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Sizes stop at 0: x ranges 0 to 10 and 20 to 30 give x0 = 20, x1 = 10 and width 0, which counts
  // as empty.
  return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

PixelBox box_union(const PixelBox& a, const PixelBox& b) noexcept {
  // An empty box is ignored, so its position cannot stretch the result.
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelBox framebuffer_box(const ImDrawData& data) noexcept {
  return {0, 0, static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x),
          static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y)};
}

// Follows the rounding of the OpenGL 3 back end, which truncates the origin and the size
// separately. At scale 1 and height 1080, a clip from (10, 20) to (110, 70) gives x 10, y 1010,
// width 100 and height 50. Clips without area give none; the box may still reach off the screen.
std::optional<PixelBox> backend_scissor(const ImDrawData& data, const ImDrawCmd& cmd) noexcept {
  const ImVec2 o = data.DisplayPos, s = data.FramebufferScale;
  const ImVec2 lo((cmd.ClipRect.x - o.x) * s.x, (cmd.ClipRect.y - o.y) * s.y);
  const ImVec2 hi((cmd.ClipRect.z - o.x) * s.x, (cmd.ClipRect.w - o.y) * s.y);
  if (hi.x <= lo.x || hi.y <= lo.y) return std::nullopt;
  const auto fb_height = static_cast<float>(framebuffer_box(data).height);
  return PixelBox{static_cast<int>(lo.x), static_cast<int>(fb_height - hi.y), static_cast<int>(hi.x - lo.x),
                  static_cast<int>(hi.y - lo.y)};
}

// The mark must come from the same frame as the draw data, since its offsets and list pointer are
// only meaningful there. The buffer in reuse is taken over for the key, and is lost if a later
// check fails.
std::optional<RegionFrame> find_region(const ImDrawData& data, const RegionMark& mark, const RegionContext& context,
                                       std::vector<std::byte> reuse) {
  RegionFrame frame;
  frame.list = -1;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    if (data.CmdLists[n] == mark.list) frame.list = n;
  }
  if (frame.list < 0) return std::nullopt;
  const ImDrawList& list = *data.CmdLists[frame.list];
  frame.begin_cmd = frame.end_cmd = -1;
  for (int c = 0; c < list.CmdBuffer.Size; ++c) {
    const ImDrawCmd& cmd = list.CmdBuffer[c];
    if (!is_marker(cmd) || region_marker_id(cmd) != mark.id) continue;
    // The first marker with the id is the begin and the second is the end; later ones are not
    // looked at.
    if (frame.begin_cmd < 0) {
      frame.begin_cmd = c;
    } else {
      frame.end_cmd = c;
      break;
    }
  }
  if (frame.end_cmd < 0) return std::nullopt;

  const Target t = target_of(data);
  const PixelBox screen{0, 0, t.width, t.height};
  for (int c = frame.begin_cmd + 1; c < frame.end_cmd; ++c) {
    const ImDrawCmd& cmd = list.CmdBuffer[c];
    // Any callback inside rules the region out, including the markers of a nested region, so only
    // innermost regions pass.
    if (cmd.UserCallback != nullptr) return std::nullopt;
    if (cmd.ElemCount == 0) continue;
    if (const auto s = backend_scissor(data, cmd)) frame.box = box_union(frame.box, box_intersection(*s, screen));
  }
  // Regions wholly off the screen or clipped away end here.
  if (frame.box.empty()) return std::nullopt;

  frame.key = std::move(reuse);
  KeyWriter key(frame.key);
  key.put(t.width);
  key.put(t.height);
  key.put(data.DisplayPos);
  key.put(data.DisplaySize);
  key.put(data.FramebufferScale);
  key.put(context.clear);
  key.put(context.font_atlas);
  key.put_box(frame.box);
  // The commands with their offsets from the region's first index and vertex, then
  // the region's indices and vertices as they are: together they fix every triangle.
  for (int c = frame.begin_cmd + 1; c < frame.end_cmd; ++c) {
    const ImDrawCmd& cmd = list.CmdBuffer[c];
    if (cmd.ElemCount == 0) continue;
    const auto first = static_cast<std::int64_t>(cmd.IdxOffset);
    // Commands must lie within the marked indices, since only those are copied into the key below.
    // The sum is in 64 bits so it cannot overflow.
    if (first < mark.idx_begin || first + cmd.ElemCount > mark.idx_end) return std::nullopt;
    key.put(cmd.ClipRect);
    key.put(cmd.GetTexID());
    // Stored beside the id, so the key also changes when the generation does while the id stays
    // the same.
    key.put(texture_generation(cmd.GetTexID()));
    key.put(cmd.ElemCount);
    // Relative, so a region moved along the buffer keeps this value: offset 606 with begin 600
    // gives 6, as does 906 with 900.
    key.put(first - mark.idx_begin);
    // Signed because it is often negative: with vertex offset 0 and begin 400 it is -400, and
    // index 405 then means the region's vertex 5.
    key.put(static_cast<std::int64_t>(cmd.VtxOffset) - mark.vtx_begin);
  }
  // Checked before the copies below, which read straight from the buffers with these ranges.
  if (mark.idx_begin < 0 || mark.idx_end > list.IdxBuffer.Size || mark.vtx_begin < 0 ||
      mark.vtx_end > list.VtxBuffer.Size || mark.idx_begin > mark.idx_end || mark.vtx_begin > mark.vtx_end) {
    return std::nullopt;
  }
  key.put_bytes(list.IdxBuffer.Data + mark.idx_begin,
                static_cast<std::size_t>(mark.idx_end - mark.idx_begin) * sizeof(ImDrawIdx));
  key.put_bytes(list.VtxBuffer.Data + mark.vtx_begin,
                static_cast<std::size_t>(mark.vtx_end - mark.vtx_begin) * sizeof(ImDrawVert));
  // The lists before, then this one's commands before the region.
  for (int n = 0; n <= frame.list; ++n) {
    const ImDrawList& before = *data.CmdLists[n];
    const int stop = n == frame.list ? frame.begin_cmd : before.CmdBuffer.Size;
    for (int c = 0; c < stop; ++c) {
      const ImDrawCmd& cmd = before.CmdBuffer[c];
      // Such a callback may have drawn anything or changed the render state, so what lies beneath
      // is unknown.
      if (foreign_callback(cmd)) return std::nullopt;
      if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
      if (!put_beneath(key, data, before, cmd, t, frame.box, context.font_atlas)) return std::nullopt;
    }
  }
  return frame;
}

}  // namespace quarn::ui
