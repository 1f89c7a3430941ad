/*
 * Finds which parts of a frame differ from the one before, and narrows draw data to one of them.
 * FrameDamage::next folds triangles into a hash for each tile they may touch, compares the hashes
 * with those kept from the last call, and has changed_tile_boxes turn the differing tiles into
 * boxes. clip_draw_data then rewrites the commands' scissors. It must come after next() on the
 * same data, because the scissor is part of what is hashed.
 */
#include "quarn/ui/shell/frame_damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "quarn/ui/paint/texture_upload.hpp"
#include "quarn/ui/shell/damage_boxes.hpp"

namespace quarn::ui {

namespace {

// A 64-bit finaliser: one changed bit of the input changes half the output's.
constexpr std::uint64_t scramble(std::uint64_t k) noexcept {
  // Shifts by 33 with xor and odd multipliers can all be undone, so two different inputs never
  // give the same output.
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

// Order matters: the same triangles drawn in another order blend to other pixels.
constexpr std::uint64_t follow(std::uint64_t h, std::uint64_t v) noexcept {
  // scramble(0) is 0, so the constant keeps a zero hash followed by a zero value from staying
  // zero.
  return scramble(h + 0x9e3779b97f4a7c15ULL + v);
}

template <class T>
std::uint64_t word_of(const T& value) noexcept {
  static_assert(sizeof(T) <= 8);
  std::uint64_t w = 0;
  // Takes bits, not values: 0.0 and -0.0 differ, and a type shorter than eight bytes leaves the
  // rest zero.
  std::memcpy(&w, &value, sizeof(T));
  return w;
}

std::uint64_t vertex_hash(std::uint64_t h, const ImDrawVert& v) noexcept {
  h = follow(h, word_of(v.pos));
  h = follow(h, word_of(v.uv));
  return follow(h, word_of(v.col));
}

std::uint64_t box_hash(std::uint64_t h, const PixelBox& b) noexcept {
  // Through uint32 first, or a negative y would sign-extend over x's half of the word.
  h = follow(h, (std::uint64_t(std::uint32_t(b.x)) << 32) | std::uint32_t(b.y));
  return follow(h, (std::uint64_t(std::uint32_t(b.width)) << 32) | std::uint32_t(b.height));
}

}  // namespace

std::vector<PixelBox> FrameDamage::next(const ImDrawData& data, const RegionContext& context) {
  const PixelBox fb = framebuffer_box(data);
  if (fb.empty() || !data.Valid) {
    // Nothing was hashed, so the next frame has no base to compare with and comes back whole.
    known_ = false;
    return {fb};
  }
  std::uint64_t frame = box_hash(0, fb);
  for (const float f :
       {data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x, data.DisplaySize.y, data.FramebufferScale.x,
        data.FramebufferScale.y, context.clear.x, context.clear.y, context.clear.z, context.clear.w})
    frame = follow(frame, word_of(f));
  frame = follow(frame, word_of(context.font_atlas));

  // Rounded up, so a partial tile at the edge counts: a width of 2 * kTile + 1 gives 3 columns.
  const int columns = (fb.width + kTile - 1) / kTile, rows = (fb.height + kTile - 1) / kTile;
  const std::size_t count = std::size_t(columns) * std::size_t(rows);
  // The last frame's hashes must move aside before this frame's are cleared; swapping also reuses
  // the storage.
  std::swap(tiles_, last_tiles_);
  tiles_.assign(count, 0);
  unknown_.assign(count, false);
  bool readable = true;

  const ImVec2 o = data.DisplayPos, s = data.FramebufferScale;
  for (int n = 0; n < data.CmdListsCount && readable; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // One such callback makes the frame unreadable: it is returned whole, and so is the next
      // one, since known_ takes the same value.
      if (foreign_callback(cmd)) {
        readable = false;
        break;
      }
      if (cmd.UserCallback != nullptr) continue;
      if (cmd.ElemCount == 0) continue;
      const std::optional<PixelBox> scissor = backend_scissor(data, cmd);
      if (!scissor) continue;
      const PixelBox clip = box_intersection(*scissor, fb);
      if (clip.empty()) continue;
      const ImTextureID texture = cmd.GetTexID();
      const std::uint64_t generation = texture_generation(texture);
      // Without a generation the texture's contents may change unseen, so tiles it touches count
      // as changed even with equal hashes.
      const bool told = texture == context.font_atlas || generation != 0;
      const std::uint64_t seed = box_hash(follow(word_of(texture), generation), clip);
      // The scissor in rows from the top, as the vertices count them.
      const int clip_top = fb.height - (clip.y + clip.height);
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert* v[3] = {&vtx[idx[i]], &vtx[idx[i + 1]], &vtx[idx[i + 2]]};
        float x0 = v[0]->pos.x, x1 = x0, y0 = v[0]->pos.y, y1 = y0;
        std::uint64_t h = seed;
        for (const ImDrawVert* p : v) {
          x0 = std::min(x0, p->pos.x);
          x1 = std::max(x1, p->pos.x);
          y0 = std::min(y0, p->pos.y);
          y1 = std::max(y1, p->pos.y);
          h = vertex_hash(h, *p);
        }
        // A pixel is drawn when its centre is covered; one pixel more on each side
        // keeps the box on the safe side of rounding. A position that is not a number
        // may cover anything in the scissor.
        int left = clip.x, right = clip.x + clip.width, top = clip_top, bottom = clip_top + clip.height;
        const float fx0 = (x0 - o.x) * s.x, fx1 = (x1 - o.x) * s.x, fy0 = (y0 - o.y) * s.y, fy1 = (y1 - o.y) * s.y;
        if (std::isfinite(fx0) && std::isfinite(fx1) && std::isfinite(fy0) && std::isfinite(fy1)) {
          if (fx1 < float(left) - 1 || fx0 > float(right) + 1 || fy1 < float(top) - 1 || fy0 > float(bottom) + 1)
            continue;
          left = std::max(left, int(std::floor(fx0)) - 1);
          right = std::min(right, int(std::ceil(fx1)) + 1);
          top = std::max(top, int(std::floor(fy0)) - 1);
          bottom = std::min(bottom, int(std::ceil(fy1)) + 1);
          if (right <= left || bottom <= top) continue;
        }
        // right and bottom are exclusive, hence the - 1: a box ending exactly on a tile border
        // does not reach into the next tile.
        const int c0 = left / kTile, c1 = (right - 1) / kTile, r0 = top / kTile, r1 = (bottom - 1) / kTile;
        for (int r = r0; r <= r1; ++r) {
          for (int c = c0; c <= c1; ++c) {
            const std::size_t t = std::size_t(r) * std::size_t(columns) + std::size_t(c);
            // Folded in draw order; a tile nothing touches keeps 0, so a shape that goes away
            // changes the hash as well.
            tiles_[t] = follow(tiles_[t], h);
            if (!told) unknown_[t] = true;
          }
        }
      }
    }
  }

