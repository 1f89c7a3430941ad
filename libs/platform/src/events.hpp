#pragma once

namespace quarn::platform::detail {

// Reserves SDL's user event for repaint requests; called once SDL's events run.
void register_repaint_event() noexcept;

}  // namespace quarn::platform::detail
