#pragma once
// What follows an edit of the document: the silence results dropped, the captions
// and the mix plan rebuilt.

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct DecodingState;
struct MediaState;
struct CaptionState;
struct AnalysisState;

// A running silence analysis is abandoned and the silence ranges cleared.
void on_timeline_changed(core::EditorState& edit, DecodingState& decoding, AnalysisState& analysis);
// The follow-up of every edit: captions, the cached end time, the mix plan.
void resync_audio(Editor& app);
void refresh_caption_pages(core::EditorState& edit, MediaState& media, CaptionState& captions);

}  // namespace quarn::ui
