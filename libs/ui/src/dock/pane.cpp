/*
 * Translates panes to and from the names used in JSON and supplies their display titles. The
 * numeric value of a Pane is the index into the name and title tables, and reading goes back from
 * a name's index through kAllPanes, so these tables must share one order.
 */
#include "quarn/ui/dock/pane.hpp"

#include "quarn/core/json/read.hpp"

namespace quarn::ui {
namespace {
// Follows the order of the Pane values. A missing last entry would still compile and give an empty
// title.
constexpr std::array<std::string_view, kPaneCount> kTitles{"Preview",        "Timeline",         "Media Bin", "Library",
                                                           "Inspector",      "Titles",           "Captions",  "Effects",
                                                           "Audio & Tracks", "Sequence & Export"};
}  // namespace

std::string_view pane_name(Pane pane) noexcept { return kPaneNames[static_cast<std::size_t>(pane)]; }
std::string_view pane_title(Pane pane) noexcept { return kTitles[static_cast<std::size_t>(pane)]; }

// Compares whole names exactly; an unknown name gives nullopt.
std::optional<Pane> pane_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kPaneCount; ++i)
    if (kPaneNames[i] == name) return kAllPanes[i];
  return std::nullopt;
}

void pane_to_json(core::json::Writer& w, Pane pane) { w.string(pane_name(pane)); }

std::expected<Pane, core::json::ReadError> pane_from_json(const core::json::Value& v) {
  auto index = core::json::read_unit_enum(v, kPaneNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return kAllPanes[*index];
}

}  // namespace quarn::ui
