// The built-in fonts and the interface's own, copied into the program by the
// assembler from the installed packages (paths from the build, QUARN_ASSET_FONT_*),
// so no font file is looked for at run time and none is kept in the repository.
#include "fonts/font_data.hpp"

#include "quarn/assets/ui_fonts.hpp"

// The assembler places the file's bytes between two global labels, whose distance is the size. The
// extern "C" arrays must carry the very same names, unmangled, so that the linker joins them:
// inter gives quarn_asset_font_inter_begin and _end. The file argument has to be a string literal,
// as it is pasted into the directive. Without .previous, what the compiler emits next could land
// in .rodata.
#define QUARN_EMBED(name, file)                                     \
  asm(".section .rodata\n"                                          \
      ".balign 16\n"                                                \
      ".global quarn_asset_font_" #name                             \
      "_begin\n"                                                    \
      "quarn_asset_font_" #name                                     \
      "_begin:\n"                                                   \
      ".incbin \"" file                                             \
      "\"\n"                                                        \
      ".global quarn_asset_font_" #name                             \
      "_end\n"                                                      \
      "quarn_asset_font_" #name                                     \
      "_end:\n"                                                     \
      ".previous\n");                                               \
  extern "C" const unsigned char quarn_asset_font_##name##_begin[]; \
  extern "C" const unsigned char quarn_asset_font_##name##_end[];

// Each name may appear only once, since a repeated label does not assemble.
QUARN_EMBED(inter, QUARN_ASSET_FONT_INTER)
QUARN_EMBED(montserrat, QUARN_ASSET_FONT_MONTSERRAT)
QUARN_EMBED(playfair_display, QUARN_ASSET_FONT_PLAYFAIR)
QUARN_EMBED(jetbrains_mono_regular, QUARN_ASSET_FONT_JETBRAINS_REGULAR)
QUARN_EMBED(jetbrains_mono_bold, QUARN_ASSET_FONT_JETBRAINS_BOLD)
QUARN_EMBED(anton, QUARN_ASSET_FONT_ANTON)
QUARN_EMBED(bebas_neue, QUARN_ASSET_FONT_BEBAS)
QUARN_EMBED(ui_sans, QUARN_ASSET_FONT_UI_SANS)
QUARN_EMBED(ui_sans_bold, QUARN_ASSET_FONT_UI_SANS_BOLD)
QUARN_EMBED(ui_sans_oblique, QUARN_ASSET_FONT_UI_SANS_OBLIQUE)
QUARN_EMBED(ui_mono, QUARN_ASSET_FONT_UI_MONO)

namespace quarn::assets {
namespace {

// Wraps the two labels as a span over read-only program data, so nothing is copied or freed and
// the span stays valid for the whole run. An empty file gives equal labels and an empty span.
std::span<const std::byte> bytes(const unsigned char* begin, const unsigned char* end) noexcept {
  return {reinterpret_cast<const std::byte*>(begin), static_cast<std::size_t>(end - begin)};
}

}  // namespace
}  // namespace quarn::assets

namespace quarn::assets::font_data {

// Defines an accessor declared in a header. The function and symbol names are separate arguments
// because the interface fonts differ in them.
#define QUARN_FONT_SPAN(fn, name)                                                 \
  std::span<const std::byte> fn() noexcept {                                      \
    return bytes(quarn_asset_font_##name##_begin, quarn_asset_font_##name##_end); \
  }

QUARN_FONT_SPAN(inter, inter)
QUARN_FONT_SPAN(montserrat, montserrat)
QUARN_FONT_SPAN(playfair_display, playfair_display)
QUARN_FONT_SPAN(jetbrains_mono_regular, jetbrains_mono_regular)
QUARN_FONT_SPAN(jetbrains_mono_bold, jetbrains_mono_bold)
QUARN_FONT_SPAN(anton, anton)
QUARN_FONT_SPAN(bebas_neue, bebas_neue)

}  // namespace quarn::assets::font_data

namespace quarn::assets::ui_fonts {

// The ui_ prefix keeps these symbols apart from the title fonts, as assembler labels are global
// and know no namespaces: sans() reads from quarn_asset_font_ui_sans_begin.
QUARN_FONT_SPAN(sans, ui_sans)
QUARN_FONT_SPAN(sans_bold, ui_sans_bold)
QUARN_FONT_SPAN(sans_oblique, ui_sans_oblique)
QUARN_FONT_SPAN(mono, ui_mono)

}  // namespace quarn::assets::ui_fonts
