#pragma once
// The App as the program makes it with no project, for tests that drive it whole.

#include <memory>

#include "quarn/ui/app/app.hpp"

namespace quarn::ui::testing {

// On the headless GPU device; null, with the reason added as a test failure, when
// the device or the App cannot be made.
[[nodiscard]] std::unique_ptr<App> make_headless_app();

}  // namespace quarn::ui::testing