  const bool comparable = known_ && readable && frame == frame_hash_ && columns == columns_ && rows == rows_;
  known_ = readable;
  frame_hash_ = frame;
  columns_ = columns;
  rows_ = rows;
  if (!comparable) return {fb};

  std::vector<bool> changed(count);
  for (std::size_t t = 0; t < count; ++t) changed[t] = tiles_[t] != last_tiles_[t] || unknown_[t];
  // With no changed tile this is an empty list, unlike the whole-frame answers above.
  return changed_tile_boxes(changed, TileGrid{columns, rows, kTile, fb}, kMostBoxes, kBoxSlack);
}

bool clip_draw_data(ImDrawData& data, const PixelBox& box) {
  const ImVec2 o = data.DisplayPos;
  // Only at scale 1 and a whole-number origin can the rectangles below be whole numbers; otherwise
  // false comes back with the draw data untouched.
  if (data.FramebufferScale.x != 1.0f || data.FramebufferScale.y != 1.0f || o.x != std::floor(o.x) ||
      o.y != std::floor(o.y))
    return false;
  const auto fb_height = static_cast<float>(framebuffer_box(data).height);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    for (ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      const std::optional<PixelBox> scissor = backend_scissor(data, cmd);
      if (!scissor) continue;
      const PixelBox b = box_intersection(*scissor, box);
      if (b.empty()) {
        cmd.ClipRect = ImVec4(o.x, o.y, o.x, o.y);  // skipped by the back end
        continue;
      }
      // Whole numbers, so that the back end's truncations give exactly this scissor.
      cmd.ClipRect = ImVec4(float(b.x) + o.x, fb_height - float(b.y + b.height) + o.y, float(b.x + b.width) + o.x,
                            fb_height - float(b.y) + o.y);
    }
  }
  return true;
}

}  // namespace quarn::ui
