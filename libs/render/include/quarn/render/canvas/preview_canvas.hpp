#pragma once
// The geometry the preview pane's drawing and pointer handling share: the canvas
// view (fit, zoom, pan), where a clip's picture lands in the frame, its rotated
// outline, which clip lies under a point, the click selection and the handles of a
// rectangle. Everything is computed in 32-bit floats from the document each frame.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <quarn/core/document/media.hpp>
#include <quarn/core/document/sequence.hpp>
#include <quarn/core/value/time.hpp>
#include <quarn/render/text/text_renderer.hpp>

namespace quarn::render {

using Point2 = std::array<float, 2>;

// {left, top, right, bottom} in canvas points.
struct CanvasBox {
  float left = 0, top = 0, right = 0, bottom = 0;
  Point2 size() const noexcept { return {right - left, bottom - top}; }
};

// Frame units: x, y of the top left, width and height.
struct FrameRect {
  float x = 0, y = 0, w = 1, h = 1;
  friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

struct PreviewCanvas {
  Point2 pan{0, 0};
  float zoom = 1;

  // The pan limited so that an image of `size` cannot be pushed off `view`.
  static Point2 clamp_pan(Point2 pan, const CanvasBox& view, Point2 size) noexcept;
  // Multiplies the zoom by `factor` (kept in 0.1..8), the anchor point fixed on screen.
  void fit_zoom(float factor, std::optional<Point2> anchor, const CanvasBox& view, std::uint32_t width,
                std::uint32_t height) noexcept;
  // A stored zoom that is not finite reads as 1.
  float effective_zoom() const noexcept;
};

// The fitted, zoomed and panned frame inside `view`; the limited pan is stored back.
CanvasBox image_rect(PreviewCanvas& canvas, const CanvasBox& view, std::uint32_t width, std::uint32_t height) noexcept;

// Source pixel width and height by media id, as probed.
using SourceFrameSizes = std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>>;

// What the geometry reads of the application: the active sequence (none when there is
// none), the media bin, the probed sizes and the renderer's overlay resources.
struct CanvasScene {
  const core::Sequence* sequence = nullptr;
  const core::MediaBin* media_bin = nullptr;
  const SourceFrameSizes* source_sizes = nullptr;
  TextRenderer* text = nullptr;
};

// The clip's full picture fitted into the frame, in frame units.
FrameRect clip_canvas_rect(const CanvasScene& scene, const core::Clip& clip);

// The centred crop, in fractions of a picture of aspect `source`, that has aspect
// `target`; the whole picture when either is not finite.
FrameRect centre_crop(float source, float target) noexcept;

// A clip's displayed picture on the canvas at a clip time: the crop window of the
// scaled and moved picture, and its outline turned by the rotation.
struct ClipOutline {
  Point2 tl{0, 0}, br{0, 0};
  Point2 displayed{0, 0};                     // the displayed size D in frame units
  Point2 full_origin{0, 0}, full_size{0, 0};  // the whole picture on the canvas
  float radians = 0;
  std::array<Point2, 4> corners{};  // tl, tr, br, bl after rotation
};
ClipOutline clip_outline(const CanvasScene& scene, const core::Clip& clip, const CanvasBox& image,
                         core::Time clip_time);

struct CanvasHit {
  std::string clip_id;
  std::size_t track_index = 0;
  friend bool operator==(const CanvasHit&, const CanvasHit&) = default;
};

// The topmost clip whose displayed picture holds the point; lower lanes first.
std::optional<CanvasHit> clip_at_canvas_point(const CanvasScene& scene, Point2 point, const CanvasBox& image,
                                              core::Time t);

// The click selection of a clip and its link group; `active_track_id` follows the click.
void select_clip_group(const core::Sequence* sequence, std::set<std::string>& selection,
                       std::optional<std::string>& active_track_id, const std::string& clip_id,
                       const std::optional<std::string>& track_id, bool additive, bool alt);

// A click on the canvas at the playhead: selects what it hits, clears the selection on
// empty canvas unless additive.
std::optional<CanvasHit> hit_test_canvas(const CanvasScene& scene, std::set<std::string>& selection,
                                         std::optional<std::string>& active_track_id, Point2 point,
                                         const CanvasBox& image, core::Time playhead, bool additive, bool alt);

enum class CanvasHandle : std::uint8_t {
  LeftEdge = 0,
  RightEdge = 1,
  TopEdge = 2,
  BottomEdge = 3,
  TopLeftCorner = 4,
  TopRightCorner = 5,
  BottomLeftCorner = 6,
  BottomRightCorner = 7,
  Body = 8,
  None = 255,
};

// Corners before edges, edges before the body; 8 points of tolerance, inclusive.
CanvasHandle canvas_handle_at(Point2 point, const CanvasBox& rect) noexcept;

}  // namespace quarn::render
