#pragma once
// The Cache page's budget control. The settings store keeps the budget as bytes in an
// unsigned 64-bit integer, 0 meaning no limit; the page shows and reads it as decimal
// gigabytes (10^9 bytes), typed fractions included, and drags it in whole gigabytes
// from 0 to 500.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quarn::ui {

inline constexpr std::uint64_t kBytesPerGigabyte = 1'000'000'000ull;
inline constexpr std::uint32_t kMaxBudgetDragGigabytes = 500;

// Why a typed budget was refused; the control keeps its value.
struct BudgetTextError {
  enum class Kind : std::uint8_t {
    unreadable = 1,  // not a number of gigabytes nor a word for no limit
    too_large,       // more bytes than the store's 64 bits hold
    part_byte,       // a fraction finer than a byte
  };
  Kind kind = Kind::unreadable;

  [[nodiscard]] std::string message() const;
};

// What the control shows: "unbounded" for 0; a budget in whole hundredths of a
// gigabyte with as many decimals as it needs (900,000,000 bytes are "0.9 GB",
// 1,250,000,000 "1.25 GB", 5,000,000,000 "5 GB"); any other only its whole gigabytes
// (the default 26,843,545,600 bytes are "26 GB").
[[nodiscard]] std::string format_budget_text(std::uint64_t bytes);

// "unbounded" for 0; else the gigabytes with as many decimals as the bytes need and no
// more, which `parse_budget_text` reads back as the same bytes: the text that typing
// starts from.
[[nodiscard]] std::string exact_budget_text(std::uint64_t bytes);

// What the user typed, trimmed and case-folded: "unbound…", "none" and "off" are 0 (no
// limit); otherwise an unsigned decimal number with an optional fraction and an
// optional "g"/"gb" unit is exactly the bytes it names ("0.9" is 900,000,000), and 0
// only when the number is zero. Refused: any other text (a sign, another unit, no
// digit), a value past 2^64 − 1 bytes, and a fraction of a byte.
[[nodiscard]] std::expected<std::uint64_t, BudgetTextError> parse_budget_text(std::string_view text);

}  // namespace quarn::ui
