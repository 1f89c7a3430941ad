// The Media Bin pane: the project's media as tiles to import, relink, drag onto the
// timeline or double-click to insert at the playhead.
#include <algorithm>
#include <cmath>

#include <fmt/core.h>
#include <imgui.h>

#include "quarn/ingest/waveform.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/pick_file.hpp"
#include "quarn/ui/logo/logo_texture.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/timeline/events.hpp"
#include "quarn/ui/timeline/filmstrip_textures.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {

namespace fs = std::filesystem;

namespace {

// The picture takes the top 108 points of a tile 125 high, which leaves the 17 points that the
// name is centred in below. The three numbers must change together.
constexpr float kThumbHeight = 108.0f;
constexpr float kTileHeight = 125.0f;
// Lower bound that keeps divisors from being zero.
constexpr float kEpsilon = 1.1920929e-7f;

ImU32 rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// What one tile needs for this frame. It holds its own strings, so it stays valid when the project
// changes, and its id is the key into the strips, waveforms and loudness values. Loudness is empty
// when none is stored for the id.
struct BinTile {
  std::string id;
  std::string name;
  std::optional<float> loudness;
  core::Time duration;
  bool missing = false;
};

// Cut at a character boundary so that the text and "…" fit in `width`.
std::string fit_with_ellipsis(ImFont* font, float size, const std::string& text, float width) {
  const auto measure = [&](std::string_view s) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
  };
  if (measure(text) <= width) return text;
  std::string cut = text;
  while (!cut.empty()) {
    // Steps back over UTF-8 continuation bytes to the start of the last character, so one whole
    // character goes at a time. "aé" is the bytes 61 C3 A9: the step goes from A9 to C3, and "a"
    // is left.
    std::size_t end = cut.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
    cut.resize(end);
    if (measure(cut + "\u2026") <= width) break;
  }
  // When nothing fits, the text has been cut down to nothing and the ellipsis is returned alone,
  // even if it is wider than the space.
  return cut + "\u2026";
}

// The columns side by side across the rectangle, each a filled bar about its middle.
void paint_waveform_bars(Painter& painter, const std::vector<ingest::PeakBucket>& columns, ImVec2 a, ImVec2 b,
                         ImU32 colour) {
  if (columns.empty() || b.x <= a.x || b.y <= a.y) return;
  const float step = (b.x - a.x) / static_cast<float>(columns.size());
  const float mid = (a.y + b.y) / 2, half = (b.y - a.y) / 2;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const float x = a.x + step * static_cast<float>(c);
    // Samples span the 16-bit range and y grows downwards, so the maximum gives the top edge. With
    // the middle at 54 and a half height of 50, a peak of 16384 puts the top at 54 - 25 = 29.
    const float top = mid - half * static_cast<float>(columns[c].max) / 32768.0f;
    const float bottom = mid - half * static_cast<float>(columns[c].min) / 32768.0f;
    // Each bar is at least one point wide and high, so silence shows as a thin line and narrow
    // columns leave no gaps.
    painter.fill_rect({{x, top}, {x + std::max(step, 1.0f), std::max(bottom, top + 1.0f)}}, 0.0f, colour);
  }
}

// Drops fractions and shows negative durations as zero. There is no hours field: 75.9 seconds
// gives "1:15" and 3700 seconds gives "61:40".
std::string badge_text(core::Time duration) {
  const auto secs = static_cast<std::uint64_t>(std::max(0.0, duration.as_secs_f64()));
  return fmt::format("{}:{:02}", secs / 60, secs % 60);
}

