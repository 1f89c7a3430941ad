#pragma once

namespace quarn::platform::detail {

// Reserves SDL's user event for repaint requests; called once SDL's events run.
void register_repaint_event() noexcept;

// Puts a handler in front of SDL's for SIGTERM and SIGINT that notes the request for
// `termination_requested`; called once SDL's events run.
void watch_termination_signals() noexcept;

}  // namespace quarn::platform::detail
