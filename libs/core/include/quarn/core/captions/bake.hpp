#pragma once
// Caption pages turned into title clips, so that they can be edited one by one.

#include <cstddef>

#include "quarn/core/captions/pages.hpp"
#include "quarn/core/document/sequence.hpp"

namespace quarn::core {

// One text title clip per page with text ("caption{n}" from the sequence's id
// counter), in page order. The pages go to the unlocked video track of the lane free
// over all of them when one is; a page that overlaps a page already placed there (two
// audio tracks speaking at once) goes to the first unlocked video track free over its
// own range, and lanes are appended as needed, so no two clips of a track overlap.
// Returns the number of clips added.
std::size_t bake_captions_to_titles(Sequence& sequence, const CaptionPageSet& pages);

}  // namespace quarn::core
