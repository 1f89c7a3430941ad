/*
 * Copies a project so that edits to the copy cannot reach the source through shared lists. A plain
 * copy comes first, then a walk over tracks, overlays and master effects that calls writable
 * accessors for their side effect.
 */
#include <vector>

#include "quarn/core/document/project.hpp"

namespace quarn::core {
namespace {

// The writable accessors give a copy its own list when the list is still shared.
template <class T>
void unshare(Animatable<T>& value) {
  (void)value.keyframes();
}

void unshare(std::vector<Effect>& effects) {
  for (Effect& effect : effects) {
    for (auto& [name, param] : effect.params) unshare(param);
  }
}

void unshare(Clip& clip) {
  unshare(clip.gain);
  unshare(clip.crop);
  unshare(clip.transform);
  unshare(clip.effects);
}

}  // namespace

Project Project::clone() const {
  Project copy = *this;
  for (Sequence& sequence : copy.sequences) {
    for (Track& track : sequence.tracks) {
      // Must precede the loop: the clips to unshare have to be this copy's own.
      std::vector<Clip>& clips = track.clips.mut();
      for (Clip& clip : clips) unshare(clip);
      unshare(track.effects);
    }
    for (TextOverlay& overlay : sequence.overlays) {
      unshare(overlay.transform);
      unshare(overlay.effects);
    }
    unshare(sequence.master_effects);
  }
  return copy;
}

}  // namespace quarn::core
