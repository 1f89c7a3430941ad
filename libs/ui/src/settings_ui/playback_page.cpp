// The Playback page: preview resolution, proxy tier and scrub memory.
#include <array>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/core/settings/store.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/settings_ui/choice_menus.hpp"
#include "quarn/ui/settings_ui/page_text.hpp"
#include "quarn/ui/settings_ui/pages.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

using core::settings::ScrubMemory;

// One entry of the scrub memory menu. The views point at string literals, so they stay valid for
// the whole run.
struct ScrubChoice {
  ScrubMemory value;
  std::string_view label, hover;
};

// The middle hover text is split after \xb1 because a hex escape swallows the hex digits that
// follow it, and the 1 of "1s" would join it. As a check on the figures, 124 frames are 62 on
// either side of the playhead, about one second at 60 fps. The sizes here are wording alone: the
// budget itself comes from scrub_memory_bytes.
constexpr std::array<ScrubChoice, 3> kScrubChoices{{
    {ScrubMemory::Small, "Small (192 MB)", "~60 frames of 1080p held around the playhead."},
    {ScrubMemory::Standard, "Standard (384 MB)",
     "~124 frames of 1080p \xe2\x80\x94 about \xc2\xb1"
     "1s at 60 fps."},
    {ScrubMemory::Large, "Large (768 MB)", "Twice the standard depth; worthwhile for 4K media."},
}};

// A value missing from the table gives an empty label, which leaves the closed combo blank.
std::string_view scrub_label(ScrubMemory value) {
  for (const ScrubChoice& c : kScrubChoices)
    if (c.value == value) return c.label;
  return {};
}

// A combo box of `width` points showing `shown`, logged under `id`; `list` draws
// its entries while it is open.
template <class List>
void combo(const char* id, std::string_view shown, float width, List&& list) {
  const std::string preview(shown);
  ImGui::SetNextItemWidth(width);
  // The combo is logged before the early return, so it is logged while closed too.
  // "##proxy-quality" is logged as "proxy-quality"; an id shorter than two characters would make
  // substr throw.
  const bool open = ImGui::BeginCombo(id, preview.c_str());
  log_last_item(std::string_view(id).substr(2), {}, false);  // ids are "##name"
  // EndCombo may be called only when BeginCombo returned true.
  if (!open) return;
  list();
  ImGui::EndCombo();
}

// `stored` was read before the combo was drawn, so the highlight moves to a new choice in the next
// frame.
void scrub_memory_menu(DecodingState& decoding, ScrubMemory stored) {
  for (const ScrubChoice& c : kScrubChoices) {
    const std::string label(c.label);
    const bool current = c.value == stored;
    const bool clicked = ImGui::Selectable(label.c_str(), current);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", int(c.hover.size()), c.hover.data());
    log_last_item(c.label, c.hover, current);
    if (!clicked || current) continue;
    // The choice is saved whether or not there is a decoder; one that is already running gets the
    // new budget as well.
    core::settings::set_scrub_memory(c.value);
    // The decoder keeps its cache within the new budget from this frame on.
    if (decoding.decoder) decoding.decoder->set_decode_cache_budget(core::settings::scrub_memory_bytes(c.value));
  }
}

}  // namespace

// end_settings_grid must not run when the table did not open, hence the early return.
// settings_grid_row leaves the cursor in the second column, so a row's combo and the hint under it
// share that cell.
void playback_page_ui(Editor& app) {
  if (!begin_settings_grid("settings-playback")) return;

  settings_grid_row("Preview resolution");
  // The menu writes straight into the view state, so its result is not needed. The label was read
  // before the list was drawn, so the combo shows a new choice one frame later.
  combo("##preview-resolution", core::settings::display_label(app.view.preview_resolution), 120.0f,
        [&] { preview_resolution_menu(app.view.preview_resolution); });
  ui_hint_text(fmt::format(
      "Rendering at {}x{}. Export always uses the sequence resolution \xe2\x80\x94 this changes sharpness only, never "
      "where a clip, crop or title lands.",
      app.view.preview_width, app.view.preview_height));

  settings_grid_row("Proxy quality");
  combo("##proxy-quality", core::settings::display_label(app.media.proxy.quality), 120.0f,
        [&] { proxy_quality_menu(app); });
  ui_hint_text(
      "How many pixels exist in the media being scrubbed, and so what scrubbing costs. Media already imported keeps "
      "the proxies it has until it is reopened.");

  settings_grid_row("Scrub memory");
  // The two rows above read their value from the editor's state; this one is read from the
  // settings store on every frame.
  const ScrubMemory stored = core::settings::settings_snapshot().scrub_memory;
  combo("##scrub-memory", scrub_label(stored), 160.0f, [&] { scrub_memory_menu(app.decoding, stored); });
  ui_hint_text(
      "Decoded frames kept around the playhead while scrubbing, so revisiting them is instant \xe2\x80\x94 felt most "
      "on original (unproxied) media. A cap, not a reservation.");

  end_settings_grid();
}

}  // namespace quarn::ui
