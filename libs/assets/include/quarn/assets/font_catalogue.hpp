#pragma once
// The built-in fonts: 14 faces of six open families, embedded in the program at
// build time. Entry 0 is the default font. Constant; readable from any thread.
//
// Inter, Montserrat and Playfair Display are variable-weight files shared by their
// entries, which set the `wght` axis to `weight`. JetBrains Mono's entries each have
// their weight's own file (the weight then matches the file and the face has no axis);
// Anton and Bebas Neue are static faces with no weight. Montserrat, Playfair Display
// and Anton are WOFF2 files merged from their packages' per-script files, so they map
// every character their upstream font has.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace quarn::assets {

struct PackagedFont {
  std::optional<float> weight;      // for the `wght` axis
  std::string_view id;              // "font-inter-regular-3wqk"
  std::string_view family;          // "Inter"
  std::string_view style;           // "Regular"
  std::span<const std::byte> data;  // the font file, static for the life of the program
};

[[nodiscard]] std::span<const PackagedFont> packaged_font_catalogue() noexcept;
// The entry whose id equals `id` byte for byte, or null.
[[nodiscard]] const PackagedFont* packaged_font_lookup(std::string_view id) noexcept;
// Entry 0: Inter Regular.
[[nodiscard]] const PackagedFont& default_packaged_font() noexcept;

}  // namespace quarn::assets
