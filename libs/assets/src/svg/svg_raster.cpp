// librsvg onto a cairo image surface, then straight alpha.
#include "quarn/assets/svg_raster.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <cairo.h>
#include <fmt/core.h>
#include <librsvg/rsvg.h>

#include "quarn/assets/straight_alpha.hpp"

namespace quarn::assets {
namespace {

struct HandleDeleter {
  void operator()(RsvgHandle* h) const noexcept { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};

// Takes ownership of `error`: the message is copied before the free, so the caller must not use
// the pointer afterwards. A null error, or one without a message, yields the fallback.
std::string take_message(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

std::expected<Handle, SvgError> parse(std::span<const std::byte> svg) {
  GError* error = nullptr;
  // No base file: relative and absolute references alike have nothing to resolve
  // against, so librsvg loads only data URLs. The default flags keep libxml2's
  // limits on entity expansion and document size.
  RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!h) return std::unexpected(SvgError{take_message(error, "the SVG document could not be read")});
  return Handle(h);
}

struct DocSize {
  double w = 0, h = 0;
};

// The size in pixels comes first, then the viewBox, then 1 x 1. A document with no fixed size and
// a viewBox of 300 by 250 therefore counts as 300 x 250.
DocSize document_size(RsvgHandle* h) {
  gdouble w = 0, hh = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hh)) return {w, hh};
  gboolean has_w = FALSE, has_h = FALSE, has_viewbox = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle viewbox;
  rsvg_handle_get_intrinsic_dimensions(h, &has_w, &lw, &has_h, &lh, &has_viewbox, &viewbox);
  if (has_viewbox) return {viewbox.width, viewbox.height};
  return {1, 1};
}

// The negated test sends zero, negatives and NaN to 1, and the upper bound keeps the cast in
// range. So 0.4 gives 1 and 2.5 gives 3.
std::uint32_t whole_pixels(double v) {
  const double r = std::round(v);
  if (!(r >= 1.0)) return 1;
  return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}

SvgSize rounded(const DocSize& d) { return {whole_pixels(d.w), whole_pixels(d.h)}; }

}  // namespace

// Parses without drawing, and rounds through the same helpers as `rasterize_svg`, so the two agree
// on a document's size at factor 1 under the side cap.
std::expected<SvgSize, SvgError> svg_document_size(std::span<const std::byte> svg) {
  auto handle = parse(svg);
  if (!handle) return std::unexpected(handle.error());
  return rounded(document_size(handle->get()));
}

std::expected<OverlayBitmap, SvgError> rasterize_svg(std::span<const std::byte> svg, RasterSize size) {
  auto handle = parse(svg);
  if (!handle) return std::unexpected(handle.error());
  RsvgHandle* h = handle->get();
  const DocSize doc = document_size(h);
  const SvgSize px = rounded(doc);
  double f = 1.0;
  if (const auto* s = std::get_if<RasterScale>(&size)) {
    f = s->factor;
  } else {
    // The factor brings the longer side to the wanted length: 96 for a 640 x 120 document gives
    // 0.15, hence 96 x 18.
    f = double(std::get<RasterFitMax>(size).pixels) / double(std::max(px.width, px.height));
  }
  std::uint32_t W = whole_pixels(double(px.width) * f), H = whole_pixels(double(px.height) * f);
  // A document may declare any size; the scale comes down until the longer side fits.
  if (std::max(W, H) > kMaxRasterSide) {
    // `f` itself is lowered, not just the sides, because it also drives the drawing and is
    // reported as the bitmap's scale. The `min` catches a side that still rounds past the cap.
    f = f * double(kMaxRasterSide) / double(std::max(W, H));
    W = std::min(whole_pixels(double(px.width) * f), kMaxRasterSide);
    H = std::min(whole_pixels(double(px.height) * f), kMaxRasterSide);
  }
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(W), static_cast<int>(H)));
  // Cairo reports a failed allocation through the surface's status and does not return null, so
  // the pointer alone would tell nothing.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(SvgError{fmt::format("could not allocate a {}x{} pixmap", W, H)});
  // A factor of zero or less draws nothing: the canvas stays transparent.
  if (std::isfinite(f) && f > 0.0) {
    cairo_t* cr = cairo_create(surface.get());
    cairo_scale(cr, f, f);
    // The viewport is in document units, since `cairo_scale` already applies `f`; multiplying here
    // as well would scale twice.
    const RsvgRectangle viewport{0, 0, doc.w, doc.h};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(h, cr, &viewport, &error);
    // Destroyed before `drawn` is tested, so that the failure path releases the context too.
    cairo_destroy(cr);
    if (!drawn) return std::unexpected(SvgError{take_message(error, "the SVG document could not be rendered")});
  }
  // Cairo requires a flush before the pixel memory is read directly, as pending drawing might not
  // have reached it.
  cairo_surface_flush(surface.get());
  OverlayBitmap out{W, H, std::vector<std::uint8_t>(std::size_t{W} * H * 4), static_cast<float>(f), 0};
  cairo_argb_to_straight_rgba(cairo_image_surface_get_data(surface.get()),
                              cairo_image_surface_get_stride(surface.get()), W, H, out.pixels.data());
  // The key is drawn last, so a failed rasterisation uses none up; the zero above merely fills the
  // field until then.
  out.key = next_bitmap_key();
  return out;
}

std::expected<OverlayBitmap, SvgError> rasterize_svg(std::string_view svg, RasterSize size) {
  return rasterize_svg(std::as_bytes(std::span(svg.data(), svg.size())), size);
}

}  // namespace quarn::assets
