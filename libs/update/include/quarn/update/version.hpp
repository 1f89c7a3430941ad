#pragma once
// Semantic versions (SemVer 2.0.0) as the update check compares them: a leading "v"
// is allowed, and build metadata is a last key of the order beyond the standard, so
// that a rebuild of the same release with new metadata counts as newer.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/update/error.hpp"

namespace quarn::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, none for a release
  std::vector<std::string> build;        // dot-separated segments

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Space trimmed at both ends and every leading "v" or "V" removed, then the whole
// rest by the SemVer grammar; else InvalidVersion carrying `text` as given.
[[nodiscard]] std::expected<SemVer, UpdateCheckError> parse_version(std::string_view text);

// Numbers, then pre-release precedence (none above any), then build metadata (none
// below any; all-digit segments by value, more leading zeros above on a tie, below
// any other segment; others by bytes; the longer list above when the rest agree).
[[nodiscard]] std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) noexcept;

// Whether `candidate` is above `current`; the current text is parsed first.
[[nodiscard]] std::expected<bool, UpdateCheckError> is_newer_version(std::string_view current,
                                                                     std::string_view candidate);

}  // namespace quarn::update