// The strip frame at the time under the pointer (the first frame without hover),
// cropped to fill the thumbnail area without distortion.
bool paint_tile_thumbnail(Painter& painter, FilmstripTextures& cache, const BinTile& tile, ImVec2 p0, ImVec2 p1) {
  const ingest::ThumbStrip* strip = cache.strip(tile.id);
  // False means nothing was painted, and the caller then draws the waveform.
  if (strip == nullptr) return false;
  cache.begin_pass();
  const float width = p1.x - p0.x;
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  core::Time t;
  if (pointer.x >= p0.x && pointer.x <= p1.x && pointer.y >= p0.y && pointer.y <= p0.y + kThumbHeight) {
    const float frac = std::clamp((pointer.x - p0.x) / std::max(width, kEpsilon), 0.0f, 1.0f);
    // The pointer's share of the width becomes the same share of the duration. The upper limit
    // keeps rounding from going past the end.
    t = std::min(core::time_from_secs(std::max(0.0, tile.duration.as_secs_f64()) * frac), tile.duration);
  }
  const auto texture = cache.texture(tile.id, t);
  if (!texture) return false;
  // Compares the aspect ratio of the strip with that of the thumbnail area and crops the axis that
  // is too long. At 192 by 108 the area has 1.778; a 4:3 strip has 1.333, so v runs from 0.5 -
  // 0.375 = 0.125 to 0.875 and u stays whole.
  const float a = std::max(static_cast<float>(strip->width()) / static_cast<float>(strip->height()), kEpsilon);
  const float f = std::max(width / kThumbHeight, kEpsilon);
  ImVec2 uv0{0.0f, 0.0f}, uv1{1.0f, 1.0f};
  if (a > f) {
    uv0.x = 0.5f - f / a / 2;
    uv1.x = 0.5f + f / a / 2;
  } else {
    uv0.y = 0.5f - a / f / 2;
    uv1.y = 0.5f + a / f / 2;
  }
  painter.image(*texture, {p0, {p1.x, p0.y + kThumbHeight}}, uv0, uv1, rgba(255, 255, 255));
  // Scripts wait for the picture here.
  item_log().add(ItemRecord{0, "media-thumb-" + tile.id, p0, {p1.x, p0.y + kThumbHeight}, {}});
  return true;
}

// Paints from back to front: background, picture or waveform, badge, name, border. Later steps
// cover earlier ones, so the order matters.
void paint_media_tile(Painter& painter, MediaState& media_state, FilmstripTextures* filmstrips, const BinTile& tile,
                      ImVec2 p0, ImVec2 p1, bool hovered) {
  const float width = p1.x - p0.x;
  painter.fill_rect({p0, p1}, 4.0f, tile.missing ? rgba(52, 30, 27) : rgba(24, 25, 30));
  // The condition does the painting itself. The waveform is drawn only when there are no strip
  // textures or no picture is ready.
  if (filmstrips != nullptr && paint_tile_thumbnail(painter, *filmstrips, tile, p0, p1)) {
    // The picture stands in for the waveform.
  } else if (auto peaks = media_state.waveforms.find(tile.id); peaks != media_state.waveforms.end()) {
    // Asks for one column per whole point of the tile's width. They are drawn inside a margin of 4
    // on each side, so a tile 192 wide spreads 192 columns over 184 points, and the one-point
    // minimum makes neighbours overlap slightly.
    const auto columns = ingest::peaks_to_columns(peaks->second, 0, 0, peaks->second.total_frames,
                                                  static_cast<std::size_t>(std::max(0.0f, width)));
    paint_waveform_bars(painter, columns, {p0.x + 4, p0.y + 4}, {p1.x - 4, p0.y + kThumbHeight - 4},
                        rgba(180, 240, 210));
  }
  const std::string badge = badge_text(tile.duration);
  ImFont* font = font_at_size(ImGui::GetFont(), 10.0f);
  const ImVec2 g = font->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, badge.c_str());
  // The box is 8 points wider than its text and flush with the tile's right edge. Text 20 wide
  // gives a box from 28 points left of that edge, with the text starting 24 points left of it.
  const ImVec2 box0{p1.x - g.x - 8, p0.y + 4}, box1{p1.x, p0.y + 6 + g.y};
  painter.fill_rect({box0, box1}, 3.0f, rgba(0, 0, 0, 170));
  // Scripts find the badge and its text here.
  item_log().add(ItemRecord{0, "media-badge-" + tile.id, box0, box1, badge});
  painter.text({p1.x - g.x - 4, p0.y + 5}, TextAnchor::TopLeft, badge, 10.0f, rgba(225, 232, 228));
  // The name starts 5 points in from the left, and taking off 10 leaves the same margin on the
  // right.
  const std::string name = fit_with_ellipsis(font, 11.0f, tile.name, width - 10);
  const float th = font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, name.c_str()).y;
  painter.text({p0.x + 5, p0.y + kThumbHeight + (17 - th) / 2}, TextAnchor::TopLeft, name, 11.0f,
               tile.missing ? rgba(230, 140, 120) : rgba(198, 208, 203));
  // A one-point border centred on the tile's edge.
  const PaintRect border{{p0.x - 0.5f, p0.y - 0.5f}, {p1.x + 0.5f, p1.y + 0.5f}};
  painter.stroke_rect(border, 4.5f, 1.0f, hovered ? ImGui::GetColorU32(ImGuiCol_Border) : rgba(18, 18, 18, 18));
}

