#pragma once

#include <functional>

namespace quarn::ui {

// Runs a confirmation dialog's body with text wrapping off: its texts are never wrapped.
void dialog_body_scope(const std::function<void()>& body);

}  // namespace quarn::ui
