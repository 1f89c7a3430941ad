// Drawing the active caption page: plate, lines, and the emphasised word last.
#include <algorithm>
#include <cmath>
#include <limits>

#include "uniform_color.hpp"
#include <quarn/assets/bitmap_cache.hpp>
#include <quarn/render/captions/caption_layer.hpp>
#include <quarn/render/text/title_layer.hpp>

namespace quarn::render {
namespace {

// Draws the caption page active at a given time onto the frame's target. The page is laid out into
// a block of lines, a background plate goes underneath, and each line is then drawn as glyph
// quads. In the line that holds the active word, the quads are split so that the word can take its
// own colour and size and is painted over its neighbours. Layout must come before the atlas
// upload, and the upload before the text draws.
struct EmphasisLook {
  // Empty when the emphasis keeps the style's own fill.
  std::optional<core::Rgba8> color;
  float factor = 1.0f;
};

// An empty result means no word is singled out, which also spares the callers the lookup of the
// active word.
std::optional<EmphasisLook> emphasis_look(const core::Emphasis& e) {
  using E = core::Emphasis;
  if (const auto* c = std::get_if<E::Color>(&e.kind)) return EmphasisLook{c->color, 1.0f};
  if (const auto* s = std::get_if<E::Scale>(&e.kind)) return EmphasisLook{std::nullopt, s->factor};
  if (const auto* cs = std::get_if<E::ColorAndScale>(&e.kind)) return EmphasisLook{cs->color, cs->factor};
  return std::nullopt;
}

// Grows or shrinks the quads about the centre of their union box.
void scale_about_union(std::span<GlyphInstance> quads, float factor) {
  float lo[2] = {quads[0].pos[0], quads[0].pos[1]};
  float hi[2] = {quads[0].pos[0] + quads[0].size[0], quads[0].pos[1] + quads[0].size[1]};
  for (const GlyphInstance& q : quads) {
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], q.pos[a]);
      hi[a] = std::max(hi[a], q.pos[a] + q.size[a]);
    }
  }
  for (GlyphInstance& q : quads) {
    for (int a = 0; a < 2; ++a) {
      const float c = (lo[a] + hi[a]) / 2;
      q.pos[a] = (q.pos[a] - c) * factor + c;
      q.size[a] = q.size[a] * factor;
    }
  }
}

}  // namespace

// The guard for the methods below: once it returns true, pages_ and the page at that time can be
// dereferenced without another check.
bool CaptionLayer::shows_anything_at(core::Time t) const {
  if (pages_ == nullptr || !pages_->enabled) return false;
  const core::CaptionPage* page = core::caption_page_at(*pages_, t);
  return page != nullptr && !page->words.empty();
}

// Asks about the whole track rather than one moment, so it ignores the times of the pages.
bool CaptionLayer::shows_anything() const {
  if (pages_ == nullptr || !pages_->enabled) return false;
  return std::any_of(pages_->pages.begin(), pages_->pages.end(),
                     [](const core::CaptionPage& page) { return !page.words.empty(); });
}

// Runs the same layout as draw but drops the block and the outcome; only what the layout leaves in
// the state passed to it can outlast the call.
void CaptionLayer::prepare(TextRenderer& renderer, core::Time t, std::uint32_t width, std::uint32_t height) const {
  if (!shows_anything_at(t)) return;
  CaptionBlock block;
  (void)lay_out_caption_page(*core::caption_page_at(*pages_, t), pages_->style, renderer, width, height, block,
                             line_layout);
}

CaptionContent CaptionLayer::content_at(core::Time t) const {
  if (!shows_anything_at(t)) return {};
  const core::CaptionPage* page = core::caption_page_at(*pages_, t);
  // The word is reported only if the style emphasises one. Otherwise the content stays the same
  // for the whole page, even as the spoken word moves on.
  return {page, emphasis_look(pages_->style.emphasis) ? page->word_at(t) : std::nullopt};
}

