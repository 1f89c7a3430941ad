// The hit test that lets the window manager move and resize an undecorated window
// from the areas the frame's own chrome draws.
#include <cstdlib>

#include "hit_test_state.hpp"
#include "quarn/platform/window.hpp"
#include "x11_moveresize.hpp"

namespace quarn::platform {
namespace {

constexpr int kDoubleClickSlop = 4;  // pixels
constexpr std::uint32_t kDoubleClickMs = 500;

// The far edges are excluded, so a point on the border shared by two adjacent areas belongs to
// just one of them.
bool inside(const HitArea& a, float x, float y) { return x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1; }

// The codes match those dragged_rect() takes: 0 to 3 are top, bottom, right and left, and 4 to 7
// are the corners.
SDL_HitTestResult resize_result(int direction) {
  switch (direction) {
    case 0: return SDL_HITTEST_RESIZE_TOP;
    case 1: return SDL_HITTEST_RESIZE_BOTTOM;
    case 2: return SDL_HITTEST_RESIZE_RIGHT;
    case 3: return SDL_HITTEST_RESIZE_LEFT;
    case 4: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case 5: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case 6: return SDL_HITTEST_RESIZE_TOPLEFT;
    case 7: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    default: return SDL_HITTEST_NORMAL;
  }
}

SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* point, void* data) {
  auto& s = *static_cast<HitTestState*>(data);
  (void)window;
  const float x = float(point->x), y = float(point->y);
  std::lock_guard lock(s.mutex);
  // Grips are tested before the drag area, so resizing wins where the two overlap.
  for (const auto& [direction, area] : s.areas.grips)
    if (inside(area, x, y)) return resize_result(direction);
  s.last_x = point->x;
  s.last_y = point->y;
  s.last_was_drag = s.areas.drag && inside(*s.areas.drag, x, y);
  return s.last_was_drag ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

}  // namespace

// The first successful call registers the test with SDL; later ones just swap the areas under the
// lock. False means SDL's hit test is not in use, as on X11, and that answer is remembered.
bool Window::set_hit_areas(WindowHitAreas areas) {
  if (!window_) return false;
  if (!hit_) hit_ = std::make_unique<HitTestState>();
  {
    std::lock_guard lock(hit_->mutex);
    hit_->areas = std::move(areas);
  }
  if (hit_->unsupported) return false;
  if (!hit_->installed) {
    if (detail::is_x11_window(window_)) {
      hit_->unsupported = true;
      return false;
    }
    // SDL keeps this raw pointer, so the state must stay at the same address while the test is
    // installed.
    if (SDL_SetWindowHitTest(window_, hit_test, hit_.get()) != 0) {
      hit_->unsupported = true;
      return false;
    }
    hit_->installed = true;
  }
  return true;
}

void Window::note_hit_test_press(std::uint32_t timestamp_ms) noexcept {
  if (!hit_) return;
  HitTestState& s = *hit_;
  std::lock_guard lock(s.mutex);
  if (!s.last_was_drag) return;
  const std::uint32_t now = timestamp_ms;
  // Presses at 1000 and 1400 ms, 3 pixels apart, make a double click. The unsigned difference
  // stays right when the timestamp wraps.
  if (s.has_press && now - s.last_press_ms <= kDoubleClickMs && std::abs(s.last_x - s.press_x) <= kDoubleClickSlop &&
      std::abs(s.last_y - s.press_y) <= kDoubleClickSlop) {
    s.toggle_maximize = true;
    // Forgetting the pair makes a third quick press start a new one instead of toggling again.
    s.has_press = false;
    return;
  }
  s.has_press = true;
  s.last_press_ms = now;
  s.press_x = s.last_x;
  s.press_y = s.last_y;
}

// The exchange reads and clears in one step, so each request is handed out once.
bool Window::take_maximize_toggle() noexcept { return hit_ && hit_->toggle_maximize.exchange(false); }

}  // namespace quarn::platform
