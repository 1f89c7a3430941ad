// DejaVu from the installed Debian package, copied into the program by the
// assembler so no font file has to be found at run time. The paths come from the
// build (QUARN_FONT_*).
#include "toolkit/font_data.hpp"

// Places the file between two global labels in the read-only section: _begin sits on its first
// byte and _end just past its last. The .previous directive returns the assembler to the section
// it was in, so that what follows does not land in .rodata. The extern "C" declarations keep the
// names unmangled to match the labels, and declaring arrays makes each name stand for the label's
// address, not for a pointer stored there.
#define QUARN_EMBED(name, file)                               \
  asm(".section .rodata\n"                                    \
      ".balign 16\n"                                          \
      ".global quarn_font_" #name                             \
      "_begin\n"                                              \
      "quarn_font_" #name                                     \
      "_begin:\n"                                             \
      ".incbin \"" file                                       \
      "\"\n"                                                  \
      ".global quarn_font_" #name                             \
      "_end\n"                                                \
      "quarn_font_" #name                                     \
      "_end:\n"                                               \
      ".previous\n");                                         \
  extern "C" const unsigned char quarn_font_##name##_begin[]; \
  extern "C" const unsigned char quarn_font_##name##_end[];

// The first argument becomes part of both labels, here quarn_font_sans_begin and
// quarn_font_sans_end. The labels are global, so each use needs a name of its own.
QUARN_EMBED(sans, QUARN_FONT_SANS)
QUARN_EMBED(sans_bold, QUARN_FONT_SANS_BOLD)
QUARN_EMBED(sans_oblique, QUARN_FONT_SANS_OBLIQUE)
QUARN_EMBED(mono, QUARN_FONT_MONO)

namespace quarn::ui::font_data {
namespace {

// Both pointers must come from the same font, since their difference is the byte count. The span
// owns nothing and stays valid as long as the program image is loaded.
std::span<const unsigned char> bytes(const unsigned char* begin, const unsigned char* end) noexcept {
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::span<const unsigned char> sans() noexcept { return bytes(quarn_font_sans_begin, quarn_font_sans_end); }
std::span<const unsigned char> sans_bold() noexcept {
  return bytes(quarn_font_sans_bold_begin, quarn_font_sans_bold_end);
}
std::span<const unsigned char> sans_oblique() noexcept {
  return bytes(quarn_font_sans_oblique_begin, quarn_font_sans_oblique_end);
}
std::span<const unsigned char> mono() noexcept { return bytes(quarn_font_mono_begin, quarn_font_mono_end); }

}  // namespace quarn::ui::font_data
