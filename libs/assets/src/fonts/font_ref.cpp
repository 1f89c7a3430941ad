/*
 * Turns a font reference into bytes ready for parsing. A reference with the prefix names a
 * catalogue entry, one without it is a file path, and none at all means the default packaged font.
 * Files that were read stay in LoadedFonts, so later requests for the same path share the bytes
 * without reading again.
 */
#include "quarn/assets/font_ref.hpp"

#include <quarn/platform/read_file.hpp>

namespace quarn::assets {
namespace {

constexpr std::string_view kPrefix = "quarn:";

}  // namespace

// Does not touch the disk: quarn:font-anton-regular-r8fm gives Packaged, and quarn:abc gives
// UnknownPackaged with the text abc.
FontRef FontRef::parse(std::string_view reference) {
  if (!reference.starts_with(kPrefix)) return FontRef{Kind::Path, nullptr, std::string(reference)};
  const std::string_view id = reference.substr(kPrefix.size());
  if (const PackagedFont* entry = packaged_font_lookup(id)) return FontRef{Kind::Packaged, entry, std::string(id)};
  return FontRef{Kind::UnknownPackaged, nullptr, std::string(id)};
}

std::string FontRef::to_string() const {
  if (kind == Kind::Path) return text;
  // Puts back the prefix that parse removed, so the result parses to the same reference.
  return std::string(kPrefix) + (packaged != nullptr ? std::string(packaged->id) : text);
}

std::expected<FontSource, OverlayAssetError> resolve_font(LoadedFonts& fonts,
                                                          std::optional<std::string_view> reference) {
  if (!reference) {
    const PackagedFont& d = default_packaged_font();
    // The owner is null because packaged bytes are part of the program.
    return FontSource{FontRef{FontRef::Kind::Packaged, &d, std::string(d.id)}, d.weight, d.data, nullptr};
  }
  FontRef ref = FontRef::parse(*reference);
  switch (ref.kind) {
    case FontRef::Kind::Packaged: {
      const PackagedFont& e = *ref.packaged;
      return FontSource{std::move(ref), e.weight, e.data, nullptr};
    }
    case FontRef::Kind::UnknownPackaged:
      return std::unexpected(OverlayAssetError{OverlayAssetError::Kind::PackagedFontMissing, ref.text});
    case FontRef::Kind::Path: break;
  }
  // A C string ends at the first NUL, so the system would open a different, shorter path.
  if (ref.text.find('\0') != std::string::npos)
    return std::unexpected(OverlayAssetError{OverlayAssetError::Kind::FontRead, ref.text, "the path holds a NUL byte"});
  const std::filesystem::path path(ref.text);
  for (const LoadedFonts::Entry& e : fonts.entries_) {
    if (e.path == path) {
      std::span<const std::byte> bytes = std::as_bytes(std::span(e.bytes->data(), e.bytes->size()));
      return FontSource{std::move(ref), std::nullopt, bytes, e.bytes};
    }
  }
  auto read = platform::read_whole_file(path, kMaxFontFileBytes);
  if (!read)
    return std::unexpected(OverlayAssetError{OverlayAssetError::Kind::FontRead, ref.text,
                                             file_error_text(read.error(), kMaxFontFileBytes)});
  auto owned = std::make_shared<const std::string>(std::move(*read));
  // Only successful reads are stored, so a failed path is tried again next time.
  fonts.entries_.push_back({path, owned});
  std::span<const std::byte> bytes = std::as_bytes(std::span(owned->data(), owned->size()));
  return FontSource{std::move(ref), std::nullopt, bytes, std::move(owned)};
}

}  // namespace quarn::assets
