#pragma once
// The caption pages of a whole sequence: which audio tracks speak, which words each
// clip plays, their corrections, and the move from source time to timeline time.

#include <map>
#include <optional>
#include <string>

#include "quarn/core/captions/pages.hpp"
#include "quarn/core/document/clip.hpp"
#include "quarn/core/document/project.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/core/document/transcript.hpp"

namespace quarn::core {

// The common part of two ranges when its start is strictly before its end.
inline std::optional<TimeRange> caption_range_clip(const TimeRange& a, const TimeRange& b) { return a.intersection(b); }

// t - src_in at the clip's speed: exact at speed 1, else through seconds and
// `time_from_secs`.
Time scale_source_offset(Time src_in, float speed, Time t);

// The timeline range of the part of a word (source time) inside the clip's source
// range; none when nothing of it is played or the mapped range is empty.
std::optional<TimeRange> map_word_to_timeline(const Clip& clip, const TimeRange& word, const TimeRange& source_range);

// The pages of the sequence's audio tracks (the soloed ones when any is soloed, never
// muted ones) from the transcripts by media id, corrected by each media item's edits.
// Style and `enabled` are copied from `captions`.
CaptionPageSet build_sequence_caption_pages(const Sequence& sequence, const CaptionSettings& captions,
                                            const std::map<std::string, Transcript>& transcripts,
                                            const Project& project);

}  // namespace quarn::core
