#pragma once
// The shell hooks that run a UI driver script in this run, when one is asked for.

#include <functional>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/shell/hooks.hpp"

namespace quarn {

// Empty hooks unless the build has the driver and QUARN_UI_SCRIPT names a script.
// `app` gives the application once it exists (null before).
ui::ShellHooks script_driver_hooks(std::function<const ui::App*()> app);
// Test builds only: points the update check at the server named by
// QUARN_TEST_UPDATE_SERVER ("https://host:port"), trusting QUARN_TEST_UPDATE_CA_FILE
// when set. Nothing in other builds. Called before the application is made.
void script_driver_test_overrides();
// Prepares the application just made for the script (nothing unless the build has
// the driver and a script runs).
void script_driver_app_made(ui::App& app);
// The exit status the script asks for: 0 when it ran, 1 when it failed, the driver's
// kScriptOutlivedStatus when it ran out waiting for the quit it asked for;
// `otherwise` when no script ran.
int script_driver_exit_status(int otherwise);

}  // namespace quarn
