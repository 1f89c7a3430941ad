#pragma once
// Which sources of a sequence can be transcribed, and how much of each the sequence
// plays: the Captions pane's source list.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/core/document/media.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/ingest/transcript_cache.hpp"

namespace quarn::ui {

struct MediaState;

// Per source id, in first-seen order, the summed timeline durations of the clips
// that play it on the audible audio tracks (not muted, and soloed whenever any audio
// track is). Generated clips and freeze frames play no sound of a source.
[[nodiscard]] std::vector<std::pair<std::string, core::Time>> audible_source_use(const core::Sequence& sequence);

// The rows of `audible_source_use` whose item is a timed file with audio, longest
// use first, equal uses by id in byte order. `transcribed` is asked only for those.
[[nodiscard]] std::vector<ingest::TranscriptSourceRow> transcribable_spans(
    const core::Sequence& sequence, const core::MediaBin& bin,
    const std::function<bool(const std::string&)>& transcribed);

// The same over the application's project, with a source counted as transcribed
// when its transcript is held or the cache has one for the configured model. Each
// cache file is read once and again only when it changes (the model's
// `transcript_cache_probe` remembers it), so this may run every frame.
[[nodiscard]] std::vector<ingest::TranscriptSourceRow> transcribable_spans(MediaState& media,
                                                                           const core::Project& project,
                                                                           const core::Sequence& sequence);

}  // namespace quarn::ui
