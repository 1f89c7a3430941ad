// Semantic versions: the grammar, the precedence orders and the fault texts.
#include "quarn/update/version.hpp"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace quarn::update {
namespace {

// A helper that returns a value cannot use the fatal ASSERT macros, so a bad text is recorded as a
// failure and a default version lets the test go on.
SemVer parsed(std::string_view text) {
  auto v = parse_version(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message());
  return v.value_or(SemVer{});
}

// Each list is in strictly rising order; every pair is checked both ways.
void expect_rising(const std::vector<std::string_view>& order) {
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = 0; j < order.size(); ++j) {
      // The indices supply the expected answer: i below j means less, and i equal to j means a
      // version must equal itself. Running both loops over the full list also catches an order
      // that is not symmetric.
      const auto o = compare_versions(parsed(order[i]), parsed(order[j]));
      EXPECT_EQ(o, i <=> j) << order[i] << " against " << order[j];
    }
}

TEST(SemVerOrder, PreReleasePrecedence) {
  // A shorter identifier list ranks below its extension, numbers rank below words, and numbers
  // compare by value, so `beta.2` comes before `beta.11`. The plain release ranks above all its
  // pre-releases.
  expect_rising({"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
                 "1.0.0-rc.1", "1.0.0"});
}

TEST(SemVerOrder, BuildMetadataIsTheLastKey) {
  // Semantic versioning leaves build metadata out of precedence, but here it decides between
  // otherwise equal versions. `1` and `01` have the same value, so the leading zero breaks the tie
  // upward, still below `2`.
  expect_rising({"1.0.0", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+a"});
  // A prefix ranks lower; the longer list wins when the shared segments agree.
  expect_rising({"1.0.0+a", "1.0.0+a.1", "1.0.0+ab", "1.0.0+b"});
  // Numbers before the pre-release, the pre-release before the metadata.
  expect_rising({"0.9.99+zzz", "1.0.0-rc.1+9", "1.0.0", "1.0.1-0", "1.1.0", "2.0.0"});
}

TEST(SemVerOrder, NumbersCompareByValueUpToSixtyFourBits) {
  expect_rising({"0.0.9", "0.0.10", "0.0.18446744073709551615", "0.1.0"});
  // The third identifier is too large for 64 bits, yet must still rank as a number: above 10 and
  // below the word `a`.
  expect_rising({"1.0.0-9", "1.0.0-10", "1.0.0-99999999999999999999999", "1.0.0-a"});
  EXPECT_EQ(parsed("18446744073709551615.0.0").major, 18446744073709551615ull);
}

TEST(SemVerParse, LeadingVsAndSpaceAreDropped) {
  const SemVer plain = parsed("1.2.0");
  for (const char* text : {"v1.2.0", "V1.2.0", "vv1.2.0", " 1.2.0 ", "\tv1.2.0\n"})
    EXPECT_EQ(parsed(text), plain) << text;
  // Only the first hyphen opens the pre-release; later ones belong to their identifiers, as in
  // `1-x`. Build identifiers keep leading zeros, so `007` stays as written, while a numeric
  // pre-release identifier such as `01` is a fault.
  const SemVer full = parsed("1.2.3-rc.1-x+build.007.y-z");
  EXPECT_EQ(full.pre_release, (std::vector<std::string>{"rc", "1-x"}));
  EXPECT_EQ(full.build, (std::vector<std::string>{"build", "007", "y-z"}));
}

TEST(SemVerParse, FaultsCarryTheTextAsGiven) {
  struct Case {
    const char* text;
    const char* words;
  };
  // Whitespace is dropped only at the ends, so the inner space in "1.2.3 x" lands in the patch
  // number. The patch 18446744073709551616 is one past the 64-bit limit.
  const Case cases[] = {
      {"1.2", "expected MAJOR.MINOR.PATCH"},
      {"01.2.3", "major version has a leading zero"},
      {" v1.02.3", "minor version has a leading zero"},
      {"1.2.3.4", "more than three version numbers"},
      {"", "empty version"},
      {"v", "empty version"},
      {"1..3", "empty minor version number"},
      {"1.2.x", "patch version is not a number"},
      {"1.2.18446744073709551616", "patch version is larger than 18446744073709551615"},
      {"1.2.3-", "empty pre-release identifier"},
      {"1.2.3-01", "numeric pre-release identifier '01' has a leading zero"},
      {"1.2.3-a..b", "empty pre-release identifier"},
      {"1.2.3+", "empty build metadata identifier"},
      {"1.2.3+a_b", "invalid character in build metadata identifier 'a_b'"},
      {"1.2.3 x", "patch version is not a number"},
      {"-1.2.3", "expected MAJOR.MINOR.PATCH"},
  };
  for (const Case& c : cases) {
    const auto v = parse_version(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().kind, UpdateCheckError::Kind::InvalidVersion);
    // The message quotes the input before any trimming: " v1.02.3" keeps its space and its `v`.
    EXPECT_EQ(v.error().message(), fmt::format("Invalid semver version '{}': {}", c.text, c.words)) << c.text;
    EXPECT_FALSE(v.error().cause().has_value());
  }
}

TEST(SemVerNewer, CandidateAgainstTheProgramsVersion) {
  struct Case {
    const char* candidate;
    bool newer;
  };
  // Newer follows the full order above, metadata included, so `0.0.3+0` counts as newer than
  // `0.0.3`. `0.0.4-alpha` does too, because the patch number is compared before the pre-release.
  const Case cases[] = {{"0.0.3", false},        {"v0.0.3", false},     {" 0.0.3 ", false}, {"0.0.2", false},
                        {"0.0.3-rc.1", false},   {"0.0.4", true},       {"0.1.0", true},    {"1.0.0", true},
                        {"0.0.3+build.5", true}, {"0.0.4-alpha", true}, {"0.0.3+0", true}};
  for (const Case& c : cases) EXPECT_EQ(is_newer_version("0.0.3", c.candidate), c.newer) << c.candidate;
  // The current text is read first: its fault wins over the candidate's.
  const auto both_bad = is_newer_version("1.2", "01.2.3");
  ASSERT_FALSE(both_bad.has_value());
  // The fault carries the text it was raised for, which shows which of the two arguments failed.
  EXPECT_EQ(both_bad.error().version, "1.2");
}

}  // namespace
}  // namespace quarn::update
