#pragma once
// The font files embedded at build time, one per file (not per catalogue entry).

#include <cstddef>
#include <span>

namespace quarn::assets::font_data {

std::span<const std::byte> inter() noexcept;
std::span<const std::byte> montserrat() noexcept;
std::span<const std::byte> playfair_display() noexcept;
std::span<const std::byte> jetbrains_mono_regular() noexcept;
std::span<const std::byte> jetbrains_mono_bold() noexcept;
std::span<const std::byte> anton() noexcept;
std::span<const std::byte> bebas_neue() noexcept;

}  // namespace quarn::assets::font_data
