#include "quarn/ui/toolkit/fonts.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <imgui.h>

#include "quarn/assets/ui_fonts.hpp"

namespace quarn::ui {
namespace {

// Latin-1 and the few further characters the program's own words use: dashes, bullet
// and ellipsis (U+2010..U+2027), minus (U+2212), less- and greater-or-equal and the
// replacement character shown for file names that are not UTF-8.
constexpr ImWchar kHeadingRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2212, 0x2212,
                                      0x2264, 0x2265, 0xFFFD, 0xFFFD, 0};
// Text up to the body size also shows names and titles, which are the user's: every
// letter of Latin Extended-A and -B, Greek and Coptic, and Cyrillic that a face holds
// (one it lacks is simply not rasterised), so that "Łódź" reads as typed.
constexpr ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2010, 0x2027,
                                   0x2212, 0x2212, 0x2264, 0x2265, 0xFFFD, 0xFFFD, 0};

constexpr std::array kProportionalSizes{9.0f, 10.0f, 10.5f, 11.0f, 12.0f, 12.5f, 14.0f, 15.0f, 18.0f, 22.0f};
constexpr std::array kBoldSizes{11.0f, 12.0f, 12.5f, 15.0f, 18.0f, 19.0f, 22.0f};
constexpr std::array kObliqueSizes{11.0f, 12.5f};
constexpr std::array kMonospaceSizes{11.0f, 12.0f, 12.5f};

// One list per face, for the toolkit context whose atlas was built last.
FontTable g_fonts;

std::span<const std::byte> face_data(FontFace face) noexcept {
  switch (face) {
    case FontFace::proportional: return assets::ui_fonts::sans();
    case FontFace::bold: return assets::ui_fonts::sans_bold();
    case FontFace::oblique: return assets::ui_fonts::sans_oblique();
    case FontFace::monospace: return assets::ui_fonts::mono();
  }
  return assets::ui_fonts::sans();
}

ImFont* add(ImFontAtlas& atlas, FontFace face, float size) {
  const auto data = face_data(face);
  ImFontConfig config;
  config.OversampleH = 1;
  config.OversampleV = 1;
  // The bytes live in the program image. An atlas that does not own a font's bytes
  // copies them, the whole face for every size; told it owns them, it reads ours, and
  // is told otherwise at once so that it never frees them.
  config.FontDataOwnedByAtlas = true;
  ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<std::byte*>(data.data()), static_cast<int>(data.size()), size,
                                             &config, size <= kBodyTextSize ? kTextRanges : kHeadingRanges);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return added;
}

void add_fonts(ImFontAtlas& atlas, FontTable& table) {
  atlas.Clear();
  // Rounded up to a power of two the height can be nearly twice what the glyphs fill,
  // in every copy of the pixels.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (auto& list : table) list.clear();
  auto& proportional = table[static_cast<int>(FontFace::proportional)];
  proportional.push_back({kBodyTextSize, add(atlas, FontFace::proportional, kBodyTextSize)});
  for (const FontFace face : {FontFace::proportional, FontFace::bold, FontFace::oblique, FontFace::monospace}) {
    auto& list = table[static_cast<int>(face)];
    for (const float size : font_sizes(face)) {
      if (face == FontFace::proportional && size == kBodyTextSize) continue;
      list.push_back({size, add(atlas, face, size)});
    }
  }
  atlas.Build();
}

}  // namespace

std::span<const float> font_sizes(FontFace face) noexcept {
  switch (face) {
    case FontFace::proportional: return kProportionalSizes;
    case FontFace::bold: return kBoldSizes;
    case FontFace::oblique: return kObliqueSizes;
    case FontFace::monospace: return kMonospaceSizes;
  }
  return {};
}

void load_fonts(ImGuiIO& io) {
  add_fonts(*io.Fonts, g_fonts);
  io.FontDefault = g_fonts[static_cast<int>(FontFace::proportional)].front().font;
}

BuiltFonts build_font_atlas() {
  BuiltFonts built;
  built.atlas = std::make_unique<ImFontAtlas>();
  add_fonts(*built.atlas, built.table);
  // The renderer uploads the atlas in this form; converted here, off the UI thread.
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  built.atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  return built;
}

void use_built_fonts(ImGuiIO& io, BuiltFonts& built) {
  g_fonts = std::move(built.table);
  io.FontDefault = g_fonts[static_cast<int>(FontFace::proportional)].front().font;
}

namespace {
// The table outlives the context whose atlas loaded it (a headless context made
// after a program one, as test binaries do), and a font of a destroyed atlas must
// never be drawn with.
bool in_current_atlas(ImFont* f) noexcept {
  return f != nullptr && ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().Fonts->Fonts.contains(f);
}
}  // namespace

ImFont* font(FontFace face, float size) noexcept {
  const auto& list = g_fonts[static_cast<int>(face)];
  ImFont* best = nullptr;
  float best_gap = 0;
  for (const auto& f : list) {
    const float gap = std::fabs(f.size - size);
    if (!best || gap < best_gap) {
      best = f.font;
      best_gap = gap;
    }
  }
  return in_current_atlas(best) ? best : nullptr;
}

ImFont* font_at_size(ImFont* current, float size) noexcept {
  for (std::size_t face = 0; face < g_fonts.size(); ++face) {
    for (const auto& f : g_fonts[face]) {
      if (f.font == current) {
        ImFont* sized = font(static_cast<FontFace>(face), size);
        return sized ? sized : current;
      }
    }
  }
  return current;
}

}  // namespace quarn::ui
