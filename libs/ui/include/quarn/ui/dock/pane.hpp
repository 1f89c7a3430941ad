#pragma once
// The ten panes of the editor: their stored names (layout.json) and tab titles.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "quarn/core/json/value.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::ui {

enum class Pane : std::uint8_t {
  Preview,
  Timeline,
  MediaBin,
  Library,
  Inspector,
  Titles,
  Captions,
  Effects,
  Audio,
  Export
};

enum class LibraryPage : std::uint8_t { Art, Sounds };

inline constexpr std::size_t kPaneCount = 10;
inline constexpr std::array<Pane, kPaneCount> kAllPanes{Pane::Preview,   Pane::Timeline, Pane::MediaBin, Pane::Library,
                                                        Pane::Inspector, Pane::Titles,   Pane::Captions, Pane::Effects,
                                                        Pane::Audio,     Pane::Export};
inline constexpr std::array<std::string_view, kPaneCount> kPaneNames{
    "Preview", "Timeline", "MediaBin", "Library", "Inspector", "Titles", "Captions", "Effects", "Audio", "Export"};

std::string_view pane_name(Pane pane) noexcept;
std::string_view pane_title(Pane pane) noexcept;
// Exact, case-sensitive.
std::optional<Pane> pane_from_name(std::string_view name) noexcept;

void pane_to_json(core::json::Writer& w, Pane pane);
// A stored name as a string, or a one-key object {name: null}.
[[nodiscard]] std::expected<Pane, core::json::ReadError> pane_from_json(const core::json::Value& v);

}  // namespace quarn::ui
