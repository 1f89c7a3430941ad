// The Library pane's layout: the Art/Sounds header, then the tiles or buttons of
// each category; a click's edit runs after all of them are drawn.
#include "quarn/ui/panes/library/library_pane.hpp"

#include <algorithm>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/assets/art_catalogue.hpp"
#include "quarn/ingest/packaged_sounds.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/library/art_tile_paint.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

constexpr float kSmallText = 11.0f;  // the toolkit's small text
// These names are compared exactly with each entry's category and set the order of the headings.
// An entry whose category is not listed here does not appear in the pane.
constexpr std::string_view kArtCategories[] = {"Shapes", "Arrows", "Marks", "Callouts"};
constexpr std::string_view kSoundCategories[] = {"Clicks", "Interface", "Alerts", "Transitions", "Texture"};

void header(ViewState& view) {
  ImGui::TextUnformatted("Library");
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  // Read before the clicks below, so the highlight changes a frame after the page does. The body
  // is drawn after the header and already shows the new page.
  const bool art = view.library_page == LibraryPage::Art;
  // The explicit size matters: a Selectable otherwise fills the rest of the line and would leave
  // no room for the second one.
  if (ImGui::Selectable("Art", art, 0, ImGui::CalcTextSize("Art"))) view.library_page = LibraryPage::Art;
  log_last_item("Art", {}, art);
  ImGui::SameLine();
  if (ImGui::Selectable("Sounds", !art, 0, ImGui::CalcTextSize("Sounds"))) view.library_page = LibraryPage::Sounds;
  log_last_item("Sounds", {}, !art);
  ImGui::Separator();
}

void category_heading(std::string_view name) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  text(name, kSmallText, true);
}

// Items left to right, wrapping onto a new line when the next would pass the edge.
void wrap_before(float width, bool first) {
  // The first item of a category must start its own line, and the last item drawn before it is the
  // heading.
  if (first) return;
  // Works out where the next item would end. If the last one ends at 300, with a spacing of 8 and
  // a width of 72, the edge must be at 380 or beyond to stay on the line.
  const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
  // Item rectangles are in screen coordinates while the content region is relative to the window,
  // so the window position is added. Without SameLine, ImGui starts a new line by itself.
  if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

// The click is held until every category is drawn, so the edit does not run in the middle of the
// grid.
void art_body(core::EditorState& edit, DocumentState& document, ArtTileTextures& tiles) {
  std::optional<std::string> clicked;
  for (std::string_view category : kArtCategories) {
    category_heading(category);
    if (auto id = art_grid(category, tiles)) clicked = std::move(id);
  }
  if (clicked) add_art_clip(edit, document, *clicked, core::Time{5, 1});
}

void sounds_body(Editor& app) {
  std::optional<std::string> clicked;
  for (std::string_view category : kSoundCategories) {
    category_heading(category);
    if (auto id = sound_list(category)) clicked = std::move(id);
  }
  if (clicked) add_sound_clip(app, *clicked);
}

}  // namespace

// Draws the tiles of one category and returns the id of the one clicked, or nothing. It makes no
// edit itself; the caller decides what a click does.
std::optional<std::string> art_grid(std::string_view category, ArtTileTextures& tiles) {
  std::optional<std::string> clicked;
  bool first = true;
  for (const assets::PackagedArt& art : assets::packaged_art_catalogue()) {
    if (art.category != category) continue;
    wrap_before(kArtTileSize, first);
    first = false;
    // Every tile's button has the same label, so the art id is what keeps them apart for ImGui.
    ImGui::PushID(art.id.data(), art.id.data() + art.id.size());
    // Taken before the button, which moves the cursor on; the tile is painted over the button's
    // area from this corner.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton("##tile", ImVec2(kArtTileSize, kArtTileSize));
    // Asked right after the button, while it is still the last item, and kept for both the outline
    // and the tooltip.
    const bool hovered = ImGui::IsItemHovered();
    // Tiles scrolled out of sight are neither painted nor rasterised.
    if (ImGui::IsItemVisible()) {
      DrawListPainter painter(ImGui::GetWindowDrawList());
      std::optional<ArtTilePicture> picture;
      // No texture is an ordinary case, for instance when rasterising failed; the tile is then
      // painted without a picture but can still be clicked.
      if (const ArtTileTextures::Tile* tile = tiles.get(art.id); tile != nullptr && tile->width > 0.0f)
        picture = ArtTilePicture{tile->texture.toolkit_id(), ImVec2(tile->width, tile->height)};
      paint_art_tile(painter, min,
                     hovered ? std::optional<ImU32>(ImGui::GetColorU32(ImGuiCol_ButtonHovered)) : std::nullopt,
                     picture);
    }
    // Logged before the tooltip's window can stand in as the last item.
    log_last_item(art.name, art.name, false);
    if (hovered) ImGui::SetTooltip("%.*s", static_cast<int>(art.name.size()), art.name.data());
    ImGui::PopID();
    if (pressed) clicked = std::string(art.id);
  }
  return clicked;
}

// The buttons' counterpart of art_grid: it draws one category and returns the clicked sound's id
// without adding anything.
std::optional<std::string> sound_list(std::string_view category) {
  std::optional<std::string> clicked;
  bool first = true;
  for (const ingest::PackagedSound& sound : ingest::packaged_sounds()) {
    if (sound.category != category) continue;
    // An owned copy supplies the null-terminated text that the size measurement below needs.
    const std::string name(sound.name);
    // The button's width has to be predicted before it is drawn: text 60 wide with a padding of 4
    // on each side gives 68.
    wrap_before(ImGui::CalcTextSize(name.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x, first);
    first = false;
    ImGui::PushID(sound.id.data(), sound.id.data() + sound.id.size());
    if (button(name, ImVec2(0, 0), "Add at the playhead").clicked) clicked = std::string(sound.id);
    ImGui::PopID();
  }
  return clicked;
}

// The header stays outside the child region, so it does not scroll away with the tiles.
void library_pane_ui(Editor& app, ArtTileTextures& tiles) {
  header(app.view);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The floor of 64 keeps the child's size positive: zero or a negative number would have a
  // special meaning to ImGui.
  ImGui::BeginChild("##library", ImVec2(std::max(avail.x, 64.0f), std::max(avail.y, 64.0f)), false);
  if (app.view.library_page == LibraryPage::Art) {
    art_body(app.edit, app.document, tiles);
  } else {
    sounds_body(app);
  }
  // ImGui requires this call after every BeginChild, whatever that returned.
  ImGui::EndChild();
}

}  // namespace quarn::ui
