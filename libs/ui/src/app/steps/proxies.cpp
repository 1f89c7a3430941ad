// Proxy jobs and audio stretches: no proxy or stretch job is started in this build,
// so there is nothing to collect.
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

void poll_proxy_jobs(Editor& app) { (void)app; }
void poll_stretch_jobs(Editor& app) { (void)app; }

}  // namespace quarn::ui
