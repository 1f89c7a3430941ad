/*
 * Lists the fonts a title can name, each with an id, a family and style, an optional weight and
 * the embedded bytes. Entries for a variable font share one file and differ in the weight, which
 * font parsing later sets on it. Lookup by id and the default both hand out entries of the same
 * table.
 */
#include "quarn/assets/font_catalogue.hpp"

#include <array>

#include "fonts/font_data.hpp"

namespace quarn::assets {
namespace {

using namespace font_data;

const std::array<PackagedFont, 14>& catalogue() noexcept {
  // Built on the first call, because the spans come from functions that run at run time. Entries
  // without a weight are used as their file stands.
  static const std::array<PackagedFont, 14> fonts{{
      {400.0f, "font-inter-regular-3wqk", "Inter", "Regular", inter()},
      {600.0f, "font-inter-semibold-h7vd", "Inter", "SemiBold", inter()},
      {700.0f, "font-inter-bold-p2xn", "Inter", "Bold", inter()},
      {900.0f, "font-inter-black-z8ct", "Inter", "Black", inter()},
      // The file's own default weight is 100, so these always set one.
      {400.0f, "font-montserrat-regular-m4jb", "Montserrat", "Regular", montserrat()},
      {700.0f, "font-montserrat-bold-k9rf", "Montserrat", "Bold", montserrat()},
      {900.0f, "font-montserrat-black-t5wy", "Montserrat", "Black", montserrat()},
      {400.0f, "font-playfair-regular-d6ql", "Playfair Display", "Regular", playfair_display()},
      {700.0f, "font-playfair-bold-v3ns", "Playfair Display", "Bold", playfair_display()},
      {900.0f, "font-playfair-black-g7bz", "Playfair Display", "Black", playfair_display()},
      {400.0f, "font-jetbrainsmono-regular-w1kp", "JetBrains Mono", "Regular", jetbrains_mono_regular()},
      {700.0f, "font-jetbrainsmono-bold-c4hx", "JetBrains Mono", "Bold", jetbrains_mono_bold()},
      {std::nullopt, "font-anton-regular-r8fm", "Anton", "Regular", anton()},
      {std::nullopt, "font-bebasneue-regular-n5td", "Bebas Neue", "Regular", bebas_neue()},
  }};
  return fonts;
}

}  // namespace

std::span<const PackagedFont> packaged_font_catalogue() noexcept { return catalogue(); }

const PackagedFont* packaged_font_lookup(std::string_view id) noexcept {
  for (const PackagedFont& f : catalogue())
    if (f.id == id) return &f;
  return nullptr;
}

// Relies on Inter Regular staying first in the table; resolve_font uses it when no font is named.
const PackagedFont& default_packaged_font() noexcept { return catalogue()[0]; }

}  // namespace quarn::assets
