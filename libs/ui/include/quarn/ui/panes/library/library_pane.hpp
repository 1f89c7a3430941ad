#pragma once
// The Library pane: the built-in art as tiles and the packaged sounds as buttons;
// a click adds the item at the playhead as one undo step.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/core/value/time.hpp"
#include "quarn/ingest/packaged_sounds.hpp"
#include "quarn/ui/panes/library/art_tiles.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct DocumentState;

void library_pane_ui(Editor& app, ArtTileTextures& tiles);

// The tiles of one art category; the id of a clicked tile.
[[nodiscard]] std::optional<std::string> art_grid(std::string_view category, ArtTileTextures& tiles);
// The buttons of one sound category; the id of a clicked button.
[[nodiscard]] std::optional<std::string> sound_list(std::string_view category);

// A five-second art clip at the playhead ("art" ids), selected; "Added '{}' at the
// playhead", or "Art '{}' is not in this build".
void add_art_clip(core::EditorState& edit, DocumentState& document, std::string_view art_id, core::Time duration);
// The sound as the media item "builtin-{id}" and its clip at the playhead, the
// selection unchanged; "Could not load '{}'" when it does not decode.
void add_sound_clip(Editor& app, std::string_view sound_id);
// The same for a sound record of the catalogue's form.
void add_sound_clip(Editor& app, const ingest::PackagedSound& sound);

}  // namespace quarn::ui