// By value: relinking erases the entry of `missing_media` these came from.
void relink(core::EditorState& edit, MediaState& media_state, JobState& jobs, platform::FileDialogs& dialogs,
            std::string id, std::string expected) {
  // Used for the dialog title and the status text. A name that is empty or not valid UTF-8 cannot
  // be shown there and becomes "media".
  std::string name = stored_file_name(expected);
  if (name.empty() || !platform::is_valid_utf8(name)) name = "media";
  auto choice = pick_file_with_dialog(dialogs, {fmt::format("Locate {}", name), {}, std::nullopt});
  if (!choice) {
    edit.status_line = choice.error().message();
    return;
  }
  if (!*choice) return;
  const fs::path chosen = **choice;
  // The chosen item is relinked before the others are looked at. That takes it out of
  // missing_media, so the loop below does not meet it again.
  std::vector<std::pair<std::string, std::string>> relinked{
      {id, relink_media_item(edit, media_state, id, chosen.string())}};
  if (chosen.has_parent_path()) {
    // A copy, because relink_media_item erases from missing_media and would invalidate the
    // iteration.
    const auto others = media_state.missing_media;
    for (const auto& [other, path] : others) {
      const std::string file = stored_file_name(path);
      // Without a file name the candidate would be the folder itself, which exists and would be
      // taken for a match.
      if (file.empty()) continue;
      std::error_code ec;
      const fs::path candidate = chosen.parent_path() / file;
      // A file of the same name in the chosen folder is enough for a match; its content is not
      // compared. If a.mov is picked and the missing b.mov lies beside it, both are relinked, each
      // with its own commit.
      if (fs::exists(candidate, ec))
        relinked.emplace_back(other, relink_media_item(edit, media_state, other, candidate.string()));
    }
  }
  // All relinked files go into one reload batch. The entries carry the canonical paths that
  // relink_media_item returned.
  queue_media_for_ingest(edit, media_state, jobs, relinked);
  edit.status_line = relinked.size() == 1 ? fmt::format("Relinked {}", name)
                                          : fmt::format("Relinked {} and {} other file(s) from the same folder", name,
                                                        relinked.size() - 1);
}

}  // namespace

// Inserts at the given time, or at the playhead when there is none. An unknown id or a project
// without an active sequence leaves the project and the status line untouched.
void place_bin_item_on_timeline(core::EditorState& edit, const std::string& media_id, std::optional<core::Time> at) {
  const auto& items = edit.project().media_bin.items;
  auto it = items.find(media_id);
  if (it == items.end()) return;
  const core::MediaItem item = it->second;
  core::Project next = edit.project();
  // Points into the project copy, so all work on the sequence has to be finished before that copy
  // is moved into the commit.
  core::Sequence* seq = active_sequence_in(edit, next);
  if (seq == nullptr) return;
  std::vector<std::string> ids;
  (void)place_media_on_lanes(*seq, item, at.value_or(edit.playhead), item.origin.is_file() ? 0.35f : 1.0f, ids);
  core::commit_edit(edit, std::move(next));
  edit.status_line = fmt::format("Inserted clip '{}' onto timeline", media_id);
}

// Supplies the subprocess dialogs for the overload below, which lets a caller bring its own
// instead.
void media_bin_pane(Editor& app, LogoTextures* logos, FilmstripTextures* filmstrips) {
  auto dialogs = platform::make_subprocess_file_dialogs({});
  media_bin_pane(app, *dialogs, logos, filmstrips);
}

