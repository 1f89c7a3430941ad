// The distance-field generator on every built-in font at 64 pixels per em over
// printable ASCII, against FreeType: the median of the three channels, sampled
// bilinearly at 4x, fills what FreeType's anti-aliased rasteriser fills (away from
// the outline); the true distance agrees with FreeType's SDF renderer; corners stay
// sharp; overlapping contours of variable fonts leave no holes.
#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include "text/mtsdf/edge_coloring.hpp"
#include "text/mtsdf/generator.hpp"
#include "text/mtsdf/overlaps.hpp"
#include "text/mtsdf/winding.hpp"
#include <quarn/assets/font_catalogue.hpp>
#include <quarn/assets/font_face.hpp>

namespace quarn::render::mtsdf {
namespace {

constexpr double kRange = 32;

struct Glyph {
  GlyphShape shape;
  GlyphFields fields;
  std::uint32_t index = 0;
};

std::optional<Glyph> make_glyph(FT_Face face, char32_t ch) {
  ShapeBuilder builder(face);
  builder.set_scale(64.0 / face->units_per_EM);
  builder.set_range(kRange);
  auto shape = builder.build(ch);
  if (!shape) return std::nullopt;
  Glyph g{*shape, generate_fields(*shape, kRange), FT_Get_Char_Index(face, ch)};
  return g;
}

// Loads the glyph's outline and moves it onto the field's pixel grid at `k` times
// its resolution, in 26.6 units.
FT_Outline* outline_on_grid(FT_Face face, const Glyph& g, int k) {
  EXPECT_EQ(FT_Load_Glyph(face, g.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
  FT_Outline& o = face->glyph->outline;
  const double s = 64.0 / face->units_per_EM * k * 64;
  for (int i = 0; i < o.n_points; ++i) {
    o.points[i].x = std::lround((double(o.points[i].x) - g.shape.left) * s);
    o.points[i].y = std::lround((double(o.points[i].y) - g.shape.bottom) * s);
  }
  return &o;
}

std::vector<std::uint8_t> coverage(FT_Face face, const Glyph& g, int k) {
  FT_Outline* o = outline_on_grid(face, g, k);
  const unsigned w = g.shape.width * k, h = g.shape.height * k;
  std::vector<std::uint8_t> buffer(std::size_t(w) * h, 0);
  FT_Bitmap bm{};
  bm.rows = h;
  bm.width = w;
  bm.pitch = int(w);
  bm.buffer = buffer.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  EXPECT_EQ(FT_Outline_Get_Bitmap(face->glyph->library, o, &bm), 0);
  return buffer;
}

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The median of the bilinearly sampled channels at (u, v), in pixels from the
// field's top-left corner.
double sample_median(const Glyph& g, double u, double v) {
  const int w = int(g.shape.width), h = int(g.shape.height);
  u -= 0.5;
  v -= 0.5;
  const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  const double fx = u - x0, fy = v - y0;
  double ch[3];
  for (int c = 0; c < 3; ++c) {
    auto at = [&](int x, int y) {
      x = std::clamp(x, 0, w - 1);
      y = std::clamp(y, 0, h - 1);
      return double(g.fields.msdf[(std::size_t(y) * w + x) * 3 + c]) / 255.0;
    };
    const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    ch[c] = top * (1 - fy) + bottom * fy;
  }
  return median3(ch[0], ch[1], ch[2]);
}

bool has_overlaps(const Shape& shape) {
  const Shape b = boundary_pieces(shape);
  if (b.contours.size() != shape.contours.size()) return true;
  for (std::size_t i = 0; i < b.contours.size(); ++i) {
    if (b.contours[i].edges.size() != shape.contours[i].edges.size()) return true;
    for (std::size_t j = 0; j < b.contours[i].edges.size(); ++j) {
      const Edge &x = b.contours[i].edges[j], &y = shape.contours[i].edges[j];
      for (int k = 0; k <= x.degree; ++k)
        if (x.p[k].x != y.p[k].x || x.p[k].y != y.p[k].y) return true;
    }
  }
  return false;
}

class GlyphFieldTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    const assets::PackagedFont& font = assets::packaged_font_catalogue()[GetParam()];
    assets::FontSource source{assets::FontRef::parse("quarn:" + std::string(font.id)), font.weight, font.data, {}};
    auto parsed = assets::parse_font_face(source);
    ASSERT_TRUE(parsed.has_value());
    face_.emplace(std::move(*parsed));
    name_ = std::string(font.id);
  }
  FT_Face face() const { return face_->face(); }
  std::optional<assets::FontFace> face_;
  std::string name_;
};

TEST_P(GlyphFieldTest, MedianFillMatchesFreeTypeAwayFromTheOutline) {
  constexpr int k = 4;
  std::size_t checked = 0;
  for (char32_t ch = 0x21; ch < 0x7F; ++ch) {
    const auto g = make_glyph(face(), ch);
    if (!g) continue;
    const int w = int(g->shape.width) * k, h = int(g->shape.height) * k;
    const auto cov = coverage(face(), *g, k);
    // Pixels within one field pixel (k here) of a partly covered or differing pixel
    // are on the outline: an integral image of that mask finds them.
    std::vector<std::uint32_t> sum(std::size_t(w + 1) * (h + 1), 0);
    auto in = [&](int x, int y) { return cov[std::size_t(y) * w + x] >= 128; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t c = cov[std::size_t(y) * w + x];
        const bool edge =
            (c != 0 && c != 255) || (x + 1 < w && in(x + 1, y) != in(x, y)) || (y + 1 < h && in(x, y + 1) != in(x, y));
        sum[std::size_t(y + 1) * (w + 1) + x + 1] = (edge ? 1u : 0u) + sum[std::size_t(y) * (w + 1) + x + 1] +
                                                    sum[std::size_t(y + 1) * (w + 1) + x] -
                                                    sum[std::size_t(y) * (w + 1) + x];
      }
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int x0 = std::max(x - k, 0), x1 = std::min(x + k + 1, w), y0 = std::max(y - k, 0),
                  y1 = std::min(y + k + 1, h);
        const std::uint32_t near = sum[std::size_t(y1) * (w + 1) + x1] - sum[std::size_t(y0) * (w + 1) + x1] -
                                   sum[std::size_t(y1) * (w + 1) + x0] + sum[std::size_t(y0) * (w + 1) + x0];
        if (near != 0) continue;
        ++checked;
        const bool inside = sample_median(*g, (x + 0.5) / k, (y + 0.5) / k) > 0.5;
        if (inside != in(x, y)) {
          ++wrong;
        }
      }
    EXPECT_EQ(wrong, 0) << name_ << " '" << char(ch) << "'";
  }
  EXPECT_GT(checked, 100000u);
}

TEST_P(GlyphFieldTest, TrueDistanceAgreesWithFreeTypeSdf) {
  FT_Library library = face()->glyph->library;
  FT_Int spread = 16;
  ASSERT_EQ(FT_Property_Set(library, "sdf", "spread", &spread), 0);
  int worst = 0;
  for (char32_t ch = 0x21; ch < 0x7F; ++ch) {
    const auto g = make_glyph(face(), ch);
    if (!g) continue;
    outline_on_grid(face(), *g, 1);
    ASSERT_EQ(FT_Render_Glyph(face()->glyph, FT_RENDER_MODE_SDF), 0);
    const FT_Bitmap& bm = face()->glyph->bitmap;
    const int left = face()->glyph->bitmap_left, top = face()->glyph->bitmap_top;
    const int w = int(g->shape.width), h = int(g->shape.height);
    // FreeType measures to every edge, overlapped ones inside the fill included;
    // outside the fill the nearest edge is always on the boundary, so glyphs with
    // overlaps are compared there only.
    const bool overlaps = has_overlaps(g->shape.shape);
    int glyph_worst = 0, glyph_worst_x = 0, glyph_worst_y = 0;
    for (int r = 0; r < int(bm.rows); ++r)
      for (int c = 0; c < int(bm.width); ++c) {
        // FreeType's row r lies at height top - r - 0.5; ours at h - row - 0.5.
        const int x = c + left, row = h - top + r;
        if (x < 0 || x >= w || row < 0 || row >= h) continue;
        const int ours = g->fields.sdf[std::size_t(row) * w + x];
        const int theirs = bm.buffer[std::size_t(r) * bm.pitch + c];
        if (overlaps && (theirs >= 128 || ours >= 128)) continue;
        const int diff = std::abs(ours - theirs);
        if (diff > glyph_worst) glyph_worst = diff, glyph_worst_x = x, glyph_worst_y = row;
      }
    EXPECT_LE(glyph_worst, 2) << name_ << " '" << char(ch) << "' at " << glyph_worst_x << "," << glyph_worst_y;
    worst = std::max(worst, glyph_worst);
  }
  RecordProperty("worst_level_difference", worst);
}

TEST_P(GlyphFieldTest, CornersOfStraightLettersStaySharp) {
  for (char32_t ch : {U'A', U'V', U'W', U'M', U'k', U'N'}) {
    const auto g = make_glyph(face(), ch);
    ASSERT_TRUE(g.has_value());
    // The corners of the filled outline: overlapped vertices of variable fonts lie
    // inside the fill and are not corners of anything drawn.
    const Shape shape = boundary_pieces(g->shape.shape);
    std::vector<BoxedEdge> outline;
    for (const Contour& c : g->shape.shape.contours)
      for (const Edge& e : c.edges) {
        Bounds b{e.p[0].x, e.p[0].y, e.p[0].x, e.p[0].y};
        e.extend_bounds(b);
        outline.push_back({&e, b});
      }
    std::vector<Crossing> scratch;
    // A vertex where overlapping strokes merely touch has fill all around it.
    auto on_boundary = [&](Vec2 v) {
      int inside = 0;
      for (int k = 0; k < 16; ++k) {
        const double a = k * 3.14159265358979 / 8;
        inside += winding_number(outline, v + 0.1 * Vec2{std::cos(a), std::sin(a)}, scratch) != 0;
      }
      return inside != 0 && inside != 16;
    };
    for (const Contour& c : shape.contours)
      for (std::size_t i = 0; i < c.edges.size(); ++i) {
        const Edge& prev = c.edges[(i + c.edges.size() - 1) % c.edges.size()];
        const Vec2 joint = c.edges[i].p[0] - prev.p[prev.degree];
        if (std::fabs(joint.x) > 1e-9 || std::fabs(joint.y) > 1e-9) continue;
        const Vec2 a = normalize(prev.end_direction()), b = normalize(c.edges[i].start_direction());
        // Corners that turn by 30 to 135 degrees, which a plain field rounds off,
        // between edges at least a pixel long: one sample per pixel cannot show a
        // spike, a notch sharper than 45 degrees or a step smaller than that.
        constexpr double kDeg = 3.14159265358979 / 180;
        if (dot(a, b) > std::cos(30 * kDeg) || dot(a, b) < std::cos(135 * kDeg)) continue;
        auto span = [](const Edge& e) { return length(e.p[e.degree] - e.p[0]); };
        if (span(prev) < 1 || span(c.edges[i]) < 1) continue;
        const Vec2 corner = c.edges[i].p[0];
        if (!on_boundary(corner)) continue;
        const Vec2 bisector = normalize(b - a);
        auto f = [&](double t) {
          const Vec2 p = corner + t * bisector;
          return sample_median(*g, p.x, double(g->shape.height) - p.y) - 0.5;
        };
        double nearest = 1e9;
        double prev_v = f(-2);
        for (double t = -2 + 0.01; t <= 2.0001; t += 0.01) {
          const double v = f(t);
          if ((v > 0) != (prev_v > 0)) nearest = std::min(nearest, std::fabs(t - 0.005));
          prev_v = v;
        }
        EXPECT_LE(nearest, 0.5) << name_ << " '" << char(ch) << "' corner at " << corner.x << "," << corner.y;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(BuiltInFonts, GlyphFieldTest, ::testing::Range<std::size_t>(0, 14), [](const auto& info) {
  std::string id(assets::packaged_font_catalogue()[info.param].id);
  std::replace(id.begin(), id.end(), '-', '_');
  return id;
});

TEST(GlyphField, EncodingAndSizeFollowTheRange) {
  // A 64 x 64 square: the bitmap is 128 wide, the middle of the field reads 32 px
  // inside (saturated), and its edge 0.5.
  Shape square;
  square.contours.push_back({});
  const Vec2 pts[4] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
  for (int i = 0; i < 4; ++i) square.contours[0].edges.push_back(Edge{1, {pts[i], pts[(i + 1) % 4]}});
  const auto placed = place_shape(square, 1.0, kRange);
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(placed->width, 128u);
  EXPECT_EQ(placed->height, 128u);
  EXPECT_DOUBLE_EQ(placed->left, -32);
  EXPECT_DOUBLE_EQ(placed->top, 96);
  const auto f = generate_fields(*placed, kRange);
  ASSERT_EQ(f.msdf.size(), 128u * 128 * 3);
  ASSERT_EQ(f.sdf.size(), 128u * 128);
  EXPECT_EQ(f.sdf[64 * 128 + 64], 255);
  EXPECT_EQ(f.sdf[0], 0);
  // Column 32 is 0.5 px inside the left side: round(255 * (0.5 / 32 + 0.5)); the
  // median of the channels reads the same there.
  EXPECT_EQ(f.sdf[64 * 128 + 32], 131);
  EXPECT_EQ(f.sdf[64 * 128 + 31], 124);
  const std::uint8_t* px = &f.msdf[(64 * 128 + 32) * 3];
  EXPECT_EQ(std::max(std::min(px[0], px[1]), std::min(std::max(px[0], px[1]), px[2])), 131);
  // The same square wound the other way (a TrueType outer contour reversed by
  // nobody) still fills by the winding rule.
  Shape reversed = square;
  std::reverse(reversed.contours[0].edges.begin(), reversed.contours[0].edges.end());
  for (Edge& e : reversed.contours[0].edges) std::swap(e.p[0], e.p[1]);
  const auto r = generate_fields(*place_shape(reversed, 1.0, kRange), kRange);
  EXPECT_EQ(r.sdf, f.sdf);
  EXPECT_EQ(r.msdf[(64 * 128 + 64) * 3], 255);
}

}  // namespace
}  // namespace quarn::render::mtsdf
