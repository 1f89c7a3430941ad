/*
 * Reads a font's kerning pairs without expanding them: parse copies the table's bytes and records
 * where each usable subtable lies, and lookup searches those bytes on demand. load fetches the
 * table from FreeType and hands it to parse. Subtables are kept as offsets, not pointers, so they
 * stay valid when the table object is moved.
 */
#include "text/kern_table.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace quarn::render::text {

namespace {

// Tables larger than this are ignored rather than copied.
constexpr FT_ULong kMaxKernBytes = FT_ULong{16} << 20;

// Reads big-endian numbers. u16 and u32 do not check the range themselves, so a has call must
// cover the bytes first.
struct Reader {
  std::span<const std::uint8_t> b;
  // Subtracting avoids at + n, which could wrap around on huge values; the first test keeps the
  // subtraction from going below zero.
  [[nodiscard]] bool has(std::size_t at, std::size_t n) const { return at <= b.size() && n <= b.size() - at; }
  [[nodiscard]] std::uint16_t u16(std::size_t at) const { return std::uint16_t(b[at] << 8 | b[at + 1]); }
  [[nodiscard]] std::uint32_t u32(std::size_t at) const { return std::uint32_t(u16(at)) << 16 | u16(at + 2); }
};

}  // namespace

KernTable KernTable::load(FT_FaceRec_* face) {
  FT_ULong length = 0;
  // With a null buffer FreeType only reports the table's length; the second call copies the bytes.
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length == 0 || length > kMaxKernBytes) return {};
  std::vector<std::uint8_t> bytes(length);
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, bytes.data(), &length) != 0) return {};
  return parse(bytes);
}

KernTable KernTable::parse(std::span<const std::uint8_t> bytes) {
  KernTable table;
  table.bytes_.assign(bytes.begin(), bytes.end());
  const Reader r{table.bytes_};
  if (!r.has(0, 4)) return {};
  // Apple's 32-bit version 1.0 reads as the words 1 and 0 and is followed by a 32-bit count. The
  // Microsoft form starts with a 16-bit version 0 and a 16-bit count.
  const bool apple = r.u16(0) == 1 && r.u16(2) == 0;
  std::size_t count = 0, at = 0;
  if (apple) {
    if (!r.has(0, 8)) return {};
    count = r.u32(4);
    at = 8;
  } else if (r.u16(0) == 0) {
    count = r.u16(2);
    at = 4;
  } else {
    return {};
  }
  // The count comes from the font and may be too large, so the walk also ends at the first header
  // that does not fit.
  for (std::size_t i = 0; i < count && r.has(at, apple ? 8 : 6); ++i) {
    Subtable s;
    s.offset = at;
    std::size_t length;
    bool horizontal;
    if (apple) {
      length = r.u32(at);
      const std::uint16_t coverage = r.u16(at + 4);
      s.format = coverage & 0xFF;
      horizontal = (coverage & 0xE000) == 0;  // not vertical, cross-stream or variation
      s.body = at + 8;
    } else {
      length = r.u16(at + 2);
      const std::uint16_t coverage = r.u16(at + 4);
      // The format sits in the high byte here but in the low byte of Apple's coverage. A value of
      // 0x0201 is format 2 with the horizontal bit set.
      s.format = coverage >> 8;
      horizontal = (coverage & 0x1) != 0 && (coverage & 0x4) == 0;
      s.body = at + 6;
    }
    // A 16-bit length overflows on big format-0 tables: the last subtable then
    // reaches to the end of the table.
    const bool last = i + 1 == count;
    // A length that does not even cover the header ends the walk, which also means that each
    // further step moves forward.
    if (length < s.body - at) break;
    // For example, 11000 pairs need 14 + 66000 = 66014 bytes, which a 16-bit length stores as 478.
    s.end = (last || !r.has(at, length)) ? table.bytes_.size() : at + length;
    if (horizontal && (s.format == 0 || s.format == 2 || s.format == 3)) table.subtables_.push_back(s);
    if (!r.has(at, length) || length == 0) break;
    at += length;
  }
  if (table.subtables_.empty()) return {};
  return table;
}