// Runs once per frame. The import button is handled first, then the bin is copied into tiles, the
// tiles are laid out and painted, and a requested insert or relink is carried out last.
void media_bin_pane(Editor& app, platform::FileDialogs& dialogs, LogoTextures* logos, FilmstripTextures* filmstrips) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Project Media");
  ImGui::SameLine();
  // The click is only noted here. The log and tooltip calls refer to the last item drawn, so they
  // have to follow the button directly.
  const bool import = ImGui::Button("Import\u2026");
  log_last_item("Import\u2026", "Import media files or folder", false);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Import media files or folder");
  if (import) {
    auto chosen = dialogs.open_files("Import Media", media_file_dialog(), std::nullopt);
    if (!chosen) {
      app.edit.status_line = log::report_failure_display("Import failed", chosen.error().message());
    } else if (!chosen->empty()) {
      // The files go into the bin alone and are not placed on the timeline.
      if (auto started = start_import_batch(app.edit, app.media, app.jobs, *chosen, ImportPlacement::bin_only());
          !started)
        app.edit.status_line = log::report_failure_display("Import failed", started.error().message());
    }
  }
  if (!app.media.missing_media.empty())
    ImGui::TextColored(ImColor(230, 140, 120), "%zu media file(s) missing", app.media.missing_media.size());
  std::vector<BinTile> tiles;
  for (const auto& [id, item] : app.project().media_bin.items) {
    // File names from the file system need not be UTF-8; the toolkit draws only text.
    BinTile t{id, platform::to_display_text(media_display_name(item)), std::nullopt, item.duration,
              app.media.missing_media.contains(id)};
    if (auto l = app.media.loudness.find(id); l != app.media.loudness.end()) t.loudness = l->second;
    tiles.push_back(std::move(t));
  }
  if (tiles.empty()) {
    ImGui::Dummy({0, 24});
    const float w = ImGui::GetContentRegionAvail().x;
    // Moves the cursor right by half the spare width. With 300 points available, the 44-point logo
    // is shifted by 128; an item wider than the pane stays at the left.
    const auto centred = [&](float item_w) {
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - item_w) / 2));
    };
    centred(44);
    // Read before the space is reserved, because Dummy moves the cursor on and the logo is drawn
    // separately into that space.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({44, 44});
    if (ImGui::IsItemVisible()) logo_texture(logos, ImGui::GetWindowDrawList(), at, {at.x + 44, at.y + 44});
    ImGui::Dummy({0, 8});
    centred(ImGui::CalcTextSize("No media imported").x);
    ImGui::TextUnformatted("No media imported");
    ImGui::Dummy({0, 2});
    const char* hint = "Drag and drop media files here, or click Import above";
    centred(ImGui::CalcTextSize(hint).x);
    ImGui::TextColored(ImColor(140, 150, 145), "%s", hint);
    ImGui::Dummy({0, 16});
  }
  ImGui::Dummy({0, 4});
  // Both actions change data that the pane is built from, so the loop only records the wish and
  // the work is done after the last tile.
  std::optional<std::string> place, relink_id;
  // The right edge in screen coordinates, taken while the cursor is still at the start of the
  // first row.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const BinTile& tile = tiles[i];
    const float width = std::clamp(192.0f, 64.0f, 208.0f);
    if (i > 0) {
      ImGui::SameLine();
      // The cursor is first put beside the previous tile, and the row is broken if this tile would
      // cross the edge. With a spacing of 8 and 600 points of room, the third tile ends at 592 and
      // fits, and the fourth starts a new row.
      if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }
    // Every tile's button has the same label, so the media id is what keeps them apart for the
    // toolkit.
    ImGui::PushID(tile.id.c_str());
    // The button moves the cursor, so the tile's corner has to be read first.
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("tile", {width, kTileHeight});
    const bool hovered = ImGui::IsItemHovered();
    const std::string hover_text =
        tile.missing ? fmt::format("{} is missing \u2014 click to locate it", tile.name)
                     : fmt::format("{}{}\nDrag onto the timeline, or double-click to insert at the playhead", tile.name,
                                   tile.loudness ? fmt::format("\n{:.1f} LUFS", *tile.loudness) : std::string());
    log_last_item("media-tile-" + tile.id, hover_text, false);
    // Tiles scrolled out of view keep their button and their place in the layout but are not
    // painted.
    if (ImGui::IsItemVisible()) {
      DrawListPainter painter(ImGui::GetWindowDrawList());
      paint_media_tile(painter, app.media, filmstrips, tile, p0, {p0.x + width, p0.y + kTileHeight}, hovered);
    }
    if (ImGui::BeginDragDropSource()) {
      // The payload is the bare bytes of the id without a closing zero, so the receiver must go by
      // the payload's size.
      ImGui::SetDragDropPayload(kMediaBinPayloadType, tile.id.data(), tile.id.size());
      ImGui::TextUnformatted(tile.name.c_str());
      ImGui::EndDragDropSource();
    }
    // Passed as an argument and not as the format, since a file name may contain percent signs.
    if (hovered) ImGui::SetTooltip("%s", hover_text.c_str());
    // A missing tile answers to a single click by relinking, a present one to a double click by
    // being inserted. A missing file is therefore never inserted from here.
    if (tile.missing && ImGui::IsItemClicked()) relink_id = tile.id;
    if (!tile.missing && hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) place = tile.id;
    ImGui::PopID();
  }
  if (place) place_bin_item_on_timeline(app.edit, *place, std::nullopt);
  // The entry is looked up again by id and skipped if it is gone. Its strings are passed by value
  // because relinking erases it.
  if (relink_id)
    if (auto it = app.media.missing_media.find(*relink_id); it != app.media.missing_media.end())
      relink(app.edit, app.media, app.jobs, dialogs, it->first, it->second);
}

}  // namespace quarn::ui
