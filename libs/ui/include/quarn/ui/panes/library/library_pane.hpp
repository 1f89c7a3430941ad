#pragma once
// The Library pane: the built-in art as tiles and the packaged sounds as buttons;
// a click adds the item at the playhead as one undo step.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/assets/overlay_bitmap.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ingest/packaged_sounds.hpp"

namespace quarn::ui {

struct Editor;

// The art tiles' textures by art id, each rasterised once (96 pixels, straight
// alpha) and uploaded as "art_{id}"; kept for the run. A failed raster is tried again
// on the next frame.
class ArtTileTextures {
 public:
  using Handle = void*;  // the toolkit's texture id
  using Upload = std::function<Handle(const assets::OverlayBitmap& bitmap, const std::string& label)>;
  // Through OpenGL in the current context, deleted with this table.
  ArtTileTextures();
  // Through `upload`, which owns what it makes (tests hand in one with no GPU).
  explicit ArtTileTextures(Upload upload);
  ArtTileTextures(const ArtTileTextures&) = delete;
  ArtTileTextures& operator=(const ArtTileTextures&) = delete;
  ~ArtTileTextures();

  struct Tile {
    Handle texture = nullptr;
    float width = 0.0f, height = 0.0f;
  };
  // None when the art cannot be rasterised this frame.
  [[nodiscard]] const Tile* get(std::string_view art_id);
  [[nodiscard]] std::size_t rasterised() const noexcept { return rasterised_; }

 private:
  Upload upload_;
  bool owns_gl_ = false;
  std::map<std::string, Tile, std::less<>> tiles_;
  std::size_t rasterised_ = 0;
};

// The OpenGL table of the current toolkit context: its textures live in the context's
// GL context, so the table goes with the toolkit context (its shutdown hook runs
// while the window's GL context is still current).
[[nodiscard]] ArtTileTextures& art_tile_textures();

void library_pane_ui(Editor& app, ArtTileTextures& tiles);

// The tiles of one art category; the id of a clicked tile.
[[nodiscard]] std::optional<std::string> art_grid(std::string_view category, ArtTileTextures& tiles);
// The buttons of one sound category; the id of a clicked button.
[[nodiscard]] std::optional<std::string> sound_list(std::string_view category);

// A five-second art clip at the playhead ("art" ids), selected; "Added '{}' at the
// playhead", or "Art '{}' is not in this build".
void add_art_clip(Editor& app, std::string_view art_id, core::Time duration);
// The sound as the media item "builtin-{id}" and its clip at the playhead, the
// selection unchanged; "Could not load '{}'" when it does not decode.
void add_sound_clip(Editor& app, std::string_view sound_id);
// The same for a sound record of the catalogue's form.
void add_sound_clip(Editor& app, const ingest::PackagedSound& sound);

}  // namespace quarn::ui
