#pragma once
// The Cache page's budget control: whole decimal gigabytes from 0 (no limit) to 500,
// shown and typed as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::ui {

inline constexpr std::uint32_t kMaxBudgetGigabytes = 500;

// "unbounded" below 1, else "{} GB".
[[nodiscard]] std::string format_budget_text(std::uint32_t gigabytes);

// What the user typed, trimmed and case-folded: "unbound…", "none" and "off" give 0;
// otherwise an unsigned decimal number with an optional fraction and an optional
// "g"/"gb" unit gives its whole gigabytes, saturated at 500. Anything else (a sign,
// another unit, no digit) gives no result and the control keeps its value.
[[nodiscard]] std::optional<std::uint32_t> parse_budget_text(std::string_view text);

}  // namespace quarn::ui
