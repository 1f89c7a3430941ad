// Waveform columns to shapes: the vertex lists of the mesh form, the line form, and
// the split of long meshes within the 16-bit index limit.
#include <cmath>

#include <gtest/gtest.h>

#include "quarn/ui/paint/recording_painter.hpp"
#include "quarn/ui/timeline/waveform_paint.hpp"

namespace quarn::ui {
namespace {

std::vector<ImVec2> positions(const WaveformMesh& m) {
  std::vector<ImVec2> out;
  for (const MeshVertex& v : m.vertices) out.push_back(v.pos);
  return out;
}

// The size check is fatal and guards the indexing below it, but ASSERT leaves only this helper, so
// the calling test goes on. The tolerance of 1e-4 absorbs float rounding in the square-root scale,
// and the index printed on failure names the vertex.
void expect_points(const std::vector<ImVec2>& got, const std::vector<ImVec2>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << i;
  }
}

constexpr ImU32 kColour = IM_COL32(180, 240, 210, 255);

// Alpha is scaled along with the colour: 180, 240, 210 and 255 times 0.45 are 81, 108, 94.5 and
// 114.75, which round to 81, 108, 95 and 115. An alpha of 0 stays 0 while its colour channels are
// still scaled.
TEST(TimelineWaveform, PeakColourIsFortyFivePercent) {
  EXPECT_EQ(waveform_peak_colour(kColour), IM_COL32(81, 108, 95, 115));
  EXPECT_EQ(waveform_peak_colour(IM_COL32(255, 255, 255, 0)), IM_COL32(115, 115, 115, 0));
  EXPECT_EQ(waveform_peak_colour(0), 0u);
}

TEST(TimelineWaveform, MeshVertexLists) {
  struct Case {
    const char* name;
    std::vector<WaveformColumn> columns;
    PaintRect rect;
    std::vector<ImVec2> vertices;
  };
  // Corners run top left, top right, bottom right, bottom left, and a column with a non-zero rms
  // adds a second quad. In the silence case two columns share one pixel, so they start at 0 and
  // 0.5, yet each bar stays 1 wide and the last ends at 1.5. In the rms case the minimum, -8192,
  // sets the upper edge at 20 - 20 * 0.5 = 10. In the last case the centre is 0.5 and the half
  // height 1, so the peaks reach about 0.5 each way and fill 0 to 1.
  const Case cases[] = {
      {"full scale, no rms: whole height",
       {{-32768, 32767, 0}},
       {{0, 0}, {10, 20}},
       {{0, 0}, {10, 0}, {10, 20}, {0, 20}}},
      {"silence: a zero-height bar one pixel wide at the centre",
       {{0, 0, 0}, {0, 0, 0}},
       {{0, 0}, {1, 10}},
       {{0, 5}, {1, 5}, {1, 5}, {0, 5}, {0.5f, 5}, {1.5f, 5}, {1.5f, 5}, {0.5f, 5}}},
      {"rms bar after the peak bar, in the signed-sqrt scale",
       {{-8192, 8192, 8192}},
       {{0, 0}, {4, 40}},
       // sqrt(8192/32768) = 0.5 of the half height 20; 8192/32767 is a hair more
       {{0, 10},
        {4, 10},
        {4, 20 + 20 * std::sqrt(8192.0f / 32767.0f)},
        {0, 20 + 20 * std::sqrt(8192.0f / 32767.0f)},
        {0, 20 - 20 * std::sqrt(8192.0f / 32767.0f)},
        {4, 20 - 20 * std::sqrt(8192.0f / 32767.0f)},
        {4, 20 + 20 * std::sqrt(8192.0f / 32767.0f)},
        {0, 20 + 20 * std::sqrt(8192.0f / 32767.0f)}}},
      {"3 high: half height 1.5", {{-32768, 32767, 0}}, {{0, 0}, {2, 3}}, {{0, 0}, {2, 0}, {2, 3}, {0, 3}}},
      {"1 high: half height 1, clamped to the rectangle",
       {{-8192, 8192, 0}},
       {{0, 0}, {2, 1}},
       {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveformMesh m = paint_waveform_mesh(c.columns, c.rect, kColour);
    expect_points(positions(m), c.vertices);
    // Each quad of four vertices takes six indices, two triangles sharing the diagonal from b to b
    // + 2. The second quad has b = 4 and so the indices 4, 5, 6, 4, 6, 7.
    ASSERT_EQ(m.indices.size(), m.vertices.size() / 4 * 6);
    for (std::size_t q = 0; q < m.vertices.size() / 4; ++q) {
      const std::uint32_t b = static_cast<std::uint32_t>(q * 4);
      EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin() + q * 6, m.indices.begin() + q * 6 + 6),
                (std::vector<std::uint32_t>{b, b + 1, b + 2, b, b + 2, b + 3}));
    }
    for (const MeshVertex& v : m.vertices) {
      EXPECT_EQ(v.uv.x, 0);
      EXPECT_EQ(v.uv.y, 0);
    }
  }
}

TEST(TimelineWaveform, ColoursAndEmptyInput) {
  const std::vector<WaveformColumn> cols = {{-100, 100, 50}};
  const WaveformMesh m = paint_waveform_mesh(cols, {{0, 0}, {5, 10}}, IM_COL32(255, 255, 255, 0));
  ASSERT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.vertices[0].colour, IM_COL32(115, 115, 115, 0));  // transparent peak colour
  EXPECT_EQ(m.vertices[4].colour, IM_COL32(255, 255, 255, 0));  // the rms bar in the full colour
  // Three inputs that leave nothing to draw: no columns, a rectangle of no width, and one of no
  // height. The line form is checked for the last of these.
  EXPECT_TRUE(paint_waveform_mesh({}, {{0, 0}, {5, 10}}, kColour).empty());
  EXPECT_TRUE(paint_waveform_mesh(cols, {{0, 0}, {0, 10}}, kColour).empty());
  EXPECT_TRUE(paint_waveform_mesh(cols, {{0, 10}, {5, 10}}, kColour).empty());
  EXPECT_TRUE(paint_waveform(cols, {{0, 10}, {5, 10}}, kColour).empty());
}

