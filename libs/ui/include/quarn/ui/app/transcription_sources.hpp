#pragma once
// Which sources of a sequence the Captions pane offers for transcription: those that
// audible tracks play, with how long they are heard.

#include <vector>

#include "quarn/core/document/sequence.hpp"
#include "quarn/ingest/transcript_cache.hpp"

namespace quarn::ui {

struct Editor;

// Per source played on an audible track (audio, not muted, soloed when any audio
// track is): the summed timeline durations of its clips that play it (no generated
// clip, no freeze frame), in first-seen order.
[[nodiscard]] std::vector<std::pair<std::string, core::Time>> audible_source_spans(const core::Sequence& sequence);

// The rows of the sequence's file sources with audio, longest heard first (then by
// id); `transcribed` when a transcript is in memory or in the cache.
[[nodiscard]] std::vector<ingest::TranscriptSourceRow> transcribable_spans(const Editor& app,
                                                                           const core::Sequence& sequence);

}  // namespace quarn::ui
