#pragma once
// The Titles & Art pane: adds titles and images at the playhead, lists the active
// sequence's generated clips (titles, art, stills) and edits the selected one. Each
// change is one undo step; a drag or a spell of typing is one step as a whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/document/clip.hpp"
#include "quarn/core/document/media.hpp"
#include "quarn/core/document/sequence.hpp"
#include "quarn/platform/desktop/file_dialogs.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct MediaState;
struct JobState;
struct DocumentState;

void titles_pane_ui(Editor& app);
// The same with the dialogs "Add image…" asks (tests hand in their own); null for the
// desktop's.
void titles_pane_ui(Editor& app, platform::FileDialogs* dialogs);

// "Add title": a five-second title at the playhead on a free video track, selected.
void add_title_clip(core::EditorState& edit, DocumentState& document);
// "Add image…": the media dialog, then one file imported to the playhead.
void add_image_at_playhead(core::EditorState& edit, MediaState& media, JobState& jobs, platform::FileDialogs& dialogs);

// Replaces the first clip with that id (tracks in order, clips in order) of the
// sequence; an id no clip has drops the edited clip.
void replace_clip_by_id(std::string_view clip_id, core::Clip edited, std::size_t sequence,
                        std::vector<core::Sequence>& sequences);

// The list's text for a generated clip: the title's text, the art's name ("{id} (not
// in this build)"), the still's media name ("{id} (missing)").
[[nodiscard]] std::string generated_clip_label(const core::Clip& clip, const core::MediaBin& bin);

// The outline's upper limit for a size: 0.21 px per point, at most 8 px.
[[nodiscard]] float title_outline_max(float font_size);
// A colour component from the colour button: × 255, clamped, truncated.
[[nodiscard]] std::uint8_t title_colour_byte(float component);

}  // namespace quarn::ui
