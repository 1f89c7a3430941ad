#pragma once
// The frame's close request (step 18 of `App::update`), with the termination signal
// named, so that tests can give either kind of request.

#include "quarn/ui/shell/frame_input.hpp"

namespace quarn::ui {

struct Editor;

// A requested close saves the dock layout and the session. With unsaved changes
// not yet discarded it then asks "Unsaved changes" and cancels the close, unless
// `terminating`: a termination signal waits for no answer, so the work is written as
// the recovery snapshot that the next start offers, and the close goes ahead.
// `handle_close_request(app, input)` passes `platform::termination_requested()`.
void handle_close_request(Editor& app, const FrameInput& input, bool terminating);

}  // namespace quarn::ui
