// Measuring caption lines, breaking a page into lines and placing the block.
#include <algorithm>
#include <cmath>

#include <quarn/assets/font_face.hpp>
#include <quarn/platform/utf8.hpp>
#include <quarn/render/captions/caption_layer.hpp>
#include <quarn/render/text/face_glyphs.hpp>

namespace quarn::render {
namespace {

// Turns a caption page into placed lines for one frame. lay_out_caption_page takes its sizes from
// caption_metrics, has break_caption_lines fill lines word by word with widths from
// measure_text_width, then prepares a run for each line and positions the block by the style's
// anchor. Line breaks depend on font metrics alone, so they are found once, while the runs are
// prepared again if the atlas changes under them. Control characters add neither width nor
// tracking.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

template <class F>
void for_each_scalar(std::string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t length = 1;
    // Bytes that do not decode are passed on as U+FFFD, so a damaged text is still measured to its
    // end.
    if (!platform::decode_utf8(text, i, c, length)) c = U'\uFFFD';
    f(c);
    // At least one byte is consumed per turn, otherwise a length of 0 would loop forever.
    i += std::max<std::size_t>(length, 1);
  }
}

std::size_t counted_characters(std::string_view text) {
  std::size_t n = 0;
  for_each_scalar(text, [&](char32_t c) { n += is_control(c) ? 0 : 1; });
  return n;
}

bool is_left(core::Anchor a) {
  return a == core::Anchor::TopLeft || a == core::Anchor::CenterLeft || a == core::Anchor::BottomLeft;
}
bool is_right(core::Anchor a) {
  return a == core::Anchor::TopRight || a == core::Anchor::CenterRight || a == core::Anchor::BottomRight;
}
bool is_top(core::Anchor a) {
  return a == core::Anchor::TopLeft || a == core::Anchor::TopCenter || a == core::Anchor::TopRight;
}
bool is_bottom(core::Anchor a) {
  return a == core::Anchor::BottomLeft || a == core::Anchor::BottomCenter || a == core::Anchor::BottomRight;
}

std::optional<std::string_view> font_of(const core::CaptionStyle& style) {
  if (style.font_path) return std::string_view(*style.font_path);
  return std::nullopt;
}

}  // namespace

// The style's values are fractions of the frame: a font size of 0.05 on a height of 1080 gives 54
// pixels. The margin comes from the height even where it is later used sideways. fmax also turns a
// NaN size or width into 1.
CaptionMetrics caption_metrics(const core::CaptionStyle& style, std::uint32_t width, std::uint32_t height) noexcept {
  const float w = float(std::max<std::uint32_t>(width, 1)), h = float(std::max<std::uint32_t>(height, 1));
  CaptionMetrics m;
  m.font_size = std::fmax(style.font_size_pct * h, 1.0f);
  m.max_width = std::fmax(std::clamp(style.max_width_pct, 0.05f, 1.0f) * w, 1.0f);
  m.margin = style.y_position_pct * h;
  return m;
}

std::expected<float, assets::OverlayAssetError> measure_text_width(TextRenderer& renderer, std::string_view text,
                                                                   float font_size,
                                                                   std::optional<std::string_view> font) {
  auto source = assets::resolve_font(renderer.fonts(), font);
  if (!source) return std::unexpected(std::move(source.error()));
  auto face = assets::parse_font_face(*source);
  if (!face) return std::unexpected(std::move(face.error()));
  const text::FaceGlyphs glyphs(*face);
  // Font units become pixels here: at size 50 with 1000 units per em, an advance of 600 is 30
  // pixels. The floor of 1 avoids a division by zero.
  const float scale = font_size / float(std::max<std::uint16_t>(glyphs.units_per_em(), 1));
  const bool kerned = glyphs.has_kerning();
  float width = 0;
  std::optional<std::uint16_t> previous;
  for_each_scalar(text, [&](char32_t c) {
    if (is_control(c)) return;
    const auto glyph = glyphs.glyph_index(c);
    // A character without a glyph leaves previous alone, so the next glyph is kerned against the
    // last one that was measured.
    if (!glyph) return;
    float units = 0;
    if (previous && kerned)
      if (auto k = glyphs.kerning(*previous, *glyph)) units += float(*k);
    units += float(glyphs.advance(*glyph).value_or(0));
    width += units * scale;
    previous = glyph;
  });
  return width;
}