CaptionDrawn CaptionLayer::draw(FrameRenderer& frame, const GpuContext& gpu, OverlayPipeline& overlay,
                                TextRenderer& renderer, core::Time t, std::uint32_t width, std::uint32_t height,
                                bool clear_first) const {
  if (!shows_anything_at(t)) return CaptionDrawn::Nothing;
  const core::CaptionPage& page = *core::caption_page_at(*pages_, t);
  const core::CaptionStyle& style = pages_->style;
  CaptionBlock block;
  // Both early returns come before the clear, so a page that is not laid out leaves the target as
  // it was.
  switch (lay_out_caption_page(page, style, renderer, width, height, block, line_layout)) {
    case CaptionLayout::Empty: return CaptionDrawn::Nothing;
    case CaptionLayout::Stale: return CaptionDrawn::Skipped;
    case CaptionLayout::Laid: break;
  }
  // A zero dimension counts as 1, because positions and sizes are divided by these.
  const float w = float(std::max<std::uint32_t>(width, 1)), h = float(std::max<std::uint32_t>(height, 1));
  const CaptionMetrics m = caption_metrics(style, width, height);
  if (clear_first) frame.clear(gpu);

  if (style.background && style.background->color.a != 0) {
    const core::CaptionBackground& bg = *style.background;
    // Padding is a fraction of the height on both axes, so the border is equally thick all round:
    // 0.02 at height 1080 adds 21.6 pixels per side.
    const float pad = bg.padding_pct * h;
    OverlayUniforms u;
    u.origin[0] = (block.x0 - pad) / w;
    u.origin[1] = (block.y0 - pad) / h;
    u.size[0] = (block.width + 2 * pad) / w;
    u.size[1] = (block.height + 2 * pad) / h;
    // The colour's alpha travels as the opacity, while the tint colours a solid white bitmap.
    u.opacity = bg.color.a / 255.0f;
    u.use_texture_color = 0;
    u.rotation = 0;
    u.target_aspect = w / h;
    set_color(u.tint, bg.color);
    overlay.draw(gpu, frame.target_view, *assets::solid_white_bitmap(renderer.bitmaps()), u);
  }

  TextPipeline& text = overlay.text;
  // Done after the layout, so that glyphs it added to the atlas reach the GPU before any line is
  // drawn.
  text.atlas_bind_group(gpu, renderer.atlas());
  const std::optional<EmphasisLook> look = emphasis_look(style.emphasis);
  const std::optional<std::size_t> active = look ? page.word_at(t) : std::nullopt;

  TextUniforms shared;
  shared.target_aspect = w / h;
  shared.outline_dist = outline_distance(style.outline_px, style.outline_color, m.font_size);
  set_color(shared.fill_color, style.fill);
  set_color(shared.outline_color, style.outline_color);

  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    const CaptionLine& line = block.lines[i];
    const TextRun& r = line.run;
    TextUniforms u = shared;
    // Centres each line in the block: a 400 pixel line in a 600 pixel block starts 100 pixels in.
    u.origin[0] = (block.x0 + (block.width - r.width) / 2) / w;
    u.origin[1] = (block.y0 + float(i) * block.line_height) / h;
    u.size[0] = r.width / w;
    u.size[1] = r.height / h;
    std::vector<GlyphInstance> quads = box_local_instances(r.instances, r.width, r.height);
    const std::size_t words = line.text.spans.size();
    // The first comparison must come before the subtraction, which is unsigned and would wrap for
    // a word on an earlier line.
    if (active && *active >= line.first_word && *active - line.first_word < words) {
      const auto [s, e] = line.text.spans[*active - line.first_word];
      // Turns a character index into a quad index, since characters such as spaces may have no
      // quad. This relies on char_indices being in ascending order. With indices {0, 1, 3, 4} and
      // a word spanning 3 to 5, from is 2 and to is 4.
      const auto below = [&](std::size_t limit) {
        return std::size_t(std::lower_bound(r.char_indices.begin(), r.char_indices.end(), limit) -
                           r.char_indices.begin());
      };
      const std::size_t from = below(s), to = below(e);
      // A word without quads falls through, and the line is drawn whole.
      if (to > from) {
        std::vector<GlyphInstance> rest(quads.begin(), quads.begin() + std::ptrdiff_t(from));
        rest.insert(rest.end(), quads.begin() + std::ptrdiff_t(to), quads.end());
        // The rest goes first so that an enlarged word covers its neighbours instead of being
        // covered.
        text.draw(gpu, frame.target_view, u, rest);
        std::vector<GlyphInstance> word(quads.begin() + std::ptrdiff_t(from), quads.begin() + std::ptrdiff_t(to));
        // A factor of 1 skips the scaling, which leaves the coordinates free of rounding.
        if (std::fabs(look->factor - 1.0f) >= std::numeric_limits<float>::epsilon())
          scale_about_union(word, look->factor);
        TextUniforms emphasised = u;
        if (look->color) set_color(emphasised.fill_color, *look->color);
        text.draw(gpu, frame.target_view, emphasised, word);
        continue;
      }
    }
    text.draw(gpu, frame.target_view, u, quads);
  }
  return CaptionDrawn::Drawn;
}

}  // namespace quarn::render
