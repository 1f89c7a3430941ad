/*
 * Tells whether the layout has stopped changing. Each call hashes the shell window's state, the
 * active ImGui windows and the logged item rectangles, then compares the hash with that of the
 * previous call. It therefore needs two calls at least, made when the frame's items are in the
 * log.
 */
#include "quarn/ui/app/layout_settle.hpp"

#include <bit>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

// FNV-1a over the values' bits; exact, since a settled layout repeats them exactly.
class Digest {
 public:
  // Bytes go in from the lowest up by shifting, so the hash does not depend on byte order.
  void add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= (v >> (8 * i)) & 0xFFu;
      hash_ *= 0x100000001b3ull;
    }
  }
  void add(float v) { add(std::uint64_t{std::bit_cast<std::uint32_t>(v)}); }
  void add(ImVec2 v) {
    add(v.x);
    add(v.y);
  }
  [[nodiscard]] std::uint64_t value() const noexcept { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// ImGui hides or auto-fits a window while it measures the contents, so its size may still change.
bool being_measured(const ImGuiWindow& w) {
  return w.Appearing || w.HiddenFramesCanSkipItems > 0 || w.HiddenFramesCannotSkipItems > 0 || w.AutoFitFramesX > 0 ||
         w.AutoFitFramesY > 0;
}

}  // namespace

bool LayoutSettle::settled(const WindowState& window) {
  Digest d;
  d.add(window.width);
  d.add(window.height);
  // One bit per flag: maximized and focused together give 5.
  d.add(std::uint64_t{window.maximized} | std::uint64_t{window.fullscreen} << 1 | std::uint64_t{window.focused} << 2);
  bool measuring = false;
  if (ImGuiContext* g = ImGui::GetCurrentContext()) {
    for (const ImGuiWindow* w : g->Windows) {
      if (!w->Active) continue;
      measuring |= being_measured(*w);
      d.add(std::uint64_t{w->ID});
      d.add(w->Pos);
      d.add(w->Size);
      d.add(w->ContentSize);
    }
  }
  for (const ItemRecord& r : item_log().items()) {
    d.add(r.min);
    d.add(r.max);
  }
  // The first call has nothing to compare with and is never settled.
  const bool same = !first_ && d.value() == last_;
  first_ = false;
  last_ = d.value();
  settled_ = same && !measuring;
  return settled_;
}

}  // namespace quarn::ui
