#pragma once
// The UI fonts. Dear ImGui 1.86 cannot size a font at run time, so every face is
// rasterised once, at start-up, at each size the interface uses; a request for
// another size gets the nearest one. The sizes up to the body text's, which show the
// user's names and titles, hold every letter of the Latin blocks up to Latin
// Extended-B, of Greek and Coptic and of Cyrillic that the face has; the larger ones,
// headings in the program's own words, hold Latin-1, since each glyph costs start-up
// time and atlas memory.

#include <array>
#include <memory>
#include <span>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImGuiIO;

namespace quarn::ui {

enum class FontFace { proportional, bold, oblique, monospace };

// The sizes (points) each face is rasterised at, ascending.
[[nodiscard]] std::span<const float> font_sizes(FontFace face) noexcept;

// The size of ordinary text, the toolkit's default font.
inline constexpr float kBodyTextSize = 12.5f;

// Adds every face at every size to the atlas of `io` (the embedded DejaVu fonts),
// the proportional face at `kBodyTextSize` first so that it is the default, and
// builds the atlas. Before the first frame, once per toolkit context.
void load_fonts(ImGuiIO& io);

// The fonts of one atlas by face.
struct LoadedFont {
  float size;
  ImFont* font;
};
using FontTable = std::array<std::vector<LoadedFont>, 4>;

// The same fonts in an atlas of their own, rasterised and converted to the renderer's
// RGBA form, made without any toolkit context: the start-up builds it on another
// thread while the window opens. The toolkit counts its allocations on the current
// context, so no context may exist while it is made; the first one then shares it.
struct BuiltFonts {
  std::unique_ptr<ImFontAtlas> atlas;
  FontTable table;
};
[[nodiscard]] BuiltFonts build_font_atlas();
// Makes the fonts of `built`, whose atlas is the current context's, the ones `font`
// hands out, with the body text the default.
void use_built_fonts(ImGuiIO& io, BuiltFonts& built);

// The loaded font of `face` nearest to `size`; null before `load_fonts`.
[[nodiscard]] ImFont* font(FontFace face, float size) noexcept;

// The loaded font of the face of `current` nearest to `size`, for text drawn at a
// size of its own: a font rasterised at one size and scaled to another loses thin
// stems (an "i" at 11 points drawn from the 12.5-point atlas). `current` itself when
// it is of no loaded face.
[[nodiscard]] ImFont* font_at_size(ImFont* current, float size) noexcept;

}  // namespace quarn::ui
