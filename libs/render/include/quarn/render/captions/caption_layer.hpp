#pragma once
// The caption layer, drawn over every other layer of a frame: the page of the caption
// page set that is active at the frame's time, broken into lines no wider than the
// style allows, placed by the style's anchor and margin over an optional plate, with
// the spoken word emphasised by colour, scale or both and drawn last. Nothing is kept
// between frames; the layer reads a page set its owner keeps alive.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <quarn/assets/overlay_bitmap.hpp>
#include <quarn/core/captions/pages.hpp>
#include <quarn/core/value/time.hpp>
#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/gpu_context.hpp>
#include <quarn/render/overlay/overlay_pipeline.hpp>
#include <quarn/render/text/text_renderer.hpp>

namespace quarn::render {

// Font size, maximum line width and margin of a style on a target, in pixels.
struct CaptionMetrics {
  float font_size = 1;
  float max_width = 1;
  float margin = 0;
};
CaptionMetrics caption_metrics(const core::CaptionStyle& style, std::uint32_t width, std::uint32_t height) noexcept;

// The advance width of one line in pixels, kerned, without touching the atlas.
[[nodiscard]] std::expected<float, assets::OverlayAssetError> measure_text_width(TextRenderer& renderer,
                                                                                 std::string_view text, float font_size,
                                                                                 std::optional<std::string_view> font);

// The page's words in lines, greedily: a word that would pass `max_width` (tracking
// included) starts a new line, and a word wider than that alone still has one.
std::vector<std::span<const core::CaptionWord>> break_caption_lines(const core::CaptionPage& page,
                                                                    TextRenderer& renderer, float font_size,
                                                                    const core::CaptionStyle& style, float max_width);

struct CaptionLine {
  TextRun run;
  core::CaptionText text;      // the line's words joined, with their spans
  std::size_t first_word = 0;  // index among the page's words
};

// A page laid out and placed, in pixels.
struct CaptionBlock {
  std::vector<CaptionLine> lines;
  float x0 = 0, y0 = 0;
  float line_height = 1, width = 1, height = 1;
};

// How one line's text becomes a run; the caption run preparation unless a test
// steps in.
using CaptionLineLayout = std::function<std::expected<TextRun, assets::OverlayAssetError>(
    TextRenderer&, std::string_view, float, std::optional<std::string_view>)>;

enum class CaptionLayout { Empty, Laid, Stale };

// Lays the page out and places it. Stale when the atlas was reset under the layout
// twice in a row: earlier lines' quads would point at cleared space.
CaptionLayout lay_out_caption_page(const core::CaptionPage& page, const core::CaptionStyle& style,
                                   TextRenderer& renderer, std::uint32_t width, std::uint32_t height,
                                   CaptionBlock& block, const CaptionLineLayout& layout = {});

enum class CaptionDrawn {
  Nothing,  // no page, captions off, or no line could be laid out
  Drawn,
  Skipped,  // the page could not be laid out against a settled atlas this frame
};

// What the caption layer draws at a time, as far as its picture depends on the time:
// the page shown (none when nothing is) and the word emphasised on it.
struct CaptionContent {
  const core::CaptionPage* page = nullptr;
  std::optional<std::size_t> word;
  friend bool operator==(const CaptionContent&, const CaptionContent&) = default;
};

class CaptionLayer {
 public:
  // A layer without pages draws nothing.
  CaptionLayer() = default;
  explicit CaptionLayer(const core::CaptionPageSet& pages) : pages_(&pages) {}

  CaptionDrawn draw(FrameRenderer& frame, const GpuContext& gpu, OverlayPipeline& overlay, TextRenderer& renderer,
                    core::Time t, std::uint32_t width, std::uint32_t height, bool clear_first) const;
  // Lays out the page at `t` as `draw` would, so that its glyphs are in the atlas
  // before the first draw needs them; touches no GPU object.
  void prepare(TextRenderer& renderer, core::Time t, std::uint32_t width, std::uint32_t height) const;
  // Whether a page with words is on at this time; a frame without one may skip
  // composition.
  [[nodiscard]] bool shows_anything_at(core::Time t) const;
  // Whether a page with words is on at any time.
  [[nodiscard]] bool shows_anything() const;
  // Two times with equal contents draw the same picture on the same target.
  [[nodiscard]] CaptionContent content_at(core::Time t) const;

  // Stands in for the line layout (tests force atlas resets through it).
  CaptionLineLayout line_layout;

 private:
  const core::CaptionPageSet* pages_ = nullptr;
};

}  // namespace quarn::render