// Two columns over 4 px are 2 px wide each, so their lines stand at the column centres, x = 1 and
// x = 3. The full-scale column spans the whole height, 0 to 40, and the second starts at 20 - 20 *
// 0.5 = 10.
TEST(TimelineWaveform, LineForm) {
  const std::vector<WaveformColumn> cols = {{-32768, 32767, 0}, {-8192, 8192, 8192}};
  const std::vector<LineSegment> lines = paint_waveform(cols, {{0, 0}, {4, 40}}, kColour);
  ASSERT_EQ(lines.size(), 3u);  // a peak line per column, an rms line for the second only
  EXPECT_EQ(lines[0].a.x, 1);
  EXPECT_EQ(lines[0].a.y, 0);
  EXPECT_EQ(lines[0].b.y, 40);
  EXPECT_EQ(lines[0].colour, waveform_peak_colour(kColour));
  EXPECT_EQ(lines[1].a.x, 3);
  EXPECT_EQ(lines[1].a.y, 10);
  EXPECT_EQ(lines[2].colour, kColour);
  EXPECT_NEAR(lines[2].a.y, 20 - 20 * std::sqrt(8192.0f / 32767.0f), 1e-4);
  for (const LineSegment& l : lines) EXPECT_EQ(l.width, 1);
}

// Each column has a peak and an rms quad, so 20,000 columns give 160,000 vertices. A 16-bit index
// reaches 65,536 of them, which makes three pieces the least possible.
TEST(TimelineWaveform, LongMeshesAreDrawnInPiecesWithinTheIndexLimit) {
  std::vector<WaveformColumn> cols(20'000, WaveformColumn{-1000, 1000, 500});
  const WaveformMesh m = paint_waveform_mesh(cols, {{0, 0}, {20'000, 50}}, kColour);
  ASSERT_EQ(m.vertices.size(), 160'000u);
  RecordingPainter p;
  draw_waveform_mesh(p, m);
  std::size_t total = 0;
  ASSERT_GE(p.shapes().size(), 3u);
  for (const RecordedShape& s : p.shapes()) {
    EXPECT_EQ(s.kind, ShapeKind::Mesh);
    EXPECT_LE(s.points.size(), kMaxMeshVertices);
    // A piece may end only between quads, as the indices of a quad refer to its own four vertices.
    // The total after the loop shows that no vertex is lost or drawn twice.
    EXPECT_EQ(s.points.size() % 4, 0u);
    total += s.points.size();
  }
  EXPECT_EQ(total, m.vertices.size());
  // The pieces follow each other: the first vertex of the second piece is the next
  // quad's.
  const std::size_t first = p.shapes()[0].points.size();
  EXPECT_EQ(p.shapes()[1].points[0].x, m.vertices[first].pos.x);
  EXPECT_EQ(p.shapes()[1].points[0].y, m.vertices[first].pos.y);
}

}  // namespace
}  // namespace quarn::ui
