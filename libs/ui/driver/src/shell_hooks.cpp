#include "quarn/ui/driver/driver.hpp"

namespace quarn::ui::driver {

ShellHooks shell_hooks(Driver& driver) {
  return ShellHooks{[&driver](std::vector<SDL_Event>& events) { driver.before_frame(events); },
                    [&driver] { driver.before_swap(); }};
}

}  // namespace quarn::ui::driver
