/*
 * Turns waveform columns into geometry: a faded peak bar from the column's minimum to its maximum,
 * with an RMS bar in the full colour over it. The same frame and column maths feed two forms, a
 * triangle mesh and a list of line segments, each with its own draw function that hands it to the
 * painter. An empty column list or a rectangle without area gives an empty result.
 */
#include "quarn/ui/timeline/waveform_paint.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::ui {

namespace {

// Lifts quiet levels while keeping the sign: 0.25 becomes 0.5 and -0.25 becomes -0.5, while 0 and
// full scale stay put.
float signed_sqrt(float v) noexcept { return v < 0.0f ? -std::sqrt(-v) : std::sqrt(v); }

struct Frame {
  float left, top, bottom, w, mid, half;
};

struct Spans {
  float lo, hi, rms_lo, rms_hi;
};

// The two divisors differ because 16-bit samples reach one step further below zero: -32768 and
// 32767 then map to exactly -1 and 1. The results are y positions held inside the rectangle, with
// the RMS span symmetric about the middle.
Spans column_spans(const WaveformColumn& c, const Frame& f) noexcept {
  const float lo = signed_sqrt(static_cast<float>(c.min) * (1.0f / 32768.0f));
  const float hi = signed_sqrt(static_cast<float>(c.max) / 32767.0f);
  const float r = std::sqrt(static_cast<float>(c.rms) / 32767.0f);
  return {std::clamp(f.mid + lo * f.half, f.top, f.bottom), std::clamp(f.mid + hi * f.half, f.top, f.bottom),
          std::clamp(f.mid - r * f.half, f.top, f.bottom), std::clamp(f.mid + r * f.half, f.top, f.bottom)};
}

// Leaves f untouched when it returns false, so callers must check the result. The negated
// comparisons also turn away a NaN width or height, which a plain "<= 0" test would let through.
bool make_frame(std::size_t n, PaintRect rect, Frame& f) noexcept {
  const float width = rect.max.x - rect.min.x;
  const float height = rect.max.y - rect.min.y;
  if (n == 0 || !(width > 0.0f) || !(height > 0.0f)) return false;
  f = {rect.min.x,
       rect.min.y,
       rect.max.y,
       width / static_cast<float>(n),
       (rect.min.y + rect.max.y) / 2.0f,
       std::max(height / 2.0f, 1.0f)};
  return true;
}

// Adds exactly four vertices and six indices for each quad. draw_waveform_mesh slices the mesh by
// these counts, so they must change together.
void add_quad(WaveformMesh& m, float x0, float x1, float ya, float yb, ImU32 colour) {
  const auto base = static_cast<std::uint32_t>(m.vertices.size());
  const ImVec2 uv(0.0f, 0.0f);
  m.vertices.push_back({{x0, ya}, uv, colour});
  m.vertices.push_back({{x1, ya}, uv, colour});
  m.vertices.push_back({{x1, yb}, uv, colour});
  m.vertices.push_back({{x0, yb}, uv, colour});
  for (std::uint32_t o : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + o);
}

}  // namespace

// Scales all four channels, alpha included, so an opaque colour becomes translucent: 255 * 0.45 +
// 0.5 is 115.25, stored as 115. The added half rounds to nearest when the cast truncates.
ImU32 waveform_peak_colour(ImU32 colour) noexcept {
  ImU32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float c = static_cast<float>((colour >> shift) & 0xffu);
    const float v = std::min(std::max(c * 0.45f + 0.5f, 0.0f), 255.0f);
    out |= static_cast<ImU32>(v) << shift;
  }
  return out;
}

WaveformMesh paint_waveform_mesh(std::span<const WaveformColumn> columns, PaintRect rect, ImU32 colour) {
  WaveformMesh mesh;
  Frame f{};
  if (!make_frame(columns.size(), rect, f)) return mesh;
  mesh.vertices.reserve(columns.size() * 8);
  mesh.indices.reserve(columns.size() * 12);
  const ImU32 peak = waveform_peak_colour(colour);
  // With more columns than pixels the bars keep a width of one pixel and overlap: 1000 columns
  // over 500 px are 0.5 px apart.
  const float bar = std::max(f.w, 1.0f);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Spans s = column_spans(columns[i], f);
    const float x0 = f.left + static_cast<float>(i) * f.w;
    add_quad(mesh, x0, x0 + bar, s.lo, s.hi, peak);
  }
  // A second pass puts the RMS quads after all the peaks; in a single pass, the next column's peak
  // would cover part of an overlapping RMS bar.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].rms == 0) continue;
    const Spans s = column_spans(columns[i], f);
    const float x0 = f.left + static_cast<float>(i) * f.w;
    add_quad(mesh, x0, x0 + bar, s.rms_lo, s.rms_hi, colour);
  }
  return mesh;
}

std::vector<LineSegment> paint_waveform(std::span<const WaveformColumn> columns, PaintRect rect, ImU32 colour) {
  std::vector<LineSegment> out;
  Frame f{};
  if (!make_frame(columns.size(), rect, f)) return out;
  out.reserve(columns.size() * 2);
  const ImU32 peak = waveform_peak_colour(colour);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Spans s = column_spans(columns[i], f);
    // A line is centred on its x, so it sits in the middle of the column, where the mesh bar
    // starts at the column's left edge.
    const float x = f.left + f.w * (static_cast<float>(i) + 0.5f);
    out.push_back({{x, s.lo}, {x, s.hi}, 1.0f, peak});
    if (columns[i].rms != 0) out.push_back({{x, s.rms_lo}, {x, s.rms_hi}, 1.0f, colour});
  }
  return out;
}

void draw_waveform_mesh(Painter& painter, const WaveformMesh& mesh) {
  if (mesh.empty()) return;
  // The mesh names the white texel (0, 0); ImGui keeps its white texel elsewhere in
  // the font atlas.
  ImTextureID texture{};
  ImVec2 white(0.0f, 0.0f);
  if (ImGui::GetCurrentContext() != nullptr) {
    texture = ImGui::GetIO().Fonts->TexID;
    white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  }
  // Quads never share vertices, so a piece is whole quads with its indices rebased.
  constexpr std::size_t kQuadsPerPiece = kMaxMeshVertices / 4;
  const std::size_t quads = mesh.vertices.size() / 4;
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  for (std::size_t q0 = 0; q0 < quads; q0 += kQuadsPerPiece) {
    const std::size_t q1 = std::min(quads, q0 + kQuadsPerPiece);
    // Each piece has its own vertex list starting at 0. For q0 = 100 the vertices start at 400 and
    // the indices at 600, and a stored index of 403 becomes 3.
    const auto base = static_cast<std::uint32_t>(q0 * 4);
    vertices.assign(mesh.vertices.begin() + static_cast<std::ptrdiff_t>(q0 * 4),
                    mesh.vertices.begin() + static_cast<std::ptrdiff_t>(q1 * 4));
    for (MeshVertex& v : vertices) v.uv = white;
    indices.clear();
    for (std::size_t i = q0 * 6; i < q1 * 6; ++i) indices.push_back(mesh.indices[i] - base);
    painter.mesh(vertices, indices, texture);
  }
}

void draw_waveform_lines(Painter& painter, std::span<const LineSegment> lines) {
  for (const LineSegment& l : lines) painter.line(l.a, l.b, l.width, l.colour);
}

}  // namespace quarn::ui