// The returned spans point into page.words, so the page must outlive them unchanged.
std::vector<std::span<const core::CaptionWord>> break_caption_lines(const core::CaptionPage& page,
                                                                    TextRenderer& renderer, float font_size,
                                                                    const core::CaptionStyle& style, float max_width) {
  std::vector<std::span<const core::CaptionWord>> lines;
  const std::span<const core::CaptionWord> words(page.words);
  std::size_t start = 0, count = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The candidate line is measured as one text, because kerning across word joins would be lost
    // by adding up single words.
    const std::string candidate = core::CaptionPage::text_with_spans(words.subspan(start, count + 1)).text;
    // A failed measurement counts as width 0, which keeps the words rather than dropping the
    // caption.
    float width = measure_text_width(renderer, candidate, font_size, font_of(style)).value_or(0.0f);
    if (style.tracking != 0.0f) {
      const std::size_t n = counted_characters(candidate);
      // Tracking lies between characters: 10 characters at 0.1 and size 40 add 9 * 0.1 * 40 = 36
      // pixels.
      width += float(n > 0 ? n - 1 : 0) * style.tracking * font_size;
    }
    // A word wider than max_width still gets a line of its own, since a line is closed only when
    // it already holds a word.
    if (count != 0 && width > max_width) {
      lines.push_back(words.subspan(start, count));
      start = i;
      count = 0;
    }
    ++count;
  }
  if (count != 0) lines.push_back(words.subspan(start, count));
  return lines;
}

CaptionLayout lay_out_caption_page(const core::CaptionPage& page, const core::CaptionStyle& style,
                                   TextRenderer& renderer, std::uint32_t width, std::uint32_t height,
                                   CaptionBlock& block, const CaptionLineLayout& layout) {
  const CaptionMetrics m = caption_metrics(style, width, height);
  const auto lines = break_caption_lines(page, renderer, m.font_size, style, m.max_width);
  const auto lay_out_line = [&](std::string_view text) {
    return layout ? layout(renderer, text, m.font_size, font_of(style))
                  : prepare_caption_run(renderer, text, m.font_size, font_of(style));
  };
  // A reset between two lines leaves the earlier lines' quads on cleared space: the
  // page is laid out once more, and skipped for this frame when the atlas moves again.
  bool settled = false;
  for (int attempt = 0; attempt < 2 && !settled; ++attempt) {
    const std::uint64_t generation = renderer.atlas().generation();
    block.lines.clear();
    std::size_t first = 0;
    for (const auto& words : lines) {
      core::CaptionText text = core::CaptionPage::text_with_spans(words);
      // A line whose run cannot be prepared is left out, yet first still advances past its words,
      // so later lines keep their right index into the page.
      if (auto run = lay_out_line(text.text)) block.lines.push_back({std::move(*run), std::move(text), first});
      first += words.size();
    }
    settled = renderer.atlas().generation() == generation;
  }
  if (!settled) {
    block.lines.clear();
    return CaptionLayout::Stale;
  }
  if (block.lines.empty()) return CaptionLayout::Empty;
  block.line_height = 1;
  block.width = 1;
  for (const CaptionLine& line : block.lines) {
    block.line_height = std::max(block.line_height, line.run.height);
    block.width = std::max(block.width, line.run.width);
  }
  // The tallest line sets the pitch for all: heights 40, 44 and 40 make a block 132 high.
  block.height = float(block.lines.size()) * block.line_height;
  const float w = float(std::max<std::uint32_t>(width, 1)), h = float(std::max<std::uint32_t>(height, 1));
  // With a frame 1920 wide, a block of 600 and a margin of 100, a right anchor gives 1220 and a
  // centred one 660, where the margin plays no part.
  block.x0 = is_left(style.anchor)    ? m.margin
             : is_right(style.anchor) ? w - block.width - m.margin
                                      : (w - block.width) / 2;
  block.y0 = is_top(style.anchor)      ? m.margin
             : is_bottom(style.anchor) ? h - block.height - m.margin
                                       : (h - block.height) / 2;
  return CaptionLayout::Laid;
}

}  // namespace quarn::render
