// Builds without the UI driver run no scripts.
#include "script_driver.hpp"

namespace quarn {

ui::ShellHooks script_driver_hooks(std::function<const ui::App*()>) { return {}; }
void script_driver_test_overrides() {}
void script_driver_app_made(ui::App&) {}
int script_driver_exit_status(int otherwise) { return otherwise; }

}  // namespace quarn
