#pragma once
// The legacy `kern` table, in both its Microsoft (16-bit header) and Apple (32-bit
// header) forms, formats 0, 2 and 3. FreeType reads format 0 only. Every read is
// bounds-checked against the table's bytes; a malformed subtable has no values.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct FT_FaceRec_;

namespace quarn::render::text {

class KernTable {
 public:
  // The face's `kern` table through FT_Load_Sfnt_Table, or an empty table.
  [[nodiscard]] static KernTable load(FT_FaceRec_* face);
  [[nodiscard]] static KernTable parse(std::span<const std::uint8_t> bytes);

  [[nodiscard]] bool empty() const noexcept { return subtables_.empty(); }
  // The value of the first horizontal subtable, in table order, that has one.
  [[nodiscard]] std::optional<std::int16_t> lookup(std::uint16_t left, std::uint16_t right) const;

 private:
  struct Subtable {
    std::size_t offset = 0;  // of the subtable's header
    std::size_t body = 0;    // of its format-specific fields
    std::size_t end = 0;     // one past its last byte
    int format = 0;
  };
  std::optional<std::int16_t> lookup_in(const Subtable& s, std::uint16_t left, std::uint16_t right) const;
  std::vector<std::uint8_t> bytes_;
  std::vector<Subtable> subtables_;
};

}  // namespace quarn::render::text
