#pragma once
// The DejaVu faces the editor's own interface is drawn in, embedded at build time
// beside the built-in fonts a title can use.

#include <cstddef>
#include <span>

namespace quarn::assets::ui_fonts {

std::span<const std::byte> sans() noexcept;
std::span<const std::byte> sans_bold() noexcept;
std::span<const std::byte> sans_oblique() noexcept;
std::span<const std::byte> mono() noexcept;

}  // namespace quarn::assets::ui_fonts
