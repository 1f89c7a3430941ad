#include "quarn/ui/settings_ui/budget_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quarn/platform/ascii.hpp"

namespace quarn::ui {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string format_budget_text(std::uint32_t gigabytes) {
  if (gigabytes < 1) return "unbounded";
  return fmt::format("{} GB", gigabytes);
}

std::optional<std::uint32_t> parse_budget_text(std::string_view text) {
  const std::string folded = platform::ascii_lower(trimmed(text));
  std::string_view rest = folded;
  if (rest.starts_with("unbound") || rest == "none" || rest == "off") return 0u;

  // The whole part saturates as it is read, so a long run of digits cannot overflow.
  std::uint32_t whole = 0;
  std::size_t digits = 0;
  for (; !rest.empty() && is_digit(rest.front()); rest.remove_prefix(1), ++digits)
    whole = std::min<std::uint32_t>(kMaxBudgetGigabytes, whole * 10 + std::uint32_t(rest.front() - '0'));
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    for (; !rest.empty() && is_digit(rest.front()); rest.remove_prefix(1)) ++digits;
  }
  if (digits == 0) return std::nullopt;
  rest = trimmed(rest);
  if (!rest.empty() && rest != "g" && rest != "gb") return std::nullopt;
  return whole;
}

}  // namespace quarn::ui
