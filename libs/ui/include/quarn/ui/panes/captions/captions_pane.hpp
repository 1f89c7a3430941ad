#pragma once
// The Captions pane: captions on and off, the transcription of the sequence's
// sources, the caption style, the transcript read and corrected word by word, and the
// bake of the captions into title clips. Every change to the document is one undo
// step through the one edit path, which rebuilds the caption pages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "quarn/core/captions/pages.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ingest/transcript_cache.hpp"
#include "quarn/ui/app/captions.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct CaptionState;
struct CaptionsPaneState;
struct Editor;
struct PaneStates;
struct MediaState;

// What the transcript's words asked for while the list was drawn; the words never
// touch the application, and the pane applies these after the last row.
struct CaptionFrameOutputs {
  std::optional<CaptionWordEdit> snapshot;  // the correction at the frame's start
  std::optional<std::string> new_text;      // the field's contents this frame
  std::optional<CaptionWordEdit> begin;     // a word was double-clicked
  bool commit = false;                      // Enter ended the field
  bool cancel = false;                      // Escape was pressed in it
  std::optional<core::Time> seek;           // a word was clicked
};

inline constexpr ImU32 kUnsureWordColour = IM_COL32(0xE2, 0xA0, 0x50, 0xFF);
inline constexpr float kUnsureBelow = 0.6f;

// How a word is shown: amber below 0.6 confidence, strong while the playhead is in
// [start, end) of its range (amber wins), and its hover text.
struct TranscriptWordLook {
  bool unsure = false;
  bool strong = false;
  std::string hover;
};
[[nodiscard]] TranscriptWordLook transcript_word_look(const core::CaptionWord& word, core::Time playhead);

// Whether `edit` is the correction of this word: the same media item and the same
// start, numerator and denominator both.
[[nodiscard]] bool word_under_correction(const std::optional<CaptionWordEdit>& edit, const core::CaptionWord& word);
// clamp(9 n + 24, 90, 260) for n characters (Unicode scalar values) of `text`.
[[nodiscard]] float correction_field_width(std::string_view text);

// One word of the transcript list: a selectable label, or the correction field when
// it is the word under correction.
void transcript_word_ui(const core::CaptionWord& word, std::size_t page, std::size_t index, core::Time playhead,
                        CaptionFrameOutputs& outputs);

// The outputs in order: the field's text, a begun correction (dropping one in
// progress), commit or else cancel, then the seek clamped to [0, duration].
void apply_caption_frame_outputs(Editor& app, const CaptionFrameOutputs& outputs);

// The correction in progress as a reword of its trimmed text (a drop when nothing is
// left), replacing any edit at the same start of that media item; one undo step and
// "Corrected transcript". Nothing without a correction in progress.
void correct_transcript_word(core::EditorState& edit, CaptionsPaneState& pane);
// One undo step setting the active sequence's captions on or off.
void set_captions_shown(core::EditorState& edit, bool shown);
// One undo step: a title clip per page with text, and the captions switched off;
// "Nothing to bake", "Baked 1 caption to a title" or "Baked {} captions to titles".
void bake_captions(core::EditorState& edit, CaptionState& captions, CaptionsPaneState& pane);

// "{} correction(s) no longer match a word and are being ignored."
[[nodiscard]] std::string unmatched_corrections_text(std::size_t count);
// "~{:.0} s" of max(e, 1) for e = duration ÷ speed below 90 s, else "~{:.0} min".
[[nodiscard]] std::string transcription_estimate_text(core::Time duration, float speed);
// "Nothing to transcribe", "Transcribing 1 source…" or "Transcribing {} sources…".
[[nodiscard]] std::string transcription_started_text(std::size_t queued);

// The first listing that holds a source ticks every listed one; later ones start
// unticked.
void seed_transcribe_selection(CaptionsPaneState& pane, const std::vector<ingest::TranscriptSourceRow>& rows);
// The listed ids that are ticked, in list order.
[[nodiscard]] std::vector<std::string> ticked_sources(const CaptionsPaneState& pane,
                                                      const std::vector<ingest::TranscriptSourceRow>& rows);
// Whether a transcription is queued or running.
[[nodiscard]] bool transcription_busy(const MediaState& media);

// The "Generate" section: sources, the model, its download, Generate and Cancel.
void transcription_section_ui(Editor& app);

// The transcript list's rows (one per caption page) in the current window: only the
// rows in view are drawn, over the heights cached for this width; `all_rows` lays out
// and draws every row instead (the reference the cache must match).
void transcript_rows_ui(CaptionsPaneState& pane, const CaptionState& captions, core::Time playhead,
                        CaptionFrameOutputs& outputs, bool all_rows = false);

// The pane, drawn into the current window (the dock's tab body).
void captions_tab_ui(Editor& app);

}  // namespace quarn::ui
