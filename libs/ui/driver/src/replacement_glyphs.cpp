#include <algorithm>
#include <array>
#include <vector>

#include <imgui.h>

#include "quarn/ui/driver/driver.hpp"

namespace quarn::ui::driver {

namespace {

// Whether the quad that starts at `a` (its top-left corner, `b` the top-right one)
// shows part of glyph `g`: a glyph cut by a clip rectangle keeps texture corners
// inside the glyph's own, which no other glyph's overlap. Half a texel of slack for
// the rounding of a cut.
bool shows(const ImDrawVert& a, const ImDrawVert& b, const ImFontGlyph& g, ImVec2 slack) {
  const auto in = [&](ImVec2 uv) {
    return uv.x >= g.U0 - slack.x && uv.x <= g.U1 + slack.x && uv.y >= g.V0 - slack.y && uv.y <= g.V1 + slack.y;
  };
  return a.uv.y == b.uv.y && a.uv.x < b.uv.x && in(a.uv) && in(b.uv);
}

}  // namespace

std::vector<std::array<float, 4>> replacement_glyphs(const ImDrawData& data, const ImFontAtlas& atlas) {
  std::vector<const ImFontGlyph*> replacements;
  for (const ImFont* font : atlas.Fonts)
    if (font->FallbackGlyph != nullptr) replacements.push_back(font->FallbackGlyph);
  const ImVec2 slack(atlas.TexUvScale.x * 0.5f, atlas.TexUvScale.y * 0.5f);
  std::vector<std::array<float, 4>> found;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    // Only what was drawn from the atlas: a picture's corners may fall anywhere.
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.GetTexID() != atlas.TexID || cmd.ElemCount == 0) continue;
      const auto indices = list.IdxBuffer.Data + cmd.IdxOffset;
      const auto [low, high] = std::minmax_element(indices, indices + cmd.ElemCount);
      const int first = static_cast<int>(cmd.VtxOffset + *low), last = static_cast<int>(cmd.VtxOffset + *high);
      for (int v = first; v + 3 <= last; ++v) {
        const ImDrawVert& a = list.VtxBuffer[v];
        const ImDrawVert& b = list.VtxBuffer[v + 1];
        if (std::none_of(replacements.begin(), replacements.end(),
                         [&](const ImFontGlyph* g) { return shows(a, b, *g, slack); }))
          continue;
        const ImDrawVert& c = list.VtxBuffer[v + 2];
        found.push_back({a.pos.x, a.pos.y, c.pos.x, c.pos.y});
        v += 3;
      }
    }
  }
  return found;
}

}  // namespace quarn::ui::driver
