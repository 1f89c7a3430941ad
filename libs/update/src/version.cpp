/*
 * Parses version texts and ranks them for the update check. parse_version trims the text and
 * read_semver splits it into three numbers and two identifier lists; compare_versions then goes
 * through these keys in turn and stops at the first difference. Faults travel as plain words and
 * become an UpdateCheckError only in parse_version, which still has the text as given. The
 * comparisons lean on what parsing has checked, such as numeric pre-release identifiers having no
 * leading zeros.
 */
#include "quarn/update/version.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/core.h>

namespace quarn::update {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// True for an empty text as well, which is why read_number tests for that first.
bool all_digits(std::string_view s) noexcept { return std::ranges::all_of(s, is_digit); }
bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A fault of the text, in the parser's words.
struct Fault {
  std::string words;
};

std::expected<std::uint64_t, Fault> read_number(std::string_view part, std::string_view name) {
  if (part.empty()) return std::unexpected(Fault{fmt::format("empty {} version number", name)});
  if (!all_digits(part)) return std::unexpected(Fault{fmt::format("{} version is not a number", name)});
  // A lone "0" is a number, "01" is not.
  if (part.size() > 1 && part.front() == '0')
    return std::unexpected(Fault{fmt::format("{} version has a leading zero", name)});
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  // The part holds only digits by now, so what fails here is a value over 64 bits, such as
  // 18446744073709551616.
  if (ec != std::errc() || end != part.data() + part.size())
    return std::unexpected(Fault{fmt::format("{} version is larger than 18446744073709551615", name)});
  return n;
}

std::expected<std::vector<std::string>, Fault> read_identifiers(std::string_view part, bool pre_release) {
  const std::string_view name = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = part.find('.', start);
    const std::string_view id = part.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Covers an empty part and stray dots alike: "rc..1" gives "rc", then an empty identifier.
    if (id.empty()) return std::unexpected(Fault{fmt::format("empty {} identifier", name)});
    if (!std::ranges::all_of(id, is_identifier_char))
      return std::unexpected(Fault{fmt::format("invalid character in {} identifier '{}'", name, id)});
    // Pre-release only: "-01" is refused, "+01" is kept, and "-0a" passes because it is not all
    // digits.
    if (pre_release && id.size() > 1 && id.front() == '0' && all_digits(id))
      return std::unexpected(Fault{fmt::format("numeric pre-release identifier '{}' has a leading zero", id)});
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

std::expected<SemVer, Fault> read_semver(std::string_view s) {
  if (s.empty()) return std::unexpected(Fault{"empty version"});
  std::string_view core = s;
  std::string_view pre, build;
  // These tell an absent part from an empty one, so "1.2.3-" is refused instead of being read as a
  // release.
  bool has_pre = false, has_build = false;
  // The plus is split off before the dash is sought, because build metadata may hold dashes:
  // "1.2.3+a-b" has the build "a-b" and no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::string_view parts[3];
  std::size_t count = 0, start = 0;
  for (;;) {
    const std::size_t dot = core.find('.', start);
    if (count == 3) return std::unexpected(Fault{"more than three version numbers"});
    parts[count++] = core.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count < 3) return std::unexpected(Fault{"expected MAJOR.MINOR.PATCH"});
  SemVer v;
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  constexpr std::string_view names[3] = {"major", "minor", "patch"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = read_number(parts[i], names[i]);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
  }
  if (has_pre) {
    auto ids = read_identifiers(pre, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = read_identifiers(build, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

// Digits without leading zeros compare by length, then bytes.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) noexcept {
  // Nothing is converted to an integer, so digits of any length can be compared: "9" is below "10"
  // because it is shorter.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Keeps the last digit, so "000" becomes "0" and not an empty text.
std::string_view strip_zeros(std::string_view s) noexcept {
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  return s;
}

std::strong_ordering compare_pre_release(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) noexcept {
  // A release ranks above its own pre-releases: 1.0.0 is above 1.0.0-rc.1.
  if (a.empty() != b.empty()) return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    // Two numeric identifiers compare by value, a numeric one ranks below any other, and the rest
    // compare by bytes, so "2" is below "10" but "rc10" is below "rc2".
    const bool an = all_digits(a[i]), bn = all_digits(b[i]);
    std::strong_ordering o = std::strong_ordering::equal;
    if (an && bn)
      o = compare_digits(a[i], b[i]);
    else if (an != bn)
      o = an ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      o = a[i].compare(b[i]) <=> 0;
    if (o != 0) return o;
  }
  // When the shared identifiers agree the longer list wins, so "rc" is below "rc.1".
  return a.size() <=> b.size();
}

std::strong_ordering compare_build(const std::vector<std::string>& a, const std::vector<std::string>& b) noexcept {
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const bool an = all_digits(a[i]), bn = all_digits(b[i]);
    std::strong_ordering o = std::strong_ordering::equal;
    if (an && bn) {
      // Leading zeros are allowed in build metadata, so they are stripped to compare values: "2"
      // against "010" becomes "2" against "10" and ranks below.
      o = compare_digits(strip_zeros(a[i]), strip_zeros(b[i]));
      // Equal values: the one with more leading zeros is the longer text.
      if (o == 0) o = a[i].size() <=> b[i].size();
    } else if (an != bn) {
      o = an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      o = a[i].compare(b[i]) <=> 0;
    }
    if (o != 0) return o;
  }
  // No metadata is the shortest list, so it ranks below any.
  return a.size() <=> b.size();
}

}  // namespace

std::expected<SemVer, UpdateCheckError> parse_version(std::string_view text) {
  // Space goes before the "v", so " v1.0.0 " is read, but "v 1.0.0" is refused because the space
  // after the letter stays.
  std::string_view s = trim(text);
  while (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  auto v = read_semver(s);
  // Carries the text as given, not the trimmed one, so the message shows what was received.
  if (!v) return std::unexpected(UpdateCheckError::invalid_version(std::string(text), std::move(v.error().words)));
  return std::move(*v);
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) noexcept {
  if (auto o = a.major <=> b.major; o != 0) return o;
  if (auto o = a.minor <=> b.minor; o != 0) return o;
  if (auto o = a.patch <=> b.patch; o != 0) return o;
  // Comes before the build metadata, so 1.0.0-rc.1+9 stays below 1.0.0.
  if (auto o = compare_pre_release(a.pre_release, b.pre_release); o != 0) return o;
  return compare_build(a.build, b.build);
}

std::expected<bool, UpdateCheckError> is_newer_version(std::string_view current, std::string_view candidate) {
  auto have = parse_version(current);
  // When both texts are bad, the error names the current one.
  if (!have) return std::unexpected(std::move(have.error()));
  auto offered = parse_version(candidate);
  if (!offered) return std::unexpected(std::move(offered.error()));
  // Equal versions are not newer. With 0.0.3 installed, 0.0.3+build.5 ties on the numbers and wins
  // by its metadata.
  return compare_versions(*offered, *have) > 0;
}

}  // namespace quarn::update
