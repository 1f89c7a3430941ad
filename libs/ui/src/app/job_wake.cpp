/*
 * Makes a worker's exit request a repaint, replacing any on_exit hook already set.
 */
#include "quarn/ui/app/jobs.hpp"
#include "quarn/ui/shell/shell.hpp"

namespace quarn::ui {

log::SpawnOptions woken_on_end(log::SpawnOptions options) noexcept {
  options.on_exit = &request_repaint;
  return options;
}

}  // namespace quarn::ui
