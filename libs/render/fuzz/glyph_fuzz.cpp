// Fuzz target of the glyph generator and the legacy kerning reader. An even first
// byte makes an outline from the rest (contours of lines, conics and cubics on
// 16-bit coordinates: degenerate, self-intersecting and single-point contours come
// naturally) and generates both fields; an odd one reads the rest as a `kern`
// table and looks pairs up. Besides crashes and sanitizer reports it traps on a
// non-finite extent, fields of the wrong size, and a corner pixel (32 pixels off
// the outline) that is not outside.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "text/kern_table.hpp"
#include "text/mtsdf/generator.hpp"

namespace {

using namespace quarn::render;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Input {
  std::span<const std::uint8_t> b;
  std::size_t at = 0;
  bool more() const { return at < b.size(); }
  std::uint8_t u8() { return at < b.size() ? b[at++] : 0; }
  double coord() {
    const auto hi = u8(), lo = u8();
    return double(std::int16_t(std::uint16_t(hi << 8 | lo)));
  }
  mtsdf::Vec2 point() { return {coord(), coord()}; }
};

void outline(Input in) {
  // Large outlines are scaled down so that a field stays small and every run is quick.
  const double scale = 1.0 / (1 + in.u8());
  mtsdf::Shape shape;
  mtsdf::Vec2 pen{}, start{};
  auto close = [&] {
    if (!shape.contours.empty() && (pen.x != start.x || pen.y != start.y))
      shape.contours.back().edges.push_back(mtsdf::Edge{1, {pen, start}});
  };
  for (int commands = 0; in.more() && commands < 64; ++commands) {
    const std::uint8_t op = in.u8();
    if (shape.contours.empty() || op % 4 == 0) {
      close();
      shape.contours.emplace_back();
      start = pen = in.point();
      continue;
    }
    mtsdf::Edge e{int(op % 4), {pen}};
    for (int i = 1; i <= e.degree; ++i) e.p[std::size_t(i)] = in.point();
    pen = e.p[std::size_t(e.degree)];
    shape.contours.back().edges.push_back(e);
  }
  close();
  const mtsdf::Bounds b = shape.bounds();
  const double extent = std::max(b.right - b.left, b.top - b.bottom);
  const double s = extent > 0 ? std::min(scale, 32.0 / extent) : scale;
  auto placed = mtsdf::place_shape(shape, s, 32);
  if (!placed) return;
  check(std::isfinite(placed->left) && std::isfinite(placed->right) && std::isfinite(placed->bottom) &&
        std::isfinite(placed->top));
  check(placed->width <= 100 && placed->height <= 100);
  const auto fields = mtsdf::generate_fields(*placed, 32);
  const std::size_t n = std::size_t(placed->width) * placed->height;
  check(fields.msdf.size() == n * 3 && fields.sdf.size() == n);
  if (n != 0) check(fields.sdf[0] < 128);
}

void kern(std::span<const std::uint8_t> bytes) {
  const auto table = text::KernTable::parse(bytes);
  for (std::size_t i = 0; i + 3 < bytes.size() && i < 256; i += 4)
    (void)table.lookup(std::uint16_t(bytes[i] << 8 | bytes[i + 1]), std::uint16_t(bytes[i + 2] << 8 | bytes[i + 3]));
  for (std::uint16_t l = 0; l < 16; ++l)
    for (std::uint16_t r = 0; r < 16; ++r) (void)table.lookup(l, r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    outline(Input{rest});
  } else {
    kern(rest);
  }
  return 0;
}