std::optional<std::int16_t> KernTable::lookup(std::uint16_t left, std::uint16_t right) const {
  for (const Subtable& s : subtables_)
    if (auto v = lookup_in(s, left, right)) return v;
  return std::nullopt;
}

std::optional<std::int16_t> KernTable::lookup_in(const Subtable& s, std::uint16_t left, std::uint16_t right) const {
  // The view ends with the subtable, so has also stops reads from running into the next one, while
  // offsets still count from the table's start.
  const Reader r{std::span(bytes_).first(s.end)};
  const std::size_t b = s.body;
  if (s.format == 0) {
    if (!r.has(b, 8)) return std::nullopt;
    std::size_t n = r.u16(b);
    const std::size_t pairs = b + 8;
    if (!r.has(pairs, 0)) return std::nullopt;
    // The stored pair count is cut to the six-byte records that really fit.
    n = std::min(n, (r.b.size() - pairs) / 6);
    // Pairs are sorted by left glyph, then right, so both form one number to search for: left 36
    // and right 57 give 0x00240039.
    const std::uint32_t key = std::uint32_t(left) << 16 | right;
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const std::uint32_t k = r.u32(pairs + mid * 6);
      if (k == key) return std::int16_t(r.u16(pairs + mid * 6 + 4));
      if (k < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    return std::nullopt;
  }
  if (s.format == 2) {
    if (!r.has(b, 8)) return std::nullopt;
    const std::size_t left_table = s.offset + r.u16(b + 2), right_table = s.offset + r.u16(b + 4);
    const std::size_t array = s.offset + r.u16(b + 6);
    // Each class table holds a first glyph, a count and one 16-bit value per glyph. A glyph
    // outside that range has no value here, and lookup goes on to the next subtable.
    auto class_of = [&](std::size_t table, std::uint16_t glyph) -> std::optional<std::size_t> {
      if (!r.has(table, 4)) return std::nullopt;
      const std::uint16_t first = r.u16(table), count = r.u16(table + 2);
      if (glyph < first || glyph - first >= count || !r.has(table + 4 + std::size_t(glyph - first) * 2, 2))
        return std::nullopt;
      return r.u16(table + 4 + std::size_t(glyph - first) * 2);
    };
    const auto l = class_of(left_table, left), rc = class_of(right_table, right);
    if (!l || !rc) return std::nullopt;
    // Class values are byte offsets from the subtable's start, the array's included.
    const std::size_t at = s.offset + *l + *rc;
    if (at < array || !r.has(at, 2)) return std::nullopt;
    return std::int16_t(r.u16(at));
  }
  // Format 3: small class-indexed tables of bytes.
  if (!r.has(b, 6)) return std::nullopt;
  const std::uint16_t glyphs = r.u16(b);
  const std::size_t values = r.b[b + 2], left_classes = r.b[b + 3], right_classes = r.b[b + 4];
  // The arrays follow each other without gaps. With 3 values and 100 glyphs they start at b + 6, b
  // + 12, b + 112 and b + 212.
  const std::size_t value_at = b + 6, left_at = value_at + values * 2, right_at = left_at + glyphs,
                    index_at = right_at + glyphs;
  // The index array comes last, so checking its end covers the arrays before it.
  if (left >= glyphs || right >= glyphs || !r.has(index_at, left_classes * right_classes)) return std::nullopt;
  const std::size_t lc = r.b[left_at + left], rc = r.b[right_at + right];
  if (lc >= left_classes || rc >= right_classes) return std::nullopt;
  // Rows are left classes: with 5 right classes, left class 2 and right class 3 read entry 13.
  const std::size_t vi = r.b[index_at + lc * right_classes + rc];
  if (vi >= values) return std::nullopt;
  return std::int16_t(r.u16(value_at + vi * 2));
}

}  // namespace quarn::render::text
