#pragma once
// Waveform columns turned into shapes: one triangle mesh (all peak bars, then all
// RMS bars), or one 1-wide line segment per column and value.

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/ingest/waveform.hpp"
#include "quarn/ui/paint/painter.hpp"

namespace quarn::ui {

using WaveformColumn = ingest::PeakBucket;

struct WaveformMesh {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  bool empty() const noexcept { return vertices.empty(); }
};

struct LineSegment {
  ImVec2 a;
  ImVec2 b;
  float width = 1.0f;
  ImU32 colour = 0;
};

// The given colour at 45 % strength, alpha included.
ImU32 waveform_peak_colour(ImU32 colour) noexcept;

WaveformMesh paint_waveform_mesh(std::span<const WaveformColumn> columns, PaintRect rect, ImU32 colour);
std::vector<LineSegment> paint_waveform(std::span<const WaveformColumn> columns, PaintRect rect, ImU32 colour);

// The most vertices one painter mesh may hold: the toolkit's draw indices are 16-bit.
inline constexpr std::size_t kMaxMeshVertices = 65'535;

// Draws the mesh in pieces of whole quads, each within the index limit, with the
// toolkit's white texel.
void draw_waveform_mesh(Painter& painter, const WaveformMesh& mesh);
void draw_waveform_lines(Painter& painter, std::span<const LineSegment> lines);

}  // namespace quarn::ui
