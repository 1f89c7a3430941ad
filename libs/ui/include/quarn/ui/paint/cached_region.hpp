#pragma once
// Marks around a run of a draw list's commands that the renderer may draw from a copy
// of the pixels they made last time, while they and everything beneath them are the
// same. The marks are callbacks that do nothing, so a renderer that knows nothing of
// them draws the commands as usual; they are only placed while a renderer that
// honours them is on (the shell's), never for the test renderers.
//
// Textures drawn inside a region may change their pixels only through an upload that
// note_texture_upload hears of (upload_on's do), whose count the region's key holds.

#include <cstdint>
#include <vector>

#include <imgui.h>

namespace quarn::ui {

struct RegionMark {
  const ImDrawList* list = nullptr;
  ImGuiID id = 0;  // names the region from frame to frame
  // The list's vertices and indices that the region's drawing appended.
  int vtx_begin = 0, vtx_end = 0;
  int idx_begin = 0, idx_end = 0;
};

// On while the renderer that honours the marks draws the frames.
void set_cached_regions_enabled(bool on) noexcept;
[[nodiscard]] bool cached_regions_enabled() noexcept;

// A region's first and last command; nothing while the marks are off. The region's
// commands are what is drawn between the two, in `list`.
void begin_cached_region(ImDrawList& list, ImGuiID id);
void end_cached_region(ImDrawList& list, ImGuiID id);

// The frame's completed marks, which are forgotten here.
[[nodiscard]] std::vector<RegionMark> take_region_marks();

// The callback that both marks' commands hold, with the region's id as its data: the
// first of a list's commands with an id begins the region, the second ends it. One
// function, since a linker may fold two empty ones into one address.
void region_marker(const ImDrawList* list, const ImDrawCmd* cmd);
[[nodiscard]] ImGuiID region_marker_id(const ImDrawCmd& cmd) noexcept;

}  // namespace quarn::ui
