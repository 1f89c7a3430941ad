// The logo rasteriser: librsvg onto a cairo image, then straight alpha.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "quarn/assets/straight_alpha.hpp"
#include "quarn/ui/logo/logo.hpp"

namespace quarn::ui {
namespace {

// 256 MiB of pixels: far beyond any logo, small enough to always allocate.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

// librsvg handles are GObjects, so a parsed document is given back with g_object_unref; unique_ptr
// skips the deleter when it holds null.
struct HandleDeleter {
  void operator()(RsvgHandle* h) const noexcept { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

// A width or height of zero stands for "no size"; callers test both before dividing by them.
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

// Takes over the error: the text is copied out first because the message belongs to the GError and
// goes with it. A null error or a null message gives the fallback.
std::string take_message(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// The caller owns the handle on success. On failure the GError has become the text of the
// LogoError and is already freed.
[[nodiscard]] std::expected<Handle, LogoError> parse(std::span<const std::byte> svg) {
  GError* error = nullptr;
  // From memory with no base file: relative references have nothing to resolve
  // against, and librsvg loads no other kind.
  RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!h) return std::unexpected(LogoError(take_message(error, "The SVG document could not be read")));
  return Handle(h);
}

// The document's own size in pixels, zero when it has none.
Box canvas(RsvgHandle* h) {
  // Tries the width and height in pixels first, then the size of the viewBox. A document with only
  // viewBox "10 10 48 24" gives {0, 0, 48, 24}: the origin is dropped because rendering maps the
  // viewBox onto the viewport.
  gdouble w = 0, hh = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hh) && w > 0 && hh > 0) return {0, 0, w, hh};
  gboolean has_w = FALSE, has_h = FALSE, has_viewbox = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle viewbox;
  rsvg_handle_get_intrinsic_dimensions(h, &has_w, &lw, &has_h, &lh, &has_viewbox, &viewbox);
  if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) return {0, 0, viewbox.width, viewbox.height};
  return {};
}

// The drawn content's box on the canvas, none when nothing is drawn.
std::optional<Box> content(RsvgHandle* h, const Box& doc) {
  RsvgRectangle viewport{0, 0, doc.w, doc.h};
  RsvgRectangle ink{}, logical{};
  GError* error = nullptr;
  // The null id asks for the whole document. The ink rectangle includes strokes, unlike the
  // logical one, so fitting to it does not cut outlines off.
  if (!rsvg_handle_get_geometry_for_layer(h, nullptr, &viewport, &ink, &logical, &error)) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  // Written as a negation so that NaN is turned down along with zero and negative sizes.
  if (!(ink.width > 0 && ink.height > 0)) return std::nullopt;
  return Box{ink.x, ink.y, ink.width, ink.height};
}

}  // namespace

// Fits the drawn content, not the canvas, into the requested pixels: the ink box is measured,
// scaled evenly by its tighter side, centred and then rendered. Any empty margin in the document
// is therefore ignored.
std::expected<RgbaImage, LogoError> rasterize_logo_svg(std::span<const std::byte> svg, std::uint32_t width,
                                                       std::uint32_t height, float fill) {
  if (width == 0 || height == 0) return std::unexpected(LogoError("Dimensions must be positive"));
  auto handle = parse(svg);
  if (!handle) return std::unexpected(handle.error());
  RsvgHandle* h = handle->get();
  const Box doc = canvas(h);
  const Box box = content(h, doc).value_or(doc);
  if (!(box.w > 0 && box.h > 0)) return std::unexpected(LogoError("SVG has zero content bounds"));

  // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32. 8192 x 8192 is
  // exactly the limit and passes. The side limit of 32767 is the largest cairo accepts for an
  // image surface, and it keeps the casts to int in range.
  if (std::uint64_t{width} * height > kMaxPixels || width > 32767 || height > 32767) {
    return std::unexpected(LogoError("Failed to allocate pixmap"));
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // cairo reports failure through the status of a non-null surface, so the failed one is destroyed
  // too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::unexpected(LogoError("Failed to allocate pixmap"));
  }
  const double f = std::clamp(static_cast<double>(fill), 0.1, 1.0);
  // With fill 1, a 100 x 200 box at (50, 20) going into 64 x 64 gets s = min(0.64, 0.32) = 0.32.
  // Then tx = 16 - 16 = 0 and ty = 0 - 6.4, so the content covers x 16 to 48 and y 0 to 64.
  const double s = std::min(f * width / box.w, f * height / box.h);
  const double tx = (width - box.w * s) * 0.5 - box.x * s;
  const double ty = (height - box.h * s) * 0.5 - box.y * s;
  cairo_t* cr = cairo_create(surface);
  // Translate comes before scale because cairo applies the later call to the coordinates first; tx
  // and ty are in target pixels and must not be scaled.
  cairo_translate(cr, tx, ty);
  cairo_scale(cr, s, s);
  // Must be the same viewport that content() measured with, or the box would not match what is
  // drawn.
  const RsvgRectangle viewport{0, 0, doc.w, doc.h};
  GError* error = nullptr;
  const bool drawn = rsvg_handle_render_document(h, cr, &viewport, &error);
  cairo_destroy(cr);
  if (!drawn) {
    cairo_surface_destroy(surface);
    return std::unexpected(LogoError(take_message(error, "The SVG document could not be rendered")));
  }
  // cairo requires a flush before its pixels are read directly.
  cairo_surface_flush(surface);

  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // Source rows lie a stride apart, while the target is packed at width * 4 bytes a row.
  assets::cairo_argb_to_straight_rgba(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                                      width, height, image.rgba.data());
  cairo_surface_destroy(surface);
  return image;
}

std::expected<RgbaImage, LogoError> rasterize_logo_svg(std::string_view svg, std::uint32_t width, std::uint32_t height,
                                                       float fill) {
  return rasterize_logo_svg(std::as_bytes(std::span(svg.data(), svg.size())), width, height, fill);
}

// Width over height of the mark's ink, worked out on the first call and kept for the life of the
// program. Falls back to the canvas ratio, then to 1, so callers can divide by it.
float mark_aspect() {
  static const float aspect = [] {
    const std::string_view svg = logo_svg();
    auto handle = parse(std::as_bytes(std::span(svg.data(), svg.size())));
    if (!handle) return 1.0f;
    const Box doc = canvas(handle->get());
    if (const auto box = content(handle->get(), doc)) return static_cast<float>(box->w / box->h);
    if (doc.w > 0 && doc.h > 0) return static_cast<float>(doc.w / doc.h);
    return 1.0f;
  }();
  return aspect;
}

// Fill 0.95 lets the longer side take 60.8 of the 64 pixels. If rasterising fails, the result is a
// fully transparent icon of the same size, so callers have no error to handle.
RgbaImage window_icon_image() {
  if (auto image = rasterize_logo_svg(logo_svg(), 64, 64, 0.95f)) return std::move(*image);
  return RgbaImage{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 0)};
}

}  // namespace quarn::ui
