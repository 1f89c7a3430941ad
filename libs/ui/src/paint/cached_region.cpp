/*
 * Marks stretches of a draw list so that find_region can later pick them out of the finished draw
 * data. Begin and end each add a marker callback carrying the region's id and note the buffer
 * sizes, which gives the region's vertex and index ranges. Open regions wait on a stack and move
 * to the finished marks when they close; take_region_marks hands those over and starts afresh.
 * While the switch is off, begin and end add nothing.
 */
#include "quarn/ui/paint/cached_region.hpp"

#include <cstdint>
#include <utility>

namespace quarn::ui {

namespace {

// UI thread only, like the toolkit's own context.
bool g_enabled = false;
std::vector<RegionMark> g_marks;
// A stack: the innermost open region is at the back, and it alone may close.
std::vector<RegionMark> g_open;

void* id_data(ImGuiID id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

}  // namespace

void set_cached_regions_enabled(bool on) noexcept {
  g_enabled = on;
  if (!on) {
    g_marks.clear();
    g_open.clear();
  }
}

bool cached_regions_enabled() noexcept { return g_enabled; }

void begin_cached_region(ImDrawList& list, ImGuiID id) {
  if (!g_enabled) return;
  list.AddCallback(&region_marker, id_data(id));
  g_open.push_back({.list = &list, .id = id, .vtx_begin = list.VtxBuffer.Size, .idx_begin = list.IdxBuffer.Size});
}

void end_cached_region(ImDrawList& list, ImGuiID id) {
  if (!g_enabled) return;
  // A region is whole only when its begin and end lie in one list and nest.
  if (g_open.empty() || g_open.back().list != &list || g_open.back().id != id) {
    g_open.clear();
    return;
  }
  RegionMark mark = g_open.back();
  mark.vtx_end = list.VtxBuffer.Size;
  mark.idx_end = list.IdxBuffer.Size;
  list.AddCallback(&region_marker, id_data(id));
  g_marks.push_back(mark);
  g_open.pop_back();
}

// Regions still open are discarded, so a begin without its end does not carry over into the next
// batch.
std::vector<RegionMark> take_region_marks() {
  g_open.clear();
  return std::exchange(g_marks, {});
}

// Does nothing when called. Its address is what tells a marker from other callbacks, and the id
// travels in the callback data.
void region_marker(const ImDrawList* /*list*/, const ImDrawCmd* /*cmd*/) {}

ImGuiID region_marker_id(const ImDrawCmd& cmd) noexcept {
  return static_cast<ImGuiID>(reinterpret_cast<std::uintptr_t>(cmd.UserCallbackData));
}

}  // namespace quarn::ui
