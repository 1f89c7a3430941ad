// The logo mark: four outlined polygons on a 480 x 480 canvas.
#include "quarn/ui/logo/logo.hpp"

namespace quarn::ui {

// The view refers to a string literal, so it stays valid for the whole run and can be kept without
// copying.
std::string_view logo_svg() noexcept {
  // Polygons paint in document order, later ones over earlier ones. Strokes of width 8 reach 4
  // units past the points, so the ink spans about x 191 to 289 and y 169 to 334; mark_aspect()
  // measures that, not the square canvas.
  static constexpr std::string_view kSvg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\" viewBox=\"0 0 480 480\">\n"
      "    <polygon points=\"195.0,308.0 218.0,330.0 263.0,330.0 285.0,285.0 240.0,173.0 218.0,195.0 195.0,240.0\" "
      "fill=\"#10b981\" stroke=\"#000000\" stroke-width=\"8\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
      "    <polygon points=\"195.0,308.0 195.0,240.0 218.0,263.0 240.0,285.0 218.0,330.0\" fill=\"#0ba270\" "
      "stroke=\"#000000\" stroke-width=\"8\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
      "    <polygon points=\"240.0,285.0 263.0,330.0 218.0,330.0\" fill=\"#0a8a5f\" stroke=\"#000000\" "
      "stroke-width=\"8\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
      "    <polygon points=\"240.0,285.0 267.0,239.0 285.0,285.0 263.0,330.0\" fill=\"#0ba270\" stroke=\"#000000\" "
      "stroke-width=\"8\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
      "</svg>\n";
  return kSvg;
}

}  // namespace quarn::ui
