#pragma once
// Building sequence content from other content: the legacy text overlays of older
// files turned into title clips, and a vertical "Short" from the In/Out span.

#include <string>

#include "quarn/core/document/sequence.hpp"
#include "quarn/core/edit/commands.hpp"

namespace quarn::core {

// Empties `overlays`, placing each as a title clip on a free video track (a lane is
// added when none is free). Run after reseeding ids and regrouping lanes.
void migrate_legacy_overlays(Sequence& seq);

// A new sequence holding every clip of `source` that overlaps `span`, trimmed to it
// and moved so that the span starts at 0; one track per source track, unlocked.
Sequence make_short_from_range(const Sequence& source, TimeRange span, std::string id, std::string name,
                               RenderTarget target);

// "short{}" with the smallest number from 1 up that no sequence id uses.
std::size_t next_short_number(const Project& project);

// The Sequence & Export pane's command: a 1080 x 1920 Short of In..Out, reframed,
// committed and made the active sequence.
void create_short_from_in_out(EditorState& state);

}  // namespace quarn::core
