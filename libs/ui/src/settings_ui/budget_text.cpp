/*
 * Converts a cache budget between bytes and text in decimal gigabytes, with 0 bytes meaning no
 * limit. exact_budget_text and parse_budget_text undo each other, so text shown for editing reads
 * back to the same bytes. format_budget_text is the shorter, lossy form for display, and parsing
 * reports a refusal as a kind that message() puts into words.
 */
#include "quarn/ui/settings_ui/budget_text.hpp"

#include <limits>

#include <fmt/format.h>

#include "quarn/platform/ascii.hpp"

namespace quarn::ui {
namespace {

constexpr int kByteDecimals = 9;  // a byte is 10^-9 GB
constexpr std::uint64_t kHundredthOfGigabyte = kBytesPerGigabyte / 100;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::unexpected<BudgetTextError> refuse(BudgetTextError::Kind kind) { return std::unexpected(BudgetTextError{kind}); }

}  // namespace

std::string BudgetTextError::message() const {
  switch (kind) {
    case Kind::unreadable: return "Not a cache budget: type gigabytes, such as 25 or 0.5, or 0 for no limit";
    case Kind::too_large:
      return fmt::format("More than a cache budget can be: at most {}",
                         exact_budget_text(std::numeric_limits<std::uint64_t>::max()));
    case Kind::part_byte:
      return fmt::format("Finer than a byte: a cache budget has at most {} decimals", kByteDecimals);
  }
  return {};
}

std::string exact_budget_text(std::uint64_t bytes) {
  if (bytes == 0) return "unbounded";
  const std::uint64_t whole = bytes / kBytesPerGigabyte;
  std::uint64_t part = bytes % kBytesPerGigabyte;
  if (part == 0) return fmt::format("{} GB", whole);
  int decimals = kByteDecimals;
  // Ends because part is not zero here. For 1,050,000,000 bytes, part goes from 50000000 to 5 and
  // decimals from 9 to 2; the zero padding then prints 1.05 rather than 1.5.
  while (part % 10 == 0) {
    part /= 10;
    --decimals;
  }
  return fmt::format("{}.{:0{}} GB", whole, part, decimals);
}

std::string format_budget_text(std::uint64_t bytes) {
  // A fraction finer than hundredths, such as the default 25 GiB's 26.8435456 GB, shows
  // as its whole gigabytes, the steps the drag moves in.
  if (bytes % kHundredthOfGigabyte != 0) return fmt::format("{} GB", bytes / kBytesPerGigabyte);
  // 500,000,000 bytes is a whole number of hundredths and shows as 0.5 GB.
  return exact_budget_text(bytes);
}

std::expected<std::uint64_t, BudgetTextError> parse_budget_text(std::string_view text) {
  const std::string_view typed = trimmed(text);
  // rest, whole and fraction are views into this string, so it must stay alive and unchanged until
  // the digits are read.
  const std::string folded = platform::ascii_lower(typed);
  std::string_view rest = folded;
  if (rest.starts_with("unbound") || rest == "none" || rest == "off") return 0u;

  // The number as integer and fraction digits; leading zeros and trailing fraction
  // zeros carry nothing, so any length of either reads.
  std::string_view whole, fraction;
  std::size_t n = 0;
  while (n < rest.size() && is_digit(rest[n])) ++n;
  whole = rest.substr(0, n);
  rest.remove_prefix(n);
  // Either side of the point may be empty, so ".5" and "5." both read, but a lone point is refused
  // below.
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    n = 0;
    while (n < rest.size() && is_digit(rest[n])) ++n;
    fraction = rest.substr(0, n);
    rest.remove_prefix(n);
  }
  rest = trimmed(rest);
  if ((whole.empty() && fraction.empty()) || (!rest.empty() && rest != "g" && rest != "gb"))
    return refuse(BudgetTextError::Kind::unreadable);

  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Counted after the zeros are trimmed, so 0.5000000000 passes despite its ten decimals.
  if (fraction.size() > kByteDecimals) return refuse(BudgetTextError::Kind::part_byte);

  // bytes = whole × 10^9 + fraction × 10^(9 − its digits), in 128 bits so that the
  // 64-bit limit is checked, not wrapped.
  unsigned __int128 bytes = 0;
  constexpr unsigned __int128 kLimit = std::numeric_limits<std::uint64_t>::max();
  for (const char c : whole) {
    bytes = bytes * 10 + static_cast<unsigned>(c - '0');
    // Checked at each digit, so bytes is below 2^64 before the next step and a number of any
    // length cannot overflow the 128 bits.
    if (bytes > kLimit) return refuse(BudgetTextError::Kind::too_large);
  }
  bytes *= kBytesPerGigabyte;
  std::uint64_t part = 0;
  // Missing digits count as zeros up to nine places, so the fraction "5" becomes 500000000 bytes.
  for (int i = 0; i < kByteDecimals; ++i)
    part = part * 10 + (static_cast<std::size_t>(i) < fraction.size() ? static_cast<unsigned>(fraction[i] - '0') : 0u);
  bytes += part;
  // The sum needs its own check: 18446744073 GB fits, but 18446744073.8 GB does not.
  if (bytes > kLimit) return refuse(BudgetTextError::Kind::too_large);
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace quarn::ui
