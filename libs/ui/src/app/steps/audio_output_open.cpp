// Opening the audio device: no device layer in this build, so none opens and the
// transport runs on wall time.
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/audio_output.hpp"

namespace quarn::ui {

void ensure_audio_output(App& app) { (void)app; }

}  // namespace quarn::ui
