#pragma once
// What a frame answers about the next one: nothing until input arrives, at once, or
// after a delay. The shell waits for events with the matching time-out. A paced
// delay (playback's next picture) is cut short by input only: repaint requests of
// other threads wait for it, since the frame it brings would show nothing new.

#include <chrono>

namespace quarn::ui {

struct Repaint {
  enum class Kind { none, now, after };

  Kind kind = Kind::none;
  std::chrono::nanoseconds delay{0};  // meaningful for `after` only
  bool wake_on_request = true;        // false for a paced delay only

  static constexpr Repaint none() noexcept { return {}; }
  static constexpr Repaint now() noexcept { return {Kind::now, {}}; }
  // A delay of zero or less is the same as `now`.
  static constexpr Repaint after(std::chrono::nanoseconds delay) noexcept {
    return delay.count() <= 0 ? now() : Repaint{Kind::after, delay};
  }
  static constexpr Repaint paced(std::chrono::nanoseconds delay) noexcept {
    return delay.count() <= 0 ? now() : Repaint{Kind::after, delay, false};
  }

  // The sooner of two answers, for callers that gather several.
  [[nodiscard]] constexpr Repaint sooner(Repaint other) const noexcept {
    if (kind == Kind::now || other.kind == Kind::none) return *this;
    if (other.kind == Kind::now || kind == Kind::none) return other;
    Repaint first = delay <= other.delay ? *this : other;
    first.wake_on_request = wake_on_request || other.wake_on_request;
    return first;
  }

  friend constexpr bool operator==(const Repaint&, const Repaint&) = default;
};

}  // namespace quarn::ui
