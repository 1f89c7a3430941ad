// One line of text into glyph quads: characters map one to one to glyphs, legacy
// kerning only, and a reset under the layout starts it over once.
#include <cmath>

#include "quarn/render/text/text_atlas.hpp"

namespace quarn::render::text {

namespace {

// The next scalar value of UTF-8 text; a malformed sequence is one U+FFFD.
char32_t next_scalar(std::string_view s, std::size_t& i) {
  // The caller must make sure that i is inside the text; each path below moves it forward by at
  // least one byte.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The number of continuation bytes. 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and
  // up lie beyond Unicode's range.
  const int n = b0 >= 0xC2 && b0 < 0xE0 ? 1 : b0 >= 0xE0 && b0 < 0xF0 ? 2 : b0 >= 0xF0 && b0 < 0xF5 ? 3 : -1;
  // A sequence needs n + 1 bytes, hence <=. Only the lead byte is consumed, and the rest is
  // decoded afresh.
  if (n < 0 || s.size() - i <= std::size_t(n)) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
  char32_t c = b0 & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + std::size_t(k)]);
    if ((b & 0xC0) != 0x80) {
      // The offending byte stays unread, because it may start the next character.
      i += std::size_t(k);
      return 0xFFFD;
    }
    c = c << 6 | (b & 0x3F);
  }
  const bool overlong = (n == 2 && c < 0x800) || (n == 3 && c < 0x10000);
  i += std::size_t(n) + 1;
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::optional<TextRun> TextAtlas::ensure_glyphs(std::string_view text, float size, AtlasFace& face,
                                                const assets::FontRef& font) {
  const float s = std::isfinite(size) && size > 0 ? size : 48.0f;
  const float scale = s / float(face.units_per_em());
  const float ascent = face.ascender() != 0 ? float(face.ascender()) * scale : 0.8f * s;
  const float descent = face.descender() != 0 ? float(face.descender()) * scale : -0.2f * s;
  const bool kerned = face.has_kerning();
  for (int attempt = 0; attempt < 2; ++attempt) {
    ++run_tick_;
    const std::uint64_t generation = generation_;
    TextRun run;
    float pen = 0;
    std::optional<std::uint16_t> previous;
    std::uint32_t index = 0;
    bool restarted = false;
    // The index counts decoded characters, skipped ones included, so that char_indices match the
    // text: a tab between A and B gives 0 and 2.
    for (std::size_t i = 0; i < text.size(); ++index) {
      const char32_t c = next_scalar(text, i);
      if (is_control(c)) continue;
      const auto glyph = face.glyph_index(c);
      if (!glyph) continue;
      // Skipped characters leave previous alone, so the glyphs on either side of them are still
      // kerned.
      if (previous && kerned)
        if (auto k = face.kerning(*previous, *glyph)) pen += float(*k) * scale;
      if (c == U' ') {
        pen += float(face.advance(*glyph).value_or(0)) * scale;
      } else {
        const auto g = rasterize_glyph(face, font, c);
        // Rasterizing can reset the atlas, and the quads gathered so far would then hold texture
        // coordinates into content that is gone. The run is dropped and laid out again; a second
        // reset gives no result.
        if (generation_ != generation) {
          restarted = true;
          break;
        }
        if (g) {
          GlyphInstance q;
          q.pos[0] = pen + s * g->plane[0];
          // Plane bounds are in ems with y up from the baseline, while quads have y down from the
          // line's top. At size 50 with ascent 40, a glyph top of 0.7 lands at 40 - 35 = 5.
          q.pos[1] = ascent - s * g->plane[3];
          q.size[0] = s * (g->plane[2] - g->plane[0]);
          q.size[1] = s * (g->plane[3] - g->plane[1]);
          q.uv_min[0] = g->uv_min[0];
          q.uv_min[1] = g->uv_min[1];
          q.uv_max[0] = g->uv_max[0];
          q.uv_max[1] = g->uv_max[1];
          run.instances.push_back(q);
          run.char_indices.push_back(index);
          pen += s * g->advance;
        } else {
          // Without a bitmap there is no quad, but the pen still moves by the font's own advance.
          pen += float(face.advance(*glyph).value_or(0)) * scale;
        }
      }
      previous = glyph;
    }
    if (restarted) continue;
    // Empty text still gets a width of 1, so neither side of the run is zero.
    run.width = std::max(std::ceil(pen), 1.0f);
    run.height = std::ceil(std::max(ascent - descent, 1.0f));
    run.ascent = ascent;
    return run;
  }
  return std::nullopt;
}

}  // namespace quarn::render::text
