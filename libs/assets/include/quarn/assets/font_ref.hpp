#pragma once
// How projects name fonts, and resolving a name to font bytes.
//
// A `font_path` value is "quarn:" followed by a built-in font id, or a font file's
// path; an absent value means the default font. Font files are read once per
// `LoadedFonts` (one per compositor, on its thread only) and shared afterwards.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/assets/font_catalogue.hpp"
#include "quarn/assets/overlay_bitmap.hpp"

namespace quarn::assets {

// Font files bigger than this are refused before they are read.
inline constexpr std::size_t kMaxFontFileBytes = std::size_t{64} << 20;

struct FontRef {
  enum class Kind : std::uint8_t {
    Packaged,         // `packaged` is the catalogue entry
    UnknownPackaged,  // `text` is the id after "quarn:", which the catalogue lacks
    Path,             // `text` is the whole reference, a file path
  };
  Kind kind = Kind::Path;
  const PackagedFont* packaged = nullptr;
  std::string text;

  // "quarn:" (exactly, case-sensitive) then an id names a built-in font; any other
  // text, the empty one included, is a path.
  [[nodiscard]] static FontRef parse(std::string_view reference);
  // "quarn:{id}" for built-in ids, known or not; the path for a path.
  [[nodiscard]] std::string to_string() const;
};

// A resolved font: its reference, the weight to set (catalogue entries only) and the
// bytes, which are the catalogue's static data or a file buffer held by `owner`.
struct FontSource {
  FontRef ref;
  std::optional<float> weight;
  std::span<const std::byte> bytes;
  std::shared_ptr<const std::string> owner;
};

// Every font file read so far, in the order read; never shrinks.
class LoadedFonts {
 public:
  struct Entry {
    std::filesystem::path path;
    std::shared_ptr<const std::string> bytes;
  };
  [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  friend std::expected<FontSource, OverlayAssetError> resolve_font(LoadedFonts&, std::optional<std::string_view>);
  std::vector<Entry> entries_;
};

// No reference: the default font (Inter, weight 400). A built-in id: its entry, or
// `PackagedFontMissing`. A path: the bytes already read for an equal path (compared
// component by component), else the file read whole (regular files of at most 64 MiB,
// never waiting on a FIFO), or `FontRead`. A failed read adds nothing.
[[nodiscard]] std::expected<FontSource, OverlayAssetError> resolve_font(LoadedFonts& fonts,
                                                                        std::optional<std::string_view> reference);

}  // namespace quarn::assets
