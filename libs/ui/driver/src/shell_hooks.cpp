/*
 * Forwards the shell's three frame hooks to a Driver, captured by reference, so it must outlive
 * the hooks.
 */
#include "quarn/ui/driver/driver.hpp"

namespace quarn::ui::driver {

ShellHooks shell_hooks(Driver& driver) {
  ShellHooks hooks;
  hooks.before_frame = [&driver](std::vector<SDL_Event>& events) { driver.before_frame(events); };
  hooks.before_swap = [&driver] { driver.before_swap(); };
  hooks.after_swap = [&driver] { driver.after_swap(); };
  return hooks;
}

}  // namespace quarn::ui::driver
